// SPDX-License-Identifier: MIT
// KOMENT.TXT on any bytes: the text of every kind of error is composed from it, a text buffer at
// most, with the extended value and the detail where they belong.

#include <cstddef>
#include <cstdint>
#include <string>

#include "driver/driver.h"
#include "driver/error_text.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tx;
    using fuzz::require;
    fuzz::Input in({data, size});
    static const std::string path = fuzz::scratch_path("KOMENT.TXT");
    const uint8_t chosen = in.byte();
    const uint32_t extended = uint32_t{in.word()} << 16 | in.word();
    const std::string detail(fuzz::as_text(in.until('\n')));
    const std::string terminator = in.byte() & 1 ? "\n" : "\r\n";
    fuzz::write_scratch(path, in.rest());
    for (uint8_t number : {uint8_t{0}, chosen, uint8_t{23}, uint8_t{234}, uint8_t{235},
                           uint8_t{236}, uint8_t{237}, uint8_t{241}}) {
        Driver d;
        d.paths.koment = path;
        d.terminator = terminator;
        d.error.number = number;
        d.error.extended = extended;
        d.error.detail = detail;
        compose_error_text(d, nullptr);
        require(d.error.last_text.size() <= kTextMax, "a text buffer at most");
    }
    return 0;
}
