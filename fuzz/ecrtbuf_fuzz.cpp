// SPDX-License-Identifier: MIT
// ECRTBUF.TXT on any bytes: each data line parses to an entry that formats back to a line
// parsing to the same entry, and the look-up of a device finds the line of its number or none.

#include <cstddef>
#include <cstdint>
#include <string>

#include "device/type_buffer.h"
#include "driver/driver.h"
#include "fuzz/fuzz_support.h"

namespace {

using namespace tx;
using fuzz::require;
namespace tb = device::type_buffer;

bool same(const tb::Entry& a, const tb::Entry& b) {
    return a.unique_number == b.unique_number && a.device_number == b.device_number &&
           a.type == b.type && a.model == b.model && a.largest_goods == b.largest_goods &&
           a.generation == b.generation && a.version == b.version && a.identifier == b.identifier;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in({data, size});
    static const std::string path = fuzz::scratch_path("ECRTBUF.TXT");
    const std::string unique(fuzz::as_text(in.until('\t')));
    const uint32_t type = in.byte();
    const bool show_goods = in.byte() & 1;
    fuzz::Input lines(in.rest());
    for (int n = 0; n < 64 && !lines.empty(); ++n) {
        std::string_view line = fuzz::as_text(lines.until('\n'));
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line[0] != '$') continue;
        auto entry = tb::parse_line(line.substr(1));
        if (!entry) continue;
        auto again = tb::parse_line(tb::format_line(*entry));
        require(again && same(*entry, *again), "an entry formats to a line of itself");
    }
    fuzz::write_scratch(path, in.rest());
    Driver d;
    d.paths.ecrtbuf = path;
    auto found = tb::look_up(d, unique, type, show_goods);
    if (found) require(found->unique_number == unique, "the line of the number asked for");
    return 0;
}
