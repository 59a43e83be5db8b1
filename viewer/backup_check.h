// SPDX-License-Identifier: MIT
#pragma once
// "Sprawdź kopię" without widgets: the Driver's check of a backup folder against the
// BACKUP_FOLDER.sha256 beside it (TxVerifyBackup of libtavrinex.so), its result in the viewer's
// words, and the tree of the opened folder with the files the manifest names but the disk lacks
// added, so that the window can mark every file where it would stand.

#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tavrinex/tavrinex.h"
#include "viewer/backup_tree.h"

namespace tx::viewer {

// What the check found about one file (or manifest line).
struct CheckedFile {
    int kind = TAVRINEX_VERIFY_MATCHES;  // TAVRINEX_VERIFY_MATCHES .. _REFUSED_LINE
    std::string path;                    // below the backup folder ("" for a bad line)
    std::string manifest_path;           // as the manifest names it, the folder's name first
    uint32_t line = 0;                   // the manifest line, 0 for a file no line names
    int error = 0;                       // errno of an unreadable file
};

struct CheckReport {
    std::string folder;
    int outcome = TAVRINEX_VERIFY_FAILED;
    int error = 0;
    uint32_t matching = 0, changed = 0, missing = 0, not_listed = 0, unreadable = 0, bad_lines = 0;
    uint64_t bytes_checked = 0;
    std::string manifest;
    std::vector<CheckedFile> files;  // every item, in the Driver's order
};

// The progress scale the worker reports on.
inline constexpr int kCheckProgressMax = 1000;

// Runs the check of `folder` (on the calling thread). `progress` gets 0..kCheckProgressMax;
// `stopped` is asked as the bytes are read and ends the check early when it answers true.
CheckReport check_backup(const std::string& folder, const std::function<void(int)>& progress = {},
                         const std::function<bool()>& stopped = {});

// The result in one or two sentences, and whether it is good news.
QString check_summary(const CheckReport& report);
bool check_passed(const CheckReport& report);
// What the check says of one item ("ZMIENIONY", "BRAK NA DYSKU"...).
QString check_state(const CheckedFile& file);

// A copy of `tree` with an entry for every file (and folder on its way) that the report finds
// missing, flagged `missing`, and `marks` (one per entry of the copy, TAVRINEX_VERIFY_* or -1)
// for every entry the report names. Entries of `tree` keep their indexes; the added ones are
// not among its files.
std::shared_ptr<BackupTree> marked_tree(const BackupTree& tree, const CheckReport& report,
                                        std::vector<int>& marks);

}  // namespace tx::viewer
