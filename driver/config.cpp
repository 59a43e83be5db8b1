// SPDX-License-Identifier: MIT
#include "driver/config.h"

#include <unistd.h>

#include <array>
#include <vector>

#include "driver/errors.h"
#include "driver/textfile.h"
#include "driver/validate.h"
#include "platform/ascii.h"

namespace tx {

namespace {

using platform::one_of;

namespace v = validate;

// One row of the link table, by the number after "MUX" or "STX".
struct LinkRow {
    // Chooses the extras that parse_extras expects: 1 the modem fields, 2 the TCP fields, and 0
    // the adapter fields, but only for link 7.
    uint8_t channel_kind;
    uint8_t mux_protocol;  // protocol kind with "MUX"; "STX" always gives 2
    // When false, "STX" with this row's number is refused even though "MUX" with the same number
    // is accepted.
    bool stx_allowed;
    uint8_t mux_kind;
    uint8_t low, high;  // multiplexer channel range
};

// Indexed by the number after "MUX" or "STX", so only 0 to 8 exist. For example, "MUX2" gives
// channel kind 1, protocol kind 1 and channels 1 to 8.
constexpr std::array<LinkRow, 9> kLinks = {{
    {0, 0, true, 0, 0, 1},
    {0, 0, true, 1, 0, 4},
    {1, 1, true, 1, 1, 8},
    {0, 0, true, 3, 1, 8},
    {0, 0, true, 2, 1, 8},
    {2, 1, false, 1, 1, 4},
    {2, 0, true, 1, 0, 4},
    {0, 1, false, 1, 1, 4},
    {1, 1, false, 2, 1, 16},
}};

// Every ":" part, empty ones included.
std::vector<std::string> split(std::string_view text, char separator) {
    // Always yields at least one part: an empty text gives one empty part, and "a::b" gives three
    // parts.
    std::vector<std::string> parts;
    for (;;) {
        size_t end = text.find(separator);
        parts.emplace_back(text.substr(0, end));
        if (end == std::string_view::npos) return parts;
        text.remove_prefix(end + 1);
    }
}

bool all_digits(std::string_view s) {
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// `prefix` and a number as "%d" prints it: no sign, no leading zero, at most 255.
bool prefixed_number(std::string_view text, std::string_view prefix, unsigned& n) {
    // For example, "COM07" is refused for its leading zero, "COM1000" for its length and "COM256"
    // for its range.
    if (!text.starts_with(prefix)) return false;
    std::string_view digits = text.substr(prefix.size());
    if (digits.empty() || digits.size() > 3 || !all_digits(digits)) return false;
    if (digits.size() > 1 && digits[0] == '0') return false;
    n = 0;
    for (char c : digits)
        n = n * 10 + static_cast<unsigned>(c - '0');
    return n <= 255;
}

// The comment after ";" goes, blanks and tabs at both ends go, the rest is upper-cased.
std::string channel_text(std::string_view field) {
    // Without a ';', find returns npos and substr keeps the whole field.
    field = field.substr(0, field.find(';'));
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!field.empty() && blank(field.front()))
        field.remove_prefix(1);
    while (!field.empty() && blank(field.back()))
        field.remove_suffix(1);
    return platform::ascii_upper(field);
}

bool parse_port(std::string_view text, Association& a) {
    unsigned n;
    if (!prefixed_number(text, "COM", n) || n == 0) return false;
    a.com = static_cast<uint8_t>(n);
    return true;
}

bool parse_speed(std::string_view text, Association& a) {
    return v::in_range(text, 1, 115200, a.speed);
}

// Link type, the kinds of its row, the default parity; "STX" switches to MirloSTX.
bool parse_link(std::string_view text, Association& a, LinkRow& row) {
    unsigned n;
    bool stx = false;
    if (prefixed_number(text, "STX", n))
        stx = true;
    else if (!prefixed_number(text, "MUX", n))
        return false;
    // prefixed_number accepts up to 255, so "MUX9" gets past it and is refused here.
    if (n >= kLinks.size()) return false;
    row = kLinks[n];
    if (stx && !row.stx_allowed) return false;
    a.link_type = static_cast<uint8_t>(n);
    a.channel_kind = row.channel_kind;
    a.protocol_kind = stx ? 2 : row.mux_protocol;
    a.mux_kind = row.mux_kind;
    // The options parsed later can still set CTS, and apply_link_rules sets it to 1 for STX over a
    // modem.
    if (stx) a.cts = 0;
    // The default is 0 for modem channels and MirloSTX, and 2 otherwise. The parity option can
    // override it.
    a.parity = (a.channel_kind == 1 || a.protocol_kind == 2) ? 0 : 2;
    return true;
}

bool parse_mux_channel(std::string_view text, const LinkRow& row, Association& a) {
    uint8_t channel;
    // Each row has its own channel range; MUX1 allows 0 to 4, MUX2 allows 1 to 8.
    if (!v::byte_number(text, channel) || channel < row.low || channel > row.high) return false;
    // Only rows whose range starts at 0 accept channel 0. It is stored as channel 1 with lan_mux
    // false, while any other channel on such a row sets lan_mux.
    a.lan_mux = row.low == 0 && channel != 0;
    a.mux_channel = channel == 0 ? 1 : channel;
    return true;
}

// The adapter and modem links run the port at their own speed and channel; the device side
// keeps what the field named.
bool apply_link_rules(Association& a) {
    if (a.protocol_kind == 1) {
        // The named speed and channel are saved for the device side before the port values are
        // changed. For example, "COM1:19200:MUX2:5" keeps 19200 and 5 for the device and runs the
        // port at 57600 on channel 2.
        a.device_speed = a.speed;
        a.device_channel = a.mux_channel;
        if (a.channel_kind == 1) {
            if (!one_of(a.speed, {9600, 19200})) return false;
            a.speed = 57600;
            a.mux_channel = 2;
        } else if (a.channel_kind == 2) {
            if (!one_of(a.speed, {9600, 19200, 28800, 38400, 57600, 115200})) return false;
        } else {
            // Channel kind 0 with protocol kind 1 exists only in row 7; its device side always
            // runs at 9600.
            a.device_speed = 9600;
        }
    } else if (a.protocol_kind == 2 && a.channel_kind == 1) {
        a.speed = 115200;
        a.mux_channel = 2;
        a.cts = 1;
    }
    return true;
}

// Parity letter, CTS flag, block write flag: absent or empty keeps the default, a present one
// is exactly one character.
bool parse_options(std::string_view text, Association& a) {
    std::string part;
    uint8_t value;
    // These options are read after apply_link_rules, so an explicit CTS flag overrides the 1
    // forced for STX over a modem.
    if (field_of(text, 5, part, ':')) {
        if (part.size() != 1 || !v::parity_name(part, value)) return false;
        a.parity = value;
    }
    if (field_of(text, 6, part, ':')) {
        if (part.size() != 1 || !v::boolean(part, value)) return false;
        a.cts = value;
    }
    if (field_of(text, 7, part, ':')) {
        if (part.size() != 1 || !v::boolean(part, value)) return false;
        a.block_write = value;
    }
    return true;
}

// ---- channel extras (field 5) ----

// Printable characters only: the dial string goes into an AT command line.
bool dial_string(std::string_view s) {
    // The first character must be 'P' or 'T'; an empty string is refused.
    if (s.empty() || (s[0] != 'P' && s[0] != 'T')) return false;
    for (char c : s)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)
            return false;
    return true;
}

bool modem_extras(const std::vector<std::string>& p, Association& a) {
    uint32_t link_timeout;
    // Five parts in order: dial string, 8-character password, dial time-out, link time-out and
    // tries. Parts beyond the fifth are ignored.
    if (p.size() < 5 || !dial_string(p[0]) || p[1].size() != 8 || !v::word(p[2], a.dial_timeout) ||
        !v::word(p[3], link_timeout) || !v::byte_number(p[4], a.tries))
        return false;
    a.dial = p[0];
    a.password = p[1];
    a.modem_write_timeout = a.modem_read_timeout = link_timeout;
    return true;
}

bool tcp_extras(const std::vector<std::string>& p, Association& a) {
    // The second part must be a number but is not kept.
    uint32_t unused;
    if (p.size() < 7 || p[0].empty() || !v::word(p[1], unused) || p[2].empty() ||
        !v::word(p[3], a.tcp_port) || !v::word(p[5], a.tcp_timeout) ||
        !v::byte_number(p[6], a.tries))
        return false;
    // For protocol kind 0 the password part may have any length, even none, and is stored as it
    // stands.
    if (a.protocol_kind != 0 && p[4].size() != 8) return false;
    a.host = p[2];
    a.password = p[4];
    return true;
}

// Link 7 is a serial line through the same adapter as the modem link, so its time-out is the
// modem link's time-out.
bool adapter_extras(const std::vector<std::string>& p, Association& a) {
    uint32_t timeout;
    if (p.size() < 3 || p[0].size() != 8 || !v::word(p[1], timeout) ||
        !v::byte_number(p[2], a.tries))
        return false;
    a.password = p[0];
    a.modem_write_timeout = a.modem_read_timeout = timeout;
    return true;
}

bool needs_extras(const Association& a) {
    // Link 7 has channel kind 0, yet it still needs the adapter fields.
    return a.channel_kind != 0 || a.link_type == 7;
}

bool parse_extras(std::string_view field, Association& a) {
    std::vector<std::string> parts = split(field, ':');
    if (a.channel_kind == 1) return modem_extras(parts, a);
    if (a.channel_kind == 2) return tcp_extras(parts, a);
    // Reached for channel kind 0 only when the link type is 7.
    return adapter_extras(parts, a);
}

// The checks of one association line in their order; the field taken last is the one the
// error location names.
bool read_association(Driver& d, std::string_view content, Association& a) {
    std::string f;
    // The channel is parsed first because the identifier and extras checks below depend on the
    // protocol and channel kinds it sets.
    if (!take_field(d, content, 2, f) || !parse_channel(f, a)) return false;
    if (!take_field(d, content, 3, f) || !v::word(f, a.timeout)) return false;
    if (take_field(d, content, 4, f))
        a.identifier = f;
    else if (a.protocol_kind == 1)  // the default identifier does not do for adapter links
        return false;
    if (needs_extras(a) && (!take_field(d, content, 5, f) || !parse_extras(f, a))) return false;
    // The device number is taken last, so a line with a bad field elsewhere fails before its
    // number is read.
    if (!take_field(d, content, 1, f)) return false;
    a.device_number = f;
    return true;
}

enum class Line { data, end, stray, too_long };

// The next data line's content, skipping empty and comment lines.
Line next_data_line(Driver& d, int fd, std::string& content) {
    for (;;) {
        switch (read_raw_line(d, fd, content)) {
            case RawLine::end:
                return Line::end;
            case RawLine::too_long:
                return Line::too_long;
            case RawLine::empty_line:
                continue;
            case RawLine::line:
                break;
        }
        if (content[0] == ';') continue;
        if (content[0] != '$') return Line::stray;
        // Callers receive the content without its '$' marker.
        content.erase(0, 1);
        return Line::data;
    }
}

// ---- server settings ----

struct Settings {
    std::string terminator;
    std::string konfig, raport, koment, modkonf, ecrtbuf;
    ServerState server;
    bool name_in_result = true;
};

bool first_field(Driver& d, int fd, std::string& value) {
    std::string content;
    // Comment and empty lines are skipped; end of file, a stray line or an over-long line fails.
    return next_data_line(d, fd, content) == Line::data && take_field(d, content, 1, value);
}

bool terminator_line(std::string_view field, std::string& terminator) {
    terminator.clear();
    // Each ':' part must be a byte number; "13:10" gives the two bytes 13 and 10.
    for (const std::string& part : split(field, ':')) {
        uint8_t byte;
        if (!v::byte_number(part, byte)) return false;
        terminator.push_back(static_cast<char>(byte));
    }
    return true;
}

// Message number [":" client id]; a client id of 0 or none stands for this process.
bool message_line(std::string_view field, ServerState& s) {
    std::string part;
    if (!field_of(field, 1, part, ':') || !v::long_number(part, s.message)) return false;
    s.client = 0;
    if (field_of(field, 2, part, ':') && !v::long_number(part, s.client)) return false;
    if (s.client == 0) s.client = static_cast<uint32_t>(getpid());
    return true;
}

bool flag_line(std::string_view field, bool& flag) {
    uint8_t value;
    if (!v::boolean(field, value)) return false;
    flag = value != 0;
    return true;
}

bool period_line(std::string_view field, uint32_t& period) {
    // 16777215 is the largest 24-bit value.
    return v::in_range(field, 0, 16777215, period);
}

// Lines 1 to 13, each a value in its first field.
bool read_settings_lines(Driver& d, int fd, Settings& s) {
    std::string f;
    std::string* paths[] = {&s.konfig, &s.raport, &s.koment, &s.modkonf, &s.ecrtbuf};
    if (!first_field(d, fd, f) || !terminator_line(f, s.terminator)) return false;
    for (std::string* path : paths) {
        if (!first_field(d, fd, *path)) return false;
    }
    if (!first_field(d, fd, f) || !message_line(f, s.server)) return false;
    bool* flags[] = {&s.server.debug, &s.server.suspended, &s.name_in_result};
    for (bool* flag : flags) {
        if (!first_field(d, fd, f) || !flag_line(f, *flag)) return false;
    }
    uint32_t* periods[] = {&s.server.counter_period, &s.server.lines_period,
                           &s.server.outlines_period};
    for (uint32_t* period : periods) {
        if (!first_field(d, fd, f) || !period_line(f, *period)) return false;
    }
    return true;
}

// Line 14, the output file sharing: absent means 0.
bool read_sharing_line(Driver& d, int fd, platform::Share& share) {
    share = platform::Share::none;
    std::string content, f;
    Line kind = next_data_line(d, fd, content);
    if (kind == Line::end) return true;
    uint8_t value;
    if (kind != Line::data || !take_field(d, content, 1, f) || !v::byte_number(f, value) ||
        value > 2)
        return false;
    share = static_cast<platform::Share>(value);
    return true;
}

void apply_settings(Driver& d, const Settings& s) {
    d.terminator = s.terminator;
    d.paths.konfig = s.konfig;
    d.paths.raport = s.raport;
    d.paths.koment = s.koment;
    d.paths.modkonf = s.modkonf;
    d.paths.ecrtbuf = s.ecrtbuf;
    d.server = s.server;
    d.name_in_result = s.name_in_result;
}

}  // namespace

bool parse_channel(std::string_view field, Association& a) {
    std::string text = channel_text(field);
    // Works on a copy, so a field rejected at any step leaves `a` unchanged.
    Association t = a;
    // These defaults are reset on every parse, so values from an earlier association's channel do
    // not carry over.
    t.cts = -1;
    t.block_write = 1;
    t.lan_mux = false;
    t.device_speed = 0;
    t.device_channel = 0;
    std::string port, speed, link, channel;
    LinkRow row{};
    if (!field_of(text, 1, port, ':') || !field_of(text, 2, speed, ':') ||
        !field_of(text, 3, link, ':') || !field_of(text, 4, channel, ':'))
        return false;
    if (!parse_port(port, t) || !parse_speed(speed, t) || !parse_link(link, t, row) ||
        !parse_mux_channel(channel, row, t) || !apply_link_rules(t) || !parse_options(text, t))
        return false;
    a = t;
    return true;
}

bool parse_association(Driver& d, std::string_view content, Association& a) {
    if (!read_association(d, content, a)) return false;
    // The line is stored only when every check passed.
    a.line = content;
    return true;
}

bool device_numbers_match(std::string_view a, std::string_view b) {
    // For example, "007" and " 7 " match, but "07a" and "7a" do not, because only all-digit
    // numbers lose their zeros.
    if (a == b) return true;
    auto number = [](std::string_view s) {
        while (!s.empty() && s.front() == ' ')
            s.remove_prefix(1);
        while (!s.empty() && s.back() == ' ')
            s.remove_suffix(1);
        return s;
    };
    std::string_view x = number(a), y = number(b);
    if (x.empty() || y.empty() || !all_digits(x) || !all_digits(y)) return false;
    while (!x.empty() && x.front() == '0')
        x.remove_prefix(1);
    while (!y.empty() && y.front() == '0')
        y.remove_prefix(1);
    return x == y;
}

void find_association(Driver& d, int fd, const std::string& device_number) {
    // Only a 13 or 14 from an earlier search is replaced; any other error stops the search.
    if (failed(d) && d.error.number != 13 && d.error.number != 14) return;
    clear_error(d);
    // Recorded up front, so every early return below leaves 16.
    record(d, 16);
    // Rewinding makes each search start at the top of the file, even on a descriptor read before.
    if (fd < 0 || lseek(fd, 0, SEEK_SET) != 0) return;
    d.other_fd = -1;  // count this file's lines from 1, even on a reused descriptor
    bool any_data = false, stray = false;
    std::string content;
    for (;;) {
        Line kind = next_data_line(d, fd, content);
        if (kind == Line::end) break;
        // A stray line does not stop the search for a later match, but it still turns a final miss
        // into 16.
        if (kind == Line::stray || kind == Line::too_long) {
            stray = true;
            if (kind == Line::too_long) break;  // the reader cannot go past it
            continue;
        }
        any_data = true;
        Association a;
        // One invalid association line ends the whole search, even if a later line would match.
        if (!read_association(d, content, a)) return;  // 16 stays
        if (device_numbers_match(a.device_number, device_number)) {
            a.line = content;
            d.assoc = a;
            clear_error(d);
            return;
        }
    }
    clear_error(d);
    // After a full scan: any stray or over-long line gives 16, otherwise data lines with no match
    // give 14, and no data lines at all give 13.
    record(d, stray ? 16 : any_data ? 14 : 13);
}

bool read_server_settings(Driver& d, const std::string& path) {
    if (failed(d)) return false;
    // Recorded first so that every early return leaves 54; it is cleared only after the settings
    // are applied.
    record(d, 54);
    int fd = open_command_file(d, path, 0);
    if (fd < 0) return false;
    // Reset before and after reading, so this file's lines count from 1 and the next file read
    // starts fresh.
    d.other_fd = -1;
    Settings s;
    bool ok = read_settings_lines(d, fd, s);
    if (ok) ok = read_sharing_line(d, fd, d.output_share);
    close_command_file(fd);
    d.other_fd = -1;
    if (!ok) return false;
    apply_settings(d, s);
    clear_error(d);
    return true;
}

}  // namespace tx
