// SPDX-License-Identifier: MIT
// The server settings file on any bytes: read whole and applied, or refused with 54 and
// nothing applied but the output file's sharing.

#include <cstddef>
#include <cstdint>
#include <string>

#include "driver/config.h"
#include "driver/driver.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tx;
    using fuzz::require;
    static const std::string path = fuzz::scratch_path("serwer.txt");
    fuzz::write_scratch(path, {data, size});
    Driver d;
    const bool ok = read_server_settings(d, path);
    require(ok == (d.error.number == 0), "success is no error");
    if (ok) {
        require(!d.terminator.empty(), "a terminator of at least one byte");
        require(d.server.client != 0, "a client id");
        require(d.server.counter_period <= 16777215 && d.server.lines_period <= 16777215 &&
                    d.server.outlines_period <= 16777215,
                "periods within their range");
    } else {
        require(d.error.number == 54, "refused with 54");
        require(d.terminator == "\r\n" && d.paths.konfig.empty(), "nothing applied");
    }
    require(static_cast<int>(d.output_share) <= 2, "a sharing mode");
    return 0;
}
