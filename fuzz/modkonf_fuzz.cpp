// SPDX-License-Identifier: MIT
// MODKONF.TXT on any bytes with any line terminator: each line is skipped, taken as one AT
// command (upper-case, short enough for a request) or refused, as the modem script takes it.

#include <cstddef>
#include <cstdint>
#include <string>

#include "driver/driver.h"
#include "driver/textfile.h"
#include "fuzz/fuzz_support.h"
#include "link/modem.h"
#include "platform/ascii.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tx;
    using fuzz::require;
    fuzz::Input in({data, size});
    static const std::string path = fuzz::scratch_path("MODKONF.TXT");
    Driver d;
    d.terminator = in.byte() & 1 ? "\n" : "\r\n";
    fuzz::write_scratch(path, in.rest());
    int fd = open_command_file(d, path, 0);
    require(fd >= 0, "MODKONF.TXT opened");
    std::string line;
    for (int n = 0; n < 256; ++n) {
        RawLine kind = read_raw_line(d, fd, line);
        if (kind == RawLine::end) break;
        link::ScriptLine script = link::modem_script_line(kind, line);
        if (script.kind != link::ScriptLine::Kind::command) {
            require(script.command.empty(), "no command of a line not taken");
            continue;
        }
        require(script.command.size() < 255, "a command fits a request with its CR");
        require(script.command == platform::ascii_upper(script.command), "upper-cased");
        require(line[0] == '$' && script.command.size() + 1 == line.size(), "the data line's text");
    }
    close_command_file(fd);
    return 0;
}
