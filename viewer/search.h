// SPDX-License-Identifier: MIT
#pragma once
// A search across a whole backup for a text (a receipt number, a date, an amount): in the
// files' paths and contents, letter case ignored, each file read in 1 MiB chunks in the
// encoding its first bytes show, so that hit offsets are the file's own byte offsets.

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/text_codec.h"
#include "viewer/backup_tree.h"

namespace tx::viewer {

inline constexpr size_t kSearchChunk = 1024 * 1024;
inline constexpr int kMaxHits = 5000;
// Bytes of a hit's line shown before and after it.
inline constexpr size_t kContextBefore = 60, kContextAfter = 100;

struct SearchPattern {
    QString text;
    std::string utf8;                   // folded
    std::optional<std::string> cp1250;  // folded; none when a character has no CP1250 byte

    // The folded bytes to look for in a file of this encoding; null when there are none.
    const std::string* bytes_for(common::Encoding encoding) const;
};

SearchPattern make_pattern(const QString& text);

struct SearchHit {
    int entry = -1;        // the file, an index into BackupTree::entries
    bool in_name = false;  // the file's path matched, not its content
    uint64_t offset = 0;   // the hit's first byte in the file
    uint64_t length = 0;   // bytes
    int64_t line = 0;      // from 1
    QString context;       // the hit's line (or the path for a hit in the name)
    qsizetype context_start = 0, context_length = 0;  // the hit within `context`
};

// Asked between chunks and files: true ends the search early.
using StopCheck = std::function<bool()>;

// Hits of the pattern in one file's content, in order; `found` returns false to stop. Returns
// an error text when the file could not be read (hits before the error are reported).
QString search_file(const std::string& path, int entry, const SearchPattern& pattern,
                    const std::function<bool(SearchHit&&)>& found, const StopCheck& stopped = {});

struct SearchOutcome {
    int files_searched = 0;
    int hits = 0;
    int unreadable = 0;
    bool truncated = false;  // stopped at kMaxHits
    bool stopped = false;    // `stopped` ended it
};

// Every file of the tree, in tree order: first its path, then its content. After each file
// `report` gets the number of files searched so far and that file's hits.
SearchOutcome search_backup(const BackupTree& tree, const SearchPattern& pattern,
                            const std::function<void(int, std::vector<SearchHit>&&)>& report,
                            const StopCheck& stopped = {}, int max_hits = kMaxHits);

}  // namespace tx::viewer
