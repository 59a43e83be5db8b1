// SPDX-License-Identifier: MIT
#pragma once
// Where the card's folders and files land on the PC. Card paths come from the device with "/"
// or "\" (or a drive, "A:\"); on the PC every separator is "/". Nothing the device names may
// lead out of the folder it belongs in.

#include <optional>
#include <string>
#include <string_view>

namespace tx::backup {

// `folder` + "/" + `name`, without doubling a "/" that `folder` already ends with.
std::string join_path(std::string_view folder, std::string_view name);

// A device folder or backup folder name from the card: one plain folder name, so that the
// device folder and the backup folder stay where the data folder's layout puts them. Refused:
// an empty name, "." and "..", a separator, a ":" (a drive) and a NUL.
bool plain_folder_name(std::string_view name);

struct PcPaths {
    std::string path;    // the backup folder, "/", the card path made relative
    std::string folder;  // a folder's own path; for a file, its path up to the last "/"
};

// The PC paths of a card entry, or nothing for a malformed card path: one that does not begin
// with "/", "\" or a drive ("A:/"), or whose rest would leave the backup folder (an empty
// component, "..", a ":", a NUL).
std::optional<PcPaths> pc_paths(std::string_view backup_folder, std::string_view card_path,
                                bool folder_entry);

}  // namespace tx::backup
