// SPDX-License-Identifier: MIT
#include "driver/debug_print.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/files.h"

namespace tx {

namespace {

constexpr size_t kMaxParts = 18;
constexpr const char* kBreak = "\r\n";

// The format cut into parts: text before the first conversion, then each conversion with the
// text that follows it.
std::vector<std::string_view> split_parts(std::string_view format) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%' || i == start) continue;
        parts.push_back(format.substr(start, i - start));
        start = i;
    }
    if (start < format.size()) parts.push_back(format.substr(start));
    return parts;
}

std::string text_of(const DebugArg& arg) {
    if (auto s = std::get_if<std::string>(&arg)) return *s;
    if (auto c = std::get_if<char>(&arg)) return std::string(1, *c);
    return std::to_string(std::get<long>(arg));
}

// One conversion part; returns the text it prints. `file` collects %F.
std::string convert(std::string_view part, const DebugArg* arg, std::string& file) {
    size_t i = 1, width = 0;
    while (i < part.size() && i < 3 && part[i] >= '0' && part[i] <= '9')
        width = width * 10 + (part[i++] - '0');
    if (i >= part.size() || !arg) return std::string(part);
    char kind = part[i];
    std::string rest(part.substr(i + 1));
    switch (kind) {
        case 'F':
            file += text_of(*arg);
            return rest;
        case 'd': {
            long v = std::holds_alternative<long>(*arg) ? std::get<long>(*arg) : 0;
            // The width counts digits, so a sign comes on top of it: -7 at 3 is "-007".
            char buf[32];
            std::snprintf(buf, sizeof buf, "%.*ld", static_cast<int>(std::max<size_t>(width, 1)),
                          v);
            return buf + rest;
        }
        case 'c':
        case 's':
            return text_of(*arg) + rest;
        default:
            return std::string(part);
    }
}

void append_to(const std::string& path, const std::string& text) {
    int fd = platform::open_file(path, platform::OpenMode::append, platform::Share::none);
    if (fd < 0) return;
    [[maybe_unused]] auto n = ::write(fd, text.data(), text.size());
    platform::close_file(fd);
}

}  // namespace

void debug_print(std::string_view format, std::span<const DebugArg> args,
                 const std::string& directory) {
    auto parts = split_parts(format);
    if (parts.size() > kMaxParts) {
        std::fputs("ERROR: funkcji Printf, za duzo parametrow !!!", stdout);
        std::fflush(stdout);
        return;
    }
    std::string file = "debug.txt", out;
    size_t next_arg = 0;
    bool conversions = false;
    for (std::string_view part : parts) {
        if (part.empty() || part[0] != '%') {
            out += part;
            continue;
        }
        conversions = true;
        const DebugArg* arg = next_arg < args.size() ? &args[next_arg++] : nullptr;
        out += convert(part, arg, file);
    }
    std::string path = directory.empty() ? file : directory + "/" + file;
    std::fputs(("***DEBUG*" + out).c_str(), stdout);
    std::fflush(stdout);
    append_to(path, "***DEBUG*" + out + kBreak);
    // The console pause that followed a format with conversions (one character read from
    // standard input) is left out: a library must not take its caller's input.
    if (conversions) append_to(path, std::string(kBreak) + kBreak);
}

}  // namespace tx
