// SPDX-License-Identifier: MIT
#include "driver/textfile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "driver/server.h"
#include "platform/ascii.h"
#include "platform/files.h"

namespace tx {

using platform::Share;

namespace {

bool same_file_name(const std::string& a, const std::string& b) {
    return !a.empty() && !b.empty() && platform::resolve(a) == platform::resolve(b);
}

// The output file is known by its name as written: an input named like it in another case is
// the same file on disk here, yet it is still held exclusively.
Share share_for(const Driver& d, const std::string& name) {
    if (same_file_name(name, d.paths.ecrtbuf)) return Share::read_write;
    if (!d.output_name.empty() && name == d.output_name) return d.output_share;
    return Share::none;
}

// How many bytes at the end of `held` are the beginning of the terminator.
size_t terminator_start(std::string_view held, std::string_view term) {
    for (size_t k = std::min(held.size(), term.size()); k > 0; --k) {
        if (held.substr(held.size() - k) == term.substr(0, k)) return k;
    }
    return 0;
}

// Which error location a line read from fd belongs to; counts the line.
LineLocation* count_line(Driver& d, int fd) {
    if (fd == d.files.input) {
        ++d.count.input_lines;
        ++d.input_location.line;
        d.input_location.field = 0;
        return &d.input_location;
    }
    if (fd != d.other_fd) {
        d.other_fd = fd;
        d.other_location = {};
    }
    ++d.other_location.line;
    d.other_location.field = 0;
    return &d.other_location;
}

}  // namespace

int open_command_file(Driver& d, const std::string& name, int mode) {
    if (mode < 0 || mode > 3) return -1;
    return platform::open_file(name, static_cast<platform::OpenMode>(mode), share_for(d, name));
}

bool close_command_file(int& fd) {
    if (fd < 0) return false;
    // A file that cannot be flushed to disk is not written: a failure here is the file's
    // error. A device that cannot be flushed (a pipe, /dev/null) has nothing to lose.
    bool synced = ::fsync(fd) == 0 || errno == EINVAL || errno == EROFS;
    // The descriptor is gone whatever close() says (EINTR included): keeping its number would
    // let a later write land in whatever file is opened under it next.
    bool closed = ::close(fd) == 0 || errno == EINTR;
    fd = -1;
    return synced && closed;
}

void close_if_open(int& fd) {
    if (fd >= 0) close_command_file(fd);
}

bool at_end_of_file(int fd) {
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) return false;
    off_t pos = lseek(fd, 0, SEEK_CUR);
    return pos >= 0 && pos == st.st_size;
}

RawLine read_raw_line(Driver& d, int fd, std::string& line, bool counted) {
    line.clear();
    const std::string& term = d.terminator;
    off_t start = lseek(fd, 0, SEEK_CUR);
    if (fd < 0 || start < 0) return RawLine::end;

    // The file is read in blocks; the position is set back to just after the line at the end,
    // so the descriptor stays usable by every other operation.
    std::string held;  // bytes that match the terminator so far
    bool ended = false, too_long = false, any = false;
    off_t consumed = 0;
    char block[4096];
    while (!ended) {
        ssize_t n = pread(fd, block, sizeof block, start + consumed);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        ssize_t i = 0;
        for (; i < n && !ended; ++i) {
            any = true;
            held.push_back(block[i]);
            // What can no longer begin the terminator belongs to the line; the byte that broke
            // a match may begin the next one (the CR of CR CR LF).
            size_t keep = terminator_start(held, term);
            if (!too_long) {
                line.append(held, 0, held.size() - keep);
                if (line.size() > kLineMax) too_long = true;
            }
            held.erase(0, held.size() - keep);
            if (!term.empty() && held.size() == term.size()) ended = true;
        }
        consumed += i;
    }
    lseek(fd, start + consumed, SEEK_SET);
    if (!any) return RawLine::end;
    if (!ended && !too_long) {
        line += held;
        if (line.size() > kLineMax) too_long = true;
    }

    LineLocation* where = counted ? count_line(d, fd) : nullptr;
    if (too_long) {
        line.clear();
        if (where) where->text.clear();
        return RawLine::too_long;
    }
    if (where) where->text = line;
    return line.empty() ? RawLine::empty_line : RawLine::line;
}

bool read_typed_line(Driver& d, int fd, char marker, std::string& line, bool& stray) {
    stray = false;
    for (;;) {
        RawLine r = read_raw_line(d, fd, line);
        if (r == RawLine::empty_line) continue;
        if (r != RawLine::line) {
            line.clear();
            return false;
        }
        if (line[0] == marker) {
            line.erase(0, 1);
            return true;
        }
        if (line[0] == ';') continue;
        line.clear();
        stray = true;
        return false;
    }
}

bool read_data_line(Driver& d, int fd, std::string& line, bool& stray) {
    bool ok = read_typed_line(d, fd, '$', line, stray);
    if (ok && fd == d.files.input && d.count.input_header_lines >= 3) {
        ++d.count.input_data_lines;
        report_input_line(d);
    }
    return ok;
}

bool read_header_line(Driver& d, int fd, std::string& line, bool& stray) {
    bool ok = read_typed_line(d, fd, '#', line, stray);
    if (ok && fd == d.files.input) ++d.count.input_header_lines;
    return ok;
}

bool write_raw(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

bool write_line(Driver& d, int fd, std::string_view text) {
    if (fd < 0) return false;
    std::string out(text);
    out += d.terminator;
    if (!write_raw(fd, out)) return false;
    if (fd == d.files.output) ++d.count.output_lines;
    return true;
}

bool write_header(Driver& d, int fd) {
    bool output = fd >= 0 && fd == d.files.output;
    if (output && d.output_header_written) return true;
    for (const auto& h : d.header) {
        if (!write_line(d, fd, "#" + h)) return false;
    }
    if (output) d.output_header_written = true;
    return true;
}

bool write_data_line(Driver& d, int fd, std::string_view text) {
    std::string line = "$";
    line += text;
    if (!write_line(d, fd, line)) return false;
    if (fd == d.files.output) {
        ++d.count.output_data_lines;
        report_output_line(d);
    }
    return true;
}

bool field_of(std::string_view text, unsigned n, std::string& out, char separator) {
    out.clear();
    if (n == 0) return false;
    size_t pos = 0;
    for (unsigned k = 1; k < n; ++k) {
        size_t sep = text.find(separator, pos);
        if (sep == std::string_view::npos) return false;
        pos = sep + 1;
    }
    size_t end = text.find(separator, pos);
    out.assign(
        text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos));
    return !out.empty();
}

bool take_field(Driver& d, std::string_view text, unsigned n, std::string& out) {
    auto matches = [&](const LineLocation& loc) {
        return !loc.text.empty() &&
               platform::equal_ignoring_case(std::string_view(loc.text).substr(1), text);
    };
    if (matches(d.input_location))
        d.input_location.field = static_cast<uint8_t>(n);
    else if (matches(d.other_location))
        d.other_location.field = static_cast<uint8_t>(n);
    return field_of(text, n, out);
}

}  // namespace tx
