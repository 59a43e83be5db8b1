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

namespace {

template <typename T>
std::optional<T> not_available(Driver& d) {
    if (!failed(d)) record(d, 25);
    return std::nullopt;
}

}  // namespace

std::optional<uint32_t> device_type_code(Driver& d) {
    return not_available<uint32_t>(d);
}
std::optional<uint8_t> program_version(Driver& d) {
    return not_available<uint8_t>(d);
}
std::optional<std::string> unique_number(Driver& d) {
    return not_available<std::string>(d);
}
std::optional<std::string> device_number(Driver& d) {
    return not_available<std::string>(d);
}
std::optional<uint8_t> read_info_byte(Driver& d, uint8_t, uint8_t) {
    return not_available<uint8_t>(d);
}

}  // namespace tx::link
