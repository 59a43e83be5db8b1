// SPDX-License-Identifier: MIT
#include "link/trace.h"

#include <cstdio>

#include "driver/translog.h"

namespace tx::link {

namespace {

// Each entry is the letter and two uppercase hex digits, so a sent classic byte 0x1B is stored as
// "S1B".
constexpr size_t kEntrySize = 3;

// Adapter letters always get the PC prefixes; with protocol kind 1 the classic bytes are indented
// under them, and any letter other than '>', '<' and 'S' falls to the received form.
std::string_view prefix_of(char letter, uint8_t protocol_kind) {
    switch (letter) {
        case '>':
            return "PC > ";
        case '<':
            return "PC < ";
        case 'S':
            return protocol_kind == 1 ? "   > " : "PC > ";
        default:
            return protocol_kind == 1 ? "   < " : "PC < ";
    }
}

void write_lines(Driver& d, const std::string& entries) {
    for (const auto& line : classic_trace_lines(entries, d.assoc.protocol_kind))
        log_trans(d, line);
}

void append_hex(std::string& out, uint8_t byte) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", byte);
    out += hex;
}

}  // namespace

// An entry that would take the buffer past kTraceMax is dropped whole, so the buffer holds only
// complete three-character entries.
void trace_byte(Driver& d, char letter, uint8_t byte) {
    if (!d.trans_on) return;
    bool adapter = letter == '>' || letter == '<';
    std::string& buffer = adapter ? d.link.adapter_trace : d.link.classic_trace;
    if (buffer.size() + kEntrySize > kTraceMax) return;
    buffer += letter;
    append_hex(buffer, byte);
}

void clear_trace(Driver& d) {
    d.link.classic_trace.clear();
    d.link.adapter_trace.clear();
}

void write_classic_trace(Driver& d) {
    if (!d.trans_on) return;
    write_lines(d, d.link.adapter_trace);
    write_lines(d, d.link.classic_trace);
}

// A run of entries with one letter becomes one line joined by '|': "S01S02R06" with kind 0 gives
// "PC > x01|x02" and then "PC < x06". A trailing piece shorter than an entry is skipped.
std::vector<std::string> classic_trace_lines(std::string_view entries, uint8_t protocol_kind) {
    std::vector<std::string> lines;
    std::string line;
    char previous = 0;
    for (size_t at = 0; at + kEntrySize <= entries.size(); at += kEntrySize) {
        char letter = entries[at];
        if (letter == previous) {
            line += '|';
        } else {
            if (!line.empty()) lines.push_back(line);
            line = prefix_of(letter, protocol_kind);
        }
        line += 'x';
        line += entries.substr(at + 1, 2);
        previous = letter;
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// Bytes below 0x20 show as xHH set off by '|', printable bytes as plain characters; a '|' also
// follows the printable byte that has exactly five bytes after it. "AB\x03" sent gives "PC >
// AB|x03".
std::string frame_trace_line(std::span<const uint8_t> frame, bool sent) {
    std::string line = sent ? "PC > " : "PC < ";
    const size_t n = frame.size();
    for (size_t i = 0; i < n; ++i) {
        uint8_t byte = frame[i];
        bool control = byte < 0x20;
        if (control) {
            if (i > 0 && frame[i - 1] >= 0x20) line += '|';
            line += 'x';
            append_hex(line, byte);
            if (i + 1 < n) line += '|';
        } else {
            line += static_cast<char>(byte);
            if (n - i - 1 == 5) line += '|';
        }
    }
    return line;
}

void write_frame_trace(Driver& d, std::span<const uint8_t> frame, bool sent) {
    if (!d.trans_on) return;
    log_trans(d, frame_trace_line(frame, sent));
}

}  // namespace tx::link
