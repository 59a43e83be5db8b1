// SPDX-License-Identifier: MIT
#include "commands/report.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "driver/error_text.h"
#include "driver/errors.h"
#include "driver/textfile.h"
#include "driver/translog.h"
#include "platform/files.h"
#include "stx/error_query.h"

namespace tx {

namespace {

// The file a result message names, by error number.
std::string result_file(const Driver& d) {
    switch (d.error.number) {
        case 2:
        case 5:
        case 6:
        case 10:
        case 11:
        case 12:
            return d.input_name;
        case 4:
        case 8:
        case 17:
            return d.output_name;
        case 7:
        case 13:
        case 14:
        case 15:
        case 16:
            return d.paths.konfig_in_use.empty() ? d.paths.konfig : d.paths.konfig_in_use;
        case 9:
        case 18:
            return d.paths.raport;
        case 27:
        case 28:
            return d.paths.modkonf;
        case 59:
        case 60:
        case 61:
            return d.paths.ecrtbuf;
        case 242:
            return d.paths.status;
        // The backup's faults of a card entry, folder or file name it (empty for others): the
        // line then tells a technician which file of thousands failed.
        case err::kBadAnswer:
        case err::kChecksum:
        case err::kExtended:
        case err::kStxData:
            return d.result_path;
        default:
            return {};
    }
}

bool location_in_other_file(uint8_t number) {
    switch (number) {
        case 13:
        case 14:
        case 15:
        case 16:
        case 28:
        case 60:
            return true;
        default:
            return false;
    }
}

std::string detail_line(const ErrorState& e) {
    if (e.number == 235 || e.number == 241) return e.detail;
    if (e.number == 236) {
        std::string out = std::to_string(e.extended);
        if (!e.detail.empty()) out += "\t" + e.detail;
        return out;
    }
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04X", e.extended);
    return buf;
}

std::vector<std::string> report_lines(const Driver& d) {
    const LineLocation& loc =
        location_in_other_file(d.error.number) ? d.other_location : d.input_location;
    return {
        "#" + d.header[0],
        "#" + d.header[1],
        "#" + d.header[2],
        "$" + std::to_string(d.count.exchanges),
        "$" + std::to_string(d.count.input_data_lines),
        "$" + std::to_string(d.count.output_data_lines),
        "$" + std::to_string(d.count.input_lines),
        "$" + std::to_string(d.count.output_lines),
        "$00000\t00000",
        "$" + std::to_string(loc.line) + "\t" + std::to_string(loc.field) + "\t" + loc.text,
        "$" + detail_line(d.error),
    };
}

bool write_report_lines(Driver& d, int fd) {
    for (const std::string& line : report_lines(d)) {
        if (!write_line(d, fd, line)) return false;
    }
    return true;
}

void write_report(Driver& d) {
    if (d.files.raport >= 0) {
        bool written = write_report_lines(d, d.files.raport);
        // Not on disk in full is not written.
        if (!close_command_file(d.files.raport)) written = false;
        if (!written && !failed(d)) record(d, 18);
        if (d.error.number == 18) platform::remove_file(d.paths.raport);
        return;
    }
    if (d.error.number == 9) return;
    // The prologue ended before RAPORT.TXT was opened: a report is still due.
    std::string path = d.paths.raport.empty() ? "RAPORT.TXT" : d.paths.raport;
    int fd = open_command_file(d, path, 1);
    if (fd < 0) fd = open_command_file(d, path = "RAPORT.TXT", 1);
    if (fd < 0) return;
    bool written = write_report_lines(d, fd);
    if (!close_command_file(fd)) written = false;
    if (!written) platform::remove_file(path);
}

void log_result(Driver& d) {
    std::string line = d.header[1];
    for (char& c : line) {
        if (c == '\t') c = ' ';
    }
    log_trans(d, line);
    log_trans(d, d.command + " STOP");
    d.stop_line = !d.last_logged.empty() ? d.last_logged + " <- patrz " + d.paths.trans
                                         : time_stamp_prefix() + d.command + " STOP";
}

// The source's lines byte for byte, a line too long for the line reader as well; a last line
// without a terminator gets one.
void copy_lines(Driver& d, int in, int out) {
    const std::string& term = d.terminator;
    std::string tail;  // the last bytes copied, as many as the terminator has
    char block[4096];
    for (;;) {
        ssize_t n = ::read(in, block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        std::string_view bytes(block, static_cast<size_t>(n));
        if (!write_raw(out, bytes)) return;
        tail += bytes.substr(bytes.size() - std::min(bytes.size(), term.size()));
        tail.erase(0, tail.size() - std::min(tail.size(), term.size()));
    }
    if (!tail.empty() && tail != term) write_raw(out, term);
}

void append_trace_copy(Driver& d, const std::string& source, const char* copy_name) {
    if (source.empty()) return;
    int in = platform::open_file(source, platform::OpenMode::read, platform::Share::read);
    if (in < 0) return;
    int out = open_log_file(d.paths.trace_dir + copy_name);
    // The copies hold KONFIG.TXT, the connection password with it: their owner's alone, even
    // when an older copy was made with more.
    if (out >= 0 && ::fchmod(out, 0600) != 0) {
        platform::close_file(out);
        out = -1;
    }
    if (out >= 0) {
        write_line(d, out, d.start_line);
        copy_lines(d, in, out);
        write_line(d, out, d.stop_line);
        write_line(d, out, "");
        platform::close_file(out);
    }
    platform::close_file(in);
}

void write_trace_copies(Driver& d) {
    if (!platform::is_directory(d.paths.trace_dir)) return;
    append_trace_copy(d, d.input_name, "IN.TXT");
    if (d.descriptor.has_output) append_trace_copy(d, d.output_name, "OUT.TXT");
    append_trace_copy(d, d.paths.raport, "RAPORT.TXT");
    append_trace_copy(d, d.paths.konfig_in_use, "KONFIG.TXT");
    if (!d.server_name.empty()) append_trace_copy(d, d.server_name, "SERWKONF.TXT");
}

void compose_result(Driver& d) {
    compose_error_text(d, stx::describe_data_error);
    d.header[1] = result_line(d);
}

}  // namespace

void mask_control_bytes(std::string& text) {
    for (char& c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    }
}

std::string shown_path(std::string_view path) {
    const bool escape = path.find_first_of("\\\n\r") != std::string_view::npos;
    std::string out = escape ? "\\" : "";
    for (char c : path) {
        if (escape && c == '\\') {
            out += "\\\\";
        } else if (escape && c == '\n') {
            out += "\\n";
        } else if (escape && c == '\r') {
            out += "\\r";
        } else {
            std::string one(1, c);
            mask_control_bytes(one);
            out += one;
        }
    }
    return out;
}

std::string result_line(const Driver& d) {
    std::string plain = d.error.last_text;
    convert_polish_letters(plain, 1, 3, 0);
    // The separator goes by the chosen file; the flag only decides whether it is named.
    std::string file = result_file(d);
    // Both may carry what a device sent (an answer, a card path): a line break or a tab there
    // would break the report's lines and fields.
    for (std::string* text : {&plain, &file})
        mask_control_bytes(*text);
    std::string line = std::to_string(d.error.number);
    if (plain.empty() && file.empty()) return line;
    line += "\t;";
    if (!plain.empty()) line += " " + plain;
    if (d.name_in_result && !file.empty()) line += " (" + file + ")";
    cap_text(line);
    return line;
}

void finish_report(Driver& d) {
    compose_result(d);
    bool succeeded = !failed(d);
    write_report(d);
    // A report that could not be written fails the command: its text and result line say so.
    if (succeeded && failed(d)) compose_result(d);
    log_result(d);
    write_trace_copies(d);
}

}  // namespace tx
