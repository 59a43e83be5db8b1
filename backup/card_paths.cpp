// SPDX-License-Identifier: MIT
#include "backup/card_paths.h"

namespace tx::backup {

namespace {

// Both "/" and "\" count as separators, so a card path from the device may use either.
bool is_separator(char c) {
    return c == '/' || c == '\\';
}

// The card path without its root ("/", "\" or "A:/"); nothing when it has none.
std::optional<std::string_view> relative_part(std::string_view card_path) {
    // A root alone, such as "/", has nothing after it and gives nothing; "/A/B.TXT" gives
    // "A/B.TXT".
    if (card_path.size() >= 2 && is_separator(card_path[0])) return card_path.substr(1);
    // The drive form needs at least one character after its root: "A:\X" gives "X".
    if (card_path.size() >= 4 && card_path[1] == ':' && is_separator(card_path[2]))
        return card_path.substr(3);
    return std::nullopt;
}

// A component that stays inside its folder on every system the copy may be read on.
bool safe_component(std::string_view name) {
    // The set is built with length 2 so that NUL is one of its characters; a plain literal would
    // end at the NUL.
    return !name.empty() && name != ".." &&
           name.find_first_of(std::string_view(":\0", 2)) == std::string_view::npos;
}

}  // namespace

std::string join_path(std::string_view folder, std::string_view name) {
    std::string out(folder);
    if (!out.empty() && out.back() != '/') out += '/';
    out += name;
    return out;
}

bool plain_folder_name(std::string_view name) {
    return safe_component(name) && name != "." &&
           name.find_first_of("/\\") == std::string_view::npos;
}

std::optional<PcPaths> pc_paths(std::string_view backup_folder, std::string_view card_path,
                                bool folder_entry) {
    auto rest = relative_part(card_path);
    if (!rest) return std::nullopt;
    std::string relative;
    relative.reserve(rest->size());
    size_t start = 0;
    // The loop runs up to i == size so that the last component is checked too; "a//b" or a
    // trailing separator yields an empty component and is refused.
    for (size_t i = 0; i <= rest->size(); ++i) {
        if (i < rest->size() && !is_separator((*rest)[i])) continue;
        std::string_view component = rest->substr(start, i - start);
        if (!safe_component(component)) return std::nullopt;
        if (!relative.empty()) relative += '/';
        relative += component;
        start = i + 1;
    }
    PcPaths out;
    out.path = join_path(backup_folder, relative);
    // For backup folder "D/B" and card path "/X/Y.TXT", path is "D/B/X/Y.TXT" and a file's folder
    // is "D/B/X".
    out.folder = folder_entry ? out.path : out.path.substr(0, out.path.rfind('/'));
    return out;
}

}  // namespace tx::backup
