// SPDX-License-Identifier: MIT
#include "offsite/offsite_settings.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <fstream>

namespace tx::offsite {

namespace {

// Strips spaces, tabs and carriage returns from both ends, so lines of a file with CRLF endings
// compare like plain ones; a line of only such characters gives "".
std::string trimmed(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(" \t\r");
    return std::string(s.substr(first, last - first + 1));
}

// Encodes one code point as one, two or three UTF-8 bytes; for example 0x0105 gives 0xC4 (0xC0 |
// 0x105 >> 6) then 0x85 (0x80 | 0x105 & 0x3F).
void put_utf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The -1 for any other character is what ends the \x digit loop in ini_value.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A value as QSettings writes one into an INI file: parts in double quotes, backslash escapes
// (\\ \" \n \r \t \xHHHH, one UTF-16 unit), "@@" or "@String(...)" for text that starts with "@".
std::string ini_value(std::string_view raw) {
    std::string out;
    bool quoted = false;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        // The double quotes themselves never reach the output, so quoted and unquoted parts join
        // into one string.
        if (c == '"') {
            quoted = !quoted;
        } else if (c == '\\' && i + 1 < raw.size()) {
            const char e = raw[++i];
            if (e == 'n')
                out += '\n';
            else if (e == 'r')
                out += '\r';
            else if (e == 't')
                out += '\t';
            else if (e == 'x') {
                // Reads at most four hex digits after the x; setting i to k - 1 lets the loop's
                // ++i land on the first character after them.
                uint32_t code = 0;
                std::size_t k = i + 1;
                for (; k < raw.size() && k < i + 5 && hex_digit(raw[k]) >= 0; ++k)
                    code = code * 16 + static_cast<uint32_t>(hex_digit(raw[k]));
                put_utf8(out, code);
                i = k - 1;
            } else {
                out += e;
            }
        } else {
            out += c;
        }
    }
    // "@@x" gives "@x" and "@String(x)" gives "x"; the prefix test guarantees out is not empty
    // before back() is called.
    if (out.rfind("@@", 0) == 0) return out.substr(1);
    if (out.rfind("@String(", 0) == 0 && out.back() == ')') return out.substr(8, out.size() - 9);
    return out;
}

// The whole trimmed text must be one decimal integer within [lowest, highest]; "5x", "" or an
// out-of-range number all give `fallback`.
int integer_or(const std::string& text, int fallback, int lowest, int highest) {
    int value = 0;
    const auto t = trimmed(text);
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    if (ec != std::errc() || end != t.data() + t.size() || value < lowest || value > highest)
        return fallback;
    return value;
}

}  // namespace

OffsiteSettings read_offsite_settings(const std::string& ini_path) {
    OffsiteSettings s;
    std::ifstream in(ini_path);
    std::string line;
    std::string section;
    // A file that cannot be opened makes getline fail at once, so the defaults come back; when a
    // key repeats, the later line wins.
    while (std::getline(in, line)) {
        const std::string t = trimmed(line);
        if (t.empty() || t[0] == ';' || t[0] == '#') continue;
        // The section name is not trimmed inside the brackets, so "[ Offsite ]" matches no
        // section.
        if (t.front() == '[' && t.back() == ']') {
            section = t.substr(1, t.size() - 2);
            continue;
        }
        const auto eq = t.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = trimmed(std::string_view(t).substr(0, eq));
        const std::string value = ini_value(std::string_view(t).substr(eq + 1));
        if (section == "Offsite") {
            // Only a value of exactly 1 turns the copy on; "true" or "yes" leave it off.
            if (key == "Enabled") s.enabled = integer_or(value, 0, 0, 1) == 1;
            if (key == "Repository") s.repository = value;
            // Accepts 1 to 10080 minutes (seven days); anything else keeps the default.
            if (key == "TimeLimit")
                s.time_limit_minutes = integer_or(value, kDefaultTimeLimitMinutes, 1, 7 * 24 * 60);
        } else if (section == "PARAMETERS" && key == "DATA") {
            s.data_folder = value;
        }
    }
    return s;
}

// Trailing slashes are dropped but a lone "/" is kept; "/srv/till2/" gives "till2", "/" gives "",
// and a path without a slash is returned whole.
std::string WorkFolder::host() const {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    const auto slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

std::string new_password() {
    static constexpr char kAlphabet[] = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    constexpr unsigned kLetters = sizeof kAlphabet - 1;
    std::string password;
    while (password.size() < 32) {
        unsigned char bytes[64];
        const ssize_t got = getrandom(bytes, sizeof bytes, 0);
        // EINTR retries; any other error, or zero bytes read, returns "" instead of a shorter
        // password.
        if (got <= 0) {
            if (got < 0 && errno == EINTR) continue;
            return {};
        }
        for (ssize_t i = 0; i < got && password.size() < 32; ++i) {
            // Only bytes below the largest multiple of the alphabet's size, so no letter is
            // likelier than another.
            if (bytes[i] < 256 - 256 % kLetters) password += kAlphabet[bytes[i] % kLetters];
        }
    }
    return password;
}

// Writes path + ".new" (O_EXCL, mode 0600), syncs it, then renames it over `path`, so a reader
// finds either the old file or the complete new one.
int write_password_file(const std::string& path, const std::string& password) {
    const std::string temporary = path + ".new";
    ::unlink(temporary.c_str());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return errno;
    const std::string text = password + "\n";
    const bool written =
        ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
        ::fsync(fd) == 0;
    // A short write may leave errno at 0, so EIO is reported in that case.
    const int error = written ? 0 : (errno ? errno : EIO);
    ::close(fd);
    if (error != 0 || ::rename(temporary.c_str(), path.c_str()) != 0) {
        // After a good write the rename's errno is reported; the temporary file is removed on any
        // failure.
        const int failure = error ? error : errno;
        ::unlink(temporary.c_str());
        return failure;
    }
    return 0;
}

// Only the first line is read; getline drops its line feed, and a missing file gives "".
std::string read_password_file(const std::string& path) {
    std::ifstream in(path);
    std::string password;
    std::getline(in, password);
    return password;
}

}  // namespace tx::offsite
