#include "stx/error_query.h"

namespace tx::stx {

void describe_data_error(Driver&, std::string&) {}

}  // namespace tx::stx
