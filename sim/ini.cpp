// SPDX-License-Identifier: MIT
#include "sim/ini.h"

#include <cctype>

namespace tx::sim {

namespace {

// Reads INI text line by line into one flat map keyed "section.key", with both names lower-cased
// and values trimmed and unquoted. find lower-cases its query the same way, so lookups ignore
// case.
std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return s;
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string unquote(std::string_view value) {
    // Only a matching pair of outer quotes is removed. Inner quotes stay, and a lone quote is kept
    // as it is.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        value = value.substr(1, value.size() - 2);
    }
    return std::string(value);
}

}  // namespace

std::optional<Ini> Ini::parse(std::string_view text, std::string& error) {
    Ini ini;
    std::string section;
    int number = 0;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = trim(text.substr(0, end));
        // A last line without a newline is still read, and CRLF lines lose their CR through trim.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        ++number;
        if (line.empty() || line.front() == ';' || line.front() == '#') continue;
        // A '[' line without a ']' at its end falls through to the key = value check, and it fails
        // unless it holds an '='.
        if (line.front() == '[' && line.back() == ']') {
            section = lower(trim(line.substr(1, line.size() - 2)));
            continue;
        }
        size_t eq = line.find('=');
        if (eq == std::string_view::npos || trim(line.substr(0, eq)).empty()) {
            error = "line " + std::to_string(number) + ": not a key = value line";
            return std::nullopt;
        }
        // Keys before any section go under the empty section, as ".key". A repeated key keeps its
        // last value.
        ini.values_[section + "." + lower(trim(line.substr(0, eq)))] =
            unquote(trim(line.substr(eq + 1)));
    }
    return ini;
}

const std::string* Ini::find(std::string_view section, std::string_view key) const {
    auto it = values_.find(lower(section) + "." + lower(key));
    return it == values_.end() ? nullptr : &it->second;
}

}  // namespace tx::sim
