// SPDX-License-Identifier: MIT
#include "device/type_buffer.h"

#include <unistd.h>

#include <iterator>

#include "device/device_types.h"
#include "driver/errors.h"
#include "driver/textfile.h"
#include "platform/files.h"

namespace tx::device::type_buffer {

namespace {

// Written by format_line for an empty largest_goods and read back by goods_field as empty, so an
// unknown value survives a write and a reread.
constexpr const char* kUnknownGoods = "?????";
// Stands in for an empty device number when writing. parse_line keeps the field as read, so a
// reread entry carries "xx" rather than an empty number.
constexpr const char* kNoDeviceNumber = "xx";
constexpr char kSeparator = '\t';

// Decimal digits only, within 32 bits.
bool decimal(std::string_view text, uint32_t& value) {
    // At most ten digits keeps the 64-bit accumulator from overflowing. Ten digits can still
    // exceed 32 bits: "4294967296" passes here and is refused by the check below.
    if (text.empty() || text.size() > 10) return false;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<unsigned>(c - '0');
    }
    if (v > UINT32_MAX) return false;
    value = static_cast<uint32_t>(v);
    return true;
}

// Either the marker or a decimal number; anything else, such as an empty field or "12a", makes the
// whole line malformed.
bool goods_field(const std::string& text, std::optional<uint32_t>& goods) {
    if (text == kUnknownGoods) {
        goods.reset();
        return true;
    }
    uint32_t value = 0;
    if (!decimal(text, value)) return false;
    goods = value;
    return true;
}

// Rebuilds the identifier from the stored model, goods, generation and version, as the
// identification would for a device of `type`. scan compares the result with the stored identifier
// to find stale lines.
std::string identifier_of(const Entry& e, uint32_t type, bool show_goods) {
    return types::compose_identifier({e.model, e.largest_goods, e.generation, e.version}, type,
                                     show_goods);
}

enum class Scan { not_found, found, spoiled };

// Reads the lines from the start until the entry of the unique number or a reason to give
// the file up.
Scan scan(Driver& d, int fd, const std::string& unique_number, uint32_t type, bool show_goods,
          Entry& hit) {
    d.other_fd = -1;  // this file's lines are counted from 1
    std::string line;
    for (;;) {
        switch (read_raw_line(d, fd, line)) {
            case RawLine::end:
                return Scan::not_found;
            case RawLine::empty_line:
                continue;
            case RawLine::too_long:
                // Not even readable past it: every later append would be lost behind it.
                return Scan::spoiled;
            case RawLine::line:
                break;
        }
        // Comment lines are skipped. Any other first character than ';' or '$' means the file is
        // not in this format, so the whole file is given up.
        if (line[0] == ';') continue;
        if (line[0] != '$') return Scan::spoiled;
        auto entry = parse_line(std::string_view(line).substr(1));
        if (!entry) return Scan::spoiled;
        // Lines of other unique numbers are only parsed, never compared with their identifier, so
        // only the requested number's line can be found stale.
        if (entry->unique_number != unique_number) continue;
        // Returning spoiled makes look_up delete the file, so the next append starts a fresh file
        // instead of adding a second line for this number.
        if (identifier_of(*entry, type, show_goods) != entry->identifier) return Scan::spoiled;
        hit = std::move(*entry);
        return Scan::found;
    }
}

// Reads the file's last bytes with pread, which leaves the file offset unchanged. An empty
// terminator, or a file shorter than it, counts as not ending with it.
bool ends_with_terminator(Driver& d, int fd, off_t size) {
    const std::string& term = d.terminator;
    if (term.empty() || size < static_cast<off_t>(term.size())) return false;
    std::string tail(term.size(), '\0');
    ssize_t n = pread(fd, tail.data(), tail.size(), size - static_cast<off_t>(term.size()));
    return n == static_cast<ssize_t>(tail.size()) && tail == term;
}

bool write_entry(Driver& d, int fd, const Entry& entry) {
    off_t size = lseek(fd, 0, SEEK_END);
    if (size < 0) return false;
    // A non-empty file whose last line lacks the terminator first gets CR LF, so the new entry
    // starts a line of its own. An empty file gets nothing before the entry.
    if (size > 0 && !ends_with_terminator(d, fd, size) && write(fd, "\r\n", 2) != 2) return false;
    return write_data_line(d, fd, format_line(entry));
}

}  // namespace

// All eight fields must be present. Type, goods and version must be numeric, yet version is kept
// as the text read: "007" stays "007".
std::optional<Entry> parse_line(std::string_view content) {
    std::string f[8];
    for (unsigned n = 0; n < 8; ++n) {
        if (!field_of(content, n + 1, f[n], kSeparator)) return std::nullopt;
    }
    Entry e;
    uint32_t version = 0;
    if (!decimal(f[2], e.type) || !goods_field(f[4], e.largest_goods) || !decimal(f[6], version))
        return std::nullopt;
    e.unique_number = f[0];
    e.device_number = f[1];
    e.model = f[3];
    e.generation = f[5];
    e.version = f[6];
    e.identifier = f[7];
    return e;
}

// Field order matches what parse_line reads, so a formatted entry parses back, except that an
// empty device number returns as "xx".
std::string format_line(const Entry& e) {
    std::string goods = e.largest_goods ? std::to_string(*e.largest_goods) : kUnknownGoods;
    std::string number = e.device_number.empty() ? kNoDeviceNumber : e.device_number;
    const std::string fields[] = {e.unique_number, number,      std::to_string(e.type),
                                  e.model,         goods,       e.generation,
                                  e.version,       e.identifier};
    std::string line = fields[0];
    for (size_t n = 1; n < std::size(fields); ++n) {
        line += kSeparator;
        line += fields[n];
    }
    return line;
}

std::optional<Entry> look_up(Driver& d, const std::string& unique_number, uint32_t type,
                             bool show_goods) {
    int fd = open_command_file(d, d.paths.ecrtbuf, 0);
    // An unopened file is treated as not found.
    if (fd < 0) return std::nullopt;
    Entry hit;
    Scan result = scan(d, fd, unique_number, type, show_goods, hit);
    // The file is closed before any removal below.
    close_command_file(fd);
    if (result == Scan::spoiled) platform::remove_file(d.paths.ecrtbuf);
    if (result != Scan::found) return std::nullopt;
    return hit;
}

bool append(Driver& d, const Entry& entry) {
    int fd = open_command_file(d, d.paths.ecrtbuf, 3);
    if (fd < 0) {
        record(d, err::kTypeBufferOpen);
        return false;
    }
    bool written = write_entry(d, fd, entry);
    // A failed close turns an otherwise good write into a failure, and 61 is recorded for it too.
    if (!close_command_file(fd)) written = false;
    if (!written) record(d, err::kTypeBufferWrite);
    return written;
}

}  // namespace tx::device::type_buffer
