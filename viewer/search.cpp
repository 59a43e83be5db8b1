// SPDX-License-Identifier: MIT
#include "viewer/search.h"

#include <algorithm>
#include <cstring>

#include "common/read_only_file.h"

namespace tx::viewer {

namespace {

// The hit's line, cut to kContextBefore bytes before and kContextAfter after it, never inside
// a UTF-8 sequence.
void fill_context(SearchHit& hit, std::string_view buffer, size_t at, size_t length,
                  common::Encoding encoding) {
    // Starts at most kContextBefore bytes back, then just after the last LF in that stretch, so
    // the context stays on the hit's line.
    size_t from = at - std::min(at, kContextBefore);
    size_t line_start = buffer.substr(from, at - from).rfind('\n');
    if (line_start != std::string_view::npos) from += line_start + 1;
    // Ends at most kContextAfter bytes past the hit, or earlier at the first CR or LF.
    size_t to = std::min(buffer.size(), at + length + kContextAfter);
    size_t line_end = buffer.substr(at + length, to - at - length).find_first_of("\r\n");
    if (line_end != std::string_view::npos) to = at + length + line_end;
    if (encoding == common::Encoding::utf8) {
        // Both ends move inward off continuation bytes, never past the hit itself, so no UTF-8
        // sequence is cut.
        while (from < at && common::is_utf8_continuation(buffer[from]))
            ++from;
        while (to > at + length && to < buffer.size() && common::is_utf8_continuation(buffer[to]))
            --to;
    }
    hit.context = common::decode_text(buffer.substr(from, to - from), encoding);
    // Start and length are lengths of decoded text, so they count characters of `context`, not
    // bytes.
    hit.context_start = common::decode_text(buffer.substr(from, at - from), encoding).size();
    hit.context_length = common::decode_text(buffer.substr(at, length), encoding).size();
}

size_t count_line_ends(std::string_view bytes) {
    size_t count = 0;
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    while ((p = static_cast<const char*>(memchr(p, '\n', static_cast<size_t>(end - p))))) {
        ++count;
        ++p;
    }
    return count;
}

// Walks a file chunk by chunk. Each round searches the tail kept from the last round and a new
// chunk; a hit is reported only once its context after it is in the buffer (or the file has
// ended), and the tail keeps the context before the next one.
class ChunkSearch {
  public:
    ChunkSearch(common::ReadOnlyFile& file, const std::string& pattern, common::Encoding encoding,
                int entry)
        : file_(file), pattern_(pattern), encoding_(encoding), entry_(entry) {}

    // False when `found` or `stopped` ended the search.
    bool run(const std::function<bool(SearchHit&&)>& found, const StopCheck& stopped) {
        for (;;) {
            if (stopped && stopped()) return false;
            const size_t kept = buffer_.size();
            buffer_.resize(kept + kSearchChunk);
            size_t got = file_.read_into(next_read_, buffer_.data() + kept, kSearchChunk);
            buffer_.resize(kept + got);
            next_read_ += got;
            // Fewer bytes than asked, at the file's end or on a read error, make this the last
            // round.
            bool end = got < kSearchChunk;
            if (!search_round(end, found)) return false;
            if (end) return true;
        }
    }

  private:
    bool search_round(bool end, const std::function<bool(SearchHit&&)>& found) {
        // Hit indexes found in folded_ are used in buffer_ as they are, so folding has to keep
        // every byte in place.
        folded_.assign(buffer_);
        common::fold_case(folded_, encoding_);
        const size_t m = pattern_.size();
        size_t reportable = buffer_.size();
        // Until the file ends, a hit starting in the last m - 1 + kContextAfter bytes waits for
        // the next round, when it is whole and has its context after; a 5-byte pattern holds back
        // 104 bytes.
        if (!end) reportable -= std::min(buffer_.size(), m - 1 + kContextAfter);
        // The tail is searched again, but only from where the last round stopped, so no hit is
        // reported twice.
        size_t pos = scan_from_ - buffer_start_;
        while (pos < folded_.size()) {
            const void* at = memmem(folded_.data() + pos, folded_.size() - pos, pattern_.data(), m);
            if (!at) break;
            size_t hit = static_cast<const char*>(at) - folded_.data();
            if (hit >= reportable) break;
            if (!found(make_hit(hit))) return false;
            // Searching on after the hit skips overlapping matches: in "aaaa" the pattern "aa"
            // hits at 0 and 2 only.
            pos = hit + m;
        }
        // The later of the two: after the last hit when it ended beyond the held-back boundary,
        // otherwise the boundary.
        scan_from_ = buffer_start_ + std::max(pos, reportable);
        keep_tail(scan_from_ - buffer_start_);
        return true;
    }

    SearchHit make_hit(size_t at) {
        std::string_view buffer(buffer_);
        // Line ends are counted only between counted_to_ and the hit, so across hits and rounds
        // each byte is counted once; this needs hits in rising order.
        lines_ += count_line_ends(
            buffer.substr(counted_to_ - buffer_start_, buffer_start_ + at - counted_to_));
        counted_to_ = buffer_start_ + at;
        SearchHit hit;
        hit.entry = entry_;
        hit.offset = buffer_start_ + at;
        hit.length = pattern_.size();
        hit.line = static_cast<int64_t>(lines_) + 1;
        fill_context(hit, buffer, at, pattern_.size(), encoding_);
        return hit;
    }

    // Drops what no later hit needs: all but the context before the next hit's earliest start.
    void keep_tail(size_t scan_index) {
        // Keeps kContextBefore bytes before the next scan start, which a later hit's context may
        // reach back into.
        size_t keep_from = scan_index - std::min(scan_index, kContextBefore);
        keep_from = std::min(keep_from, buffer_.size());
        uint64_t new_start = buffer_start_ + keep_from;
        // Line ends in the part about to be dropped are counted first, so the count survives the
        // erase.
        if (counted_to_ < new_start) {
            lines_ += count_line_ends(std::string_view(buffer_).substr(counted_to_ - buffer_start_,
                                                                       new_start - counted_to_));
            counted_to_ = new_start;
        }
        buffer_.erase(0, keep_from);
        buffer_start_ = new_start;
    }

    common::ReadOnlyFile& file_;
    const std::string& pattern_;
    common::Encoding encoding_;
    int entry_;
    uint64_t next_read_ = 0;     // file offset of the next chunk
    std::string buffer_;         // the tail kept from the last round, then the new chunk
    std::string folded_;         // the buffer in lower case
    uint64_t buffer_start_ = 0;  // file offset of buffer_[0]
    uint64_t scan_from_ = 0;     // the next hit starts here or later
    uint64_t counted_to_ = 0;    // line ends before this offset are counted
    uint64_t lines_ = 0;
};

}  // namespace

const std::string* SearchPattern::bytes_for(common::Encoding encoding) const {
    // An empty pattern gives null, so it finds nothing in any content.
    if (encoding == common::Encoding::utf8) return utf8.empty() ? nullptr : &utf8;
    return cp1250 && !cp1250->empty() ? &*cp1250 : nullptr;
}

SearchPattern make_pattern(const QString& text) {
    SearchPattern pattern;
    pattern.text = text;
    QByteArray utf8 = text.toUtf8();
    pattern.utf8.assign(utf8.constData(), static_cast<size_t>(utf8.size()));
    // The pattern is folded the same way as the file bytes, so a case-blind match is a plain byte
    // match.
    common::fold_case(pattern.utf8, common::Encoding::utf8);
    pattern.cp1250 = common::encode_cp1250(text);
    if (pattern.cp1250) common::fold_case(*pattern.cp1250, common::Encoding::cp1250);
    return pattern;
}

QString search_file(const std::string& path, int entry, const SearchPattern& pattern,
                    const std::function<bool(SearchHit&&)>& found, const StopCheck& stopped) {
    common::ReadOnlyFile file(path);
    std::string sample = file.read(0, common::kSampleSize);
    if (!file.error().isEmpty()) return file.error();
    // Detected per file from a sample of common::kSampleSize bytes, as probe_file does, so hit
    // offsets fit the pages the viewer shows.
    common::Encoding encoding = common::detect_encoding(sample, sample.size() >= file.size());
    const std::string* bytes = pattern.bytes_for(encoding);
    // No bytes for this encoding, e.g. a letter with no CP1250 byte in a CP1250 file, means no
    // content can match; that is not an error.
    if (!bytes) return {};
    ChunkSearch search(file, *bytes, encoding, entry);
    search.run(found, stopped);
    return file.error();
}

SearchOutcome search_backup(const BackupTree& tree, const SearchPattern& pattern,
                            const std::function<void(int, std::vector<SearchHit>&&)>& report,
                            const StopCheck& stopped, int max_hits) {
    SearchOutcome outcome;
    auto room = [&](const std::vector<SearchHit>& hits) {
        // False once a content hit brings the total to the limit, which stops that file: with 4998
        // hits so far and a name hit, the first content hit makes 5000.
        return outcome.hits + static_cast<int>(hits.size()) < max_hits;
    };
    for (int entry : tree.files) {
        std::vector<SearchHit> hits;
        QString name = common::decode_name(tree.relative_path(entry));
        // The path is matched with Qt's case-blind comparison on decoded text, not with the folded
        // bytes.
        qsizetype at = name.indexOf(pattern.text, 0, Qt::CaseInsensitive);
        if (at >= 0) {
            SearchHit hit;
            hit.entry = entry;
            hit.in_name = true;
            hit.context = name;
            hit.context_start = at;
            hit.context_length = pattern.text.size();
            hits.push_back(std::move(hit));
        }
        QString error = search_file(
            tree.path_of(entry), entry, pattern,
            [&](SearchHit&& hit) {
                hits.push_back(std::move(hit));
                return room(hits);
            },
            stopped);
        // A file that failed still counts as searched, with the hits found before its error.
        if (!error.isEmpty()) ++outcome.unreadable;
        ++outcome.files_searched;
        outcome.hits += static_cast<int>(hits.size());
        report(outcome.files_searched, std::move(hits));
        if (outcome.hits >= max_hits) {
            outcome.truncated = true;
            break;
        }
        if (stopped && stopped()) {
            outcome.stopped = true;
            break;
        }
    }
    return outcome;
}

}  // namespace tx::viewer
