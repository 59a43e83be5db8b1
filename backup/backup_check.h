// SPDX-License-Identifier: MIT
#pragma once
// The check of a backup folder against BACKUP_FOLDER.sha256 beside it (manifest.h): which files
// match their line, which changed, which are missing, which stand in the folder without a line,
// and which lines cannot be taken. It changes nothing: every file is opened read-only, no link
// below the device folder is followed and only regular files are read. It uses no Driver state.

#include <cstdint>
#include <functional>
#include <string>

#include "backup/manifest.h"

namespace tx::backup {

enum class CheckState {
    matches,       // the content is what its line says
    changed,       // the content differs from its line
    missing,       // a line names a file that is not in the folder
    not_listed,    // a file (or a link, device, pipe, socket) in the folder that no line names
    unreadable,    // a line's file could not be read (`error`; 0: not a regular file), or a
                   // folder could not be listed
    bad_line,      // a malformed line, or one that repeats a path
    refused_line,  // a line whose path would leave the backup folder or is not a plain path
};

struct CheckItem {
    CheckState state = CheckState::matches;
    std::string path;                              // relative to the device folder with "/"
    uint32_t line = 0;                             // the manifest line, 0 for a file no line names
    int error = 0;                                 // errno of an unreadable file or folder
    LineProblem problem = LineProblem::malformed;  // of a bad or refused line
};

enum class CheckOutcome {
    ok,           // every line's file matches and nothing else stands in the folder
    differs,      // something other than a match was reported
    no_manifest,  // no BACKUP_FOLDER.sha256: a backup made before checksums were written
    withdrawn,    // no BACKUP_FOLDER.sha256: a run withdrew it and ended before writing anew
    too_deep,     // folders nested deeper than kMaxCheckDepth: not checked
    failed,       // the folder or the manifest could not be read (`error`), or is not one
    busy,         // a backup run held the device folder at the start or at the end of the
                  // check, or replaced the manifest during it
    cancelled,    // the progress callback asked to stop
};

struct CheckSummary {
    CheckOutcome outcome = CheckOutcome::failed;
    int error = 0;
    uint32_t matching = 0, changed = 0, missing = 0, not_listed = 0, unreadable = 0,
             bad_lines = 0;  // bad and refused lines
    uint64_t bytes_checked = 0;
    std::string manifest;  // the manifest's path
};

struct CheckCallbacks {
    // Every item, bad lines first (in line order), then files by path (byte order).
    std::function<void(const CheckItem&)> item;
    // Bytes hashed so far of the total to hash, after each MiB and each file; false stops.
    std::function<bool(uint64_t done, uint64_t total)> progress;
};

// How deep the folders of a backup folder may nest: a card's copy is a few levels deep.
inline constexpr size_t kMaxCheckDepth = 64;

// How far a check reads: `full` hashes every file; `quick` reads no file and takes one written
// to after the manifest (both its modification and its inode change time later than the
// manifest's modification time) as changed, every other present regular file as matching.
enum class CheckDepth { full, quick };

CheckSummary check_backup_folder(const std::string& backup_folder,
                                 const CheckCallbacks& callbacks = {},
                                 CheckDepth depth = CheckDepth::full);

}  // namespace tx::backup
