// SPDX-License-Identifier: MIT
#pragma once
// What the fuzz targets share: a check that aborts with its reason (libFuzzer keeps the input),
// a private scratch folder for the parsers that read files, and a reader of the input's parts.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tx::fuzz {

// Aborts with `what` when the condition does not hold.
void require(bool condition, const char* what);

// A folder of this process, made once and removed at exit; the parsers' files live there. It is
// in /dev/shm unless TMPDIR names another place.
const std::string& scratch_folder();
// scratch_folder() + "/" + name.
std::string scratch_path(const std::string& name);
// Replaces the file with these bytes.
void write_scratch(const std::string& path, std::span<const uint8_t> bytes);

// Takes the input apart from its front.
class Input {
  public:
    explicit Input(std::span<const uint8_t> bytes) : rest_(bytes) {}

    bool empty() const { return rest_.empty(); }
    // The next byte, 0 when none is left.
    uint8_t byte();
    // A big-endian 16-bit number, 0 for missing bytes.
    uint16_t word();
    // Up to `count` bytes.
    std::span<const uint8_t> take(size_t count);
    // The bytes up to the next `separator` (taken, not returned), or all that is left.
    std::span<const uint8_t> until(uint8_t separator);
    std::span<const uint8_t> rest() const { return rest_; }

  private:
    std::span<const uint8_t> rest_;
};

inline std::string_view as_text(std::span<const uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace tx::fuzz
