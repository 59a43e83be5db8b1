// SPDX-License-Identifier: MIT
#pragma once
// The folders and files under an opened folder, scanned once with their names kept as raw
// bytes (a card may name its files in CP1250, or in anything). Links and other special files
// are not followed nor listed; only their number is kept.

#include <QString>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace tx::viewer {

struct TreeEntry {
    std::string name;  // raw bytes; the root's is the opened path
    int parent = -1;
    int row = 0;  // place among the parent's children
    bool folder = false;
    bool unreadable = false;  // a folder that could not be listed
    bool missing = false;     // not on the disk: added by a check for a file its manifest names
    uint64_t size = 0;
    int64_t modified = 0;       // seconds since the epoch
    std::vector<int> children;  // folders first, then files, each by name
};

struct BackupTree {
    std::vector<TreeEntry> entries;  // entries[0] is the opened folder itself
    std::vector<int> files;          // every file, in the order of the tree
    int folders = 0;                 // below the root
    int skipped = 0;                 // links, devices, pipes and sockets left out
    int unreadable = 0;              // folders that could not be listed
    QString error;                   // the opened folder itself could not be listed

    std::string path_of(int index) const;        // the full path
    std::string relative_path(int index) const;  // below the root, joined with "/"
};

// Scans `root`; stops early (with what it has) when `stop` is set.
BackupTree scan_backup(const std::string& root, const std::atomic<bool>* stop = nullptr);

}  // namespace tx::viewer
