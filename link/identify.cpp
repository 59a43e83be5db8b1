#include "link/identify.h"

#include "driver/errors.h"

namespace tx::link {

// The identification requests (type, version, unique and device numbers) are not part of this
// build yet. A command that needs them is refused as not available instead of being reported
// done without having talked to the device.
void identify_device(Driver& d) {
    record(d, 25);
}

void verify_device_number(Driver&) {}

}  // namespace tx::link
