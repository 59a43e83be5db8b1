// SPDX-License-Identifier: MIT
#pragma once
// A card file shown a page at a time, so that a file of hundreds of MB costs no more than a
// small one. Text pages hold 256 KiB and begin after a line end where one lies in the 4 KiB
// before their nominal start; hexadecimal pages hold 64 KiB. Every read opens the file
// read-only, refuses anything but a regular file (a FIFO would block), and closes it again.

#include <QString>
#include <cstdint>
#include <string>
#include <utility>

#include "common/text_codec.h"

namespace tx::viewer {

inline constexpr uint64_t kTextPageSize = 256 * 1024;
inline constexpr uint64_t kHexPageSize = 64 * 1024;
inline constexpr uint64_t kLineEndReach = 4 * 1024;

struct FileInfo {
    std::string path;
    uint64_t size = 0;
    common::Encoding encoding =
        common::Encoding::utf8;  // decided by the first common::kSampleSize bytes
    QString error;               // empty when the file could be read
};

struct Page {
    int index = 0;
    int count = 1;
    uint64_t begin = 0, end = 0;  // the file's bytes [begin, end) are shown
    std::string bytes;
    QString text;  // decoded text or hexadecimal dump
    QString error;
};

FileInfo probe_file(const std::string& path);

int page_count(const FileInfo& file);

// The page `index` (limited to the pages there are).
Page read_page(const FileInfo& file, int index);

// The page that shows the byte at `offset`.
Page read_page_at(const FileInfo& file, uint64_t offset);

// Where the byte at `offset` of the file (shown on `page`) starts in the page's text.
qsizetype text_position(const FileInfo& file, const Page& page, uint64_t offset);

// The part of the page's text that shows the file's bytes [offset, offset + length): in a
// hexadecimal dump from the first byte's digits to the last byte's.
std::pair<qsizetype, qsizetype> text_range(const FileInfo& file, const Page& page, uint64_t offset,
                                           uint64_t length);

// Reads a whole regular file of at most `limit` bytes; returns an error text, empty on success.
QString read_whole_file(const std::string& path, size_t limit, std::string& bytes);

}  // namespace tx::viewer
