// SPDX-License-Identifier: MIT
#include "viewer/file_pages.h"

#include <algorithm>

#include "common/read_only_file.h"
#include "viewer/hex_dump.h"

namespace tx::viewer {

namespace {

// Where a text page whose nominal start is `nominal` begins: after the last line end in the
// kLineEndReach bytes before it; without one, not inside a UTF-8 sequence nor between CR and LF.
uint64_t text_page_start(common::ReadOnlyFile& file, const FileInfo& info, uint64_t nominal) {
    if (nominal == 0) return 0;
    // At most kLineEndReach bytes back: for nominal 262144 the window is bytes 258048 to 262143.
    uint64_t from = nominal - std::min(nominal, kLineEndReach);
    std::string before = file.read(from, nominal - from);
    size_t line_end = before.find_last_of('\n');
    // Starting just after the LF leaves that whole line, CR included, on the previous page.
    if (line_end != std::string::npos) return from + line_end + 1;
    std::string after = file.read(nominal, 4);
    size_t skip = 0;
    if (info.encoding == common::Encoding::utf8) {
        // Passing up to three continuation bytes makes the page open on a sequence's first byte,
        // so the previous page, which ends here, keeps the whole sequence.
        while (skip < 3 && skip < after.size() && common::is_utf8_continuation(after[skip]))
            ++skip;
    }
    // A CR just before nominal and an LF at it form one line end; starting after the LF keeps the
    // pair together.
    if (skip == 0 && !before.empty() && before.back() == '\r' && !after.empty() &&
        after[0] == '\n') {
        skip = 1;
    }
    return nominal + skip;
}

uint64_t page_size(const FileInfo& file) {
    return file.encoding == common::Encoding::binary ? kHexPageSize : kTextPageSize;
}

uint64_t page_start(common::ReadOnlyFile& file, const FileInfo& info, int index) {
    // Binary pages start exactly on multiples of 64 KiB, keeping dump lines aligned to 16 bytes.
    uint64_t nominal = static_cast<uint64_t>(index) * page_size(info);
    return info.encoding == common::Encoding::binary ? nominal
                                                     : text_page_start(file, info, nominal);
}

// Where the character that holds the byte at `index` begins: a UTF-8 sequence at its first byte,
// the byte-order mark (which the text leaves out) at the page's start. Cut anywhere else, a
// sequence would decode to more characters than it shows as.
size_t character_start(std::string_view bytes, size_t index, common::Encoding encoding) {
    if (encoding != common::Encoding::utf8) return index;
    if (index < 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") return 0;
    // Walks back over at most three continuation bytes; index 0 and an index at the end of the
    // bytes are left as they are.
    for (int back = 0; back < 3 && index > 0 && index < bytes.size() &&
                       common::is_utf8_continuation(bytes[index]);
         ++back)
        --index;
    return index;
}

Page read_page_from(common::ReadOnlyFile& file, const FileInfo& info, int index) {
    Page page;
    page.count = page_count(info);
    // page_count is at least 1, so the clamp range is never empty; an index out of range gives the
    // first or last page.
    page.index = std::clamp(index, 0, page.count - 1);
    // Both bounds come from page_start, so the end of page n is the start of page n+1 and
    // neighbours neither overlap nor leave a gap.
    page.begin = page_start(file, info, page.index);
    page.end = page.index + 1 < page.count ? page_start(file, info, page.index + 1) : info.size;
    page.end = std::max(page.end, page.begin);
    page.bytes = file.read(page.begin, page.end - page.begin);
    // A short read narrows the page to the bytes actually got, so offsets between begin and end
    // index `bytes`.
    page.end = page.begin + page.bytes.size();
    page.error = file.error();
    page.text = info.encoding == common::Encoding::binary
                    ? hex_dump(page.bytes, page.begin, info.size)
                    : common::decode_text(page.bytes, info.encoding);
    return page;
}

Page unreadable_page(const common::ReadOnlyFile& file) {
    Page page;
    page.error = file.error();
    return page;
}

}  // namespace

FileInfo probe_file(const std::string& path) {
    FileInfo info;
    info.path = path;
    common::ReadOnlyFile file(path);
    if (!file.error().isEmpty()) {
        info.error = file.error();
        return info;
    }
    info.size = file.size();
    std::string sample = file.read(0, common::kSampleSize);
    info.error = file.error();
    info.encoding = common::detect_encoding(sample, sample.size() >= info.size);
    return info;
}

int page_count(const FileInfo& file) {
    // Rounds up: a 300 KiB text file has two pages; an empty file has 0, raised to 1 so one empty
    // page is shown.
    uint64_t pages = (file.size + page_size(file) - 1) / page_size(file);
    return static_cast<int>(std::clamp<uint64_t>(pages, 1, INT32_MAX));
}

Page read_page(const FileInfo& info, int index) {
    common::ReadOnlyFile file(info.path);
    if (!file.error().isEmpty()) return unreadable_page(file);
    return read_page_from(file, info, index);
}

Page read_page_at(const FileInfo& info, uint64_t offset) {
    common::ReadOnlyFile file(info.path);
    if (!file.error().isEmpty()) return unreadable_page(file);
    int index = static_cast<int>(std::min<uint64_t>(offset / page_size(info), INT32_MAX - 1));
    // A text page may begin up to kLineEndReach bytes before its nominal start, so an offset there
    // moves on: offset 262000 goes to page 1 when that page starts at 261500.
    if (index + 1 < page_count(info) && offset >= page_start(file, info, index + 1)) ++index;
    return read_page_from(file, info, index);
}

qsizetype text_position(const FileInfo& file, const Page& page, uint64_t offset) {
    uint64_t index = std::clamp(offset, page.begin, page.end) - page.begin;
    if (file.encoding == common::Encoding::binary) return hex_dump_position(index, file.size);
    const std::string_view bytes(page.bytes);
    const size_t start = character_start(bytes, static_cast<size_t>(index), file.encoding);
    // The position is the length of the decoded text before the character holding the byte, so a
    // byte inside a UTF-8 sequence maps to where its character begins.
    return common::decode_text(bytes.substr(0, start), file.encoding).size();
}

std::pair<qsizetype, qsizetype> text_range(const FileInfo& file, const Page& page, uint64_t offset,
                                           uint64_t length) {
    qsizetype from = text_position(file, page, offset);
    if (length == 0) return {from, from};
    if (file.encoding == common::Encoding::binary) {
        // A dump range ends two past the last byte's cell start, just after its digits, so a byte
        // in column 15 does not run on to the next line's offset.
        return {from, text_position(file, page, offset + length - 1) + 2};
    }
    return {from, text_position(file, page, offset + length)};
}

QString read_whole_file(const std::string& path, size_t limit, std::string& bytes) {
    common::ReadOnlyFile file(path);
    if (!file.error().isEmpty()) return file.error();
    if (file.size() > limit) return QStringLiteral("Plik jest za duży");
    bytes = file.read(0, file.size());
    return file.error();
}

}  // namespace tx::viewer
