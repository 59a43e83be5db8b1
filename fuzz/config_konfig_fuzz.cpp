// SPDX-License-Identifier: MIT
// KONFIG.TXT on any bytes: the association of a device number is found or refused with 13, 14
// or 16, and an association found reads back the same from its own line; every channel field
// is parsed alone too.

#include <cstddef>
#include <cstdint>
#include <string>

#include "driver/config.h"
#include "driver/driver.h"
#include "driver/errors.h"
#include "driver/textfile.h"
#include "fuzz/fuzz_support.h"

namespace {

using namespace tx;
using fuzz::require;

void check_association(const Association& a) {
    require(a.channel_kind <= 2 && a.protocol_kind <= 2, "kinds of the link table");
    require(a.link_type <= 8 && a.mux_kind <= 3, "link type and multiplexer kind");
    require(a.parity <= 4, "a parity code");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in({data, size});
    static const std::string path = fuzz::scratch_path("KONFIG.TXT");
    const std::string number(fuzz::as_text(in.until('\n')));
    fuzz::write_scratch(path, in.rest());
    Driver d;
    int fd = open_command_file(d, path, 0);
    require(fd >= 0, "KONFIG.TXT opened");
    find_association(d, fd, number);
    const uint8_t e = d.error.number;
    require(e == 0 || e == 13 || e == 14 || e == 16, "found, or 13, 14, 16");
    if (e == 0) {
        check_association(d.assoc);
        require(device_numbers_match(d.assoc.device_number, number), "the number asked for");
        std::string channel;
        require(field_of(d.assoc.line, 2, channel), "a channel field");
        Association again;
        require(parse_channel(channel, again), "its channel parses again");
        require(again.channel_kind == d.assoc.channel_kind && again.com == d.assoc.com &&
                    again.speed == d.assoc.speed && again.mux_channel == d.assoc.mux_channel,
                "the same channel");
    }
    // A second search on the same descriptor starts from the beginning again.
    const Association first = d.assoc;
    clear_error(d);
    find_association(d, fd, number);
    require(d.error.number == e, "the same result twice");
    if (e == 0) require(d.assoc.line == first.line, "the same line twice");
    close_command_file(fd);
    // Each line as a channel field.
    fuzz::Input lines(in.rest());
    for (int n = 0; n < 32 && !lines.empty(); ++n) {
        Association a;
        if (parse_channel(fuzz::as_text(lines.until('\n')), a)) check_association(a);
    }
    return 0;
}
