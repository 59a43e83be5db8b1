// SPDX-License-Identifier: MIT
// A card file of any bytes as the viewer shows it: its encoding, its pages as text or as a
// hexadecimal dump with the positions of its bytes, a search for a part of it, and a card name
// made of the same bytes.

#include <QString>
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/text_codec.h"
#include "fuzz/fuzz_support.h"
#include "viewer/file_pages.h"
#include "viewer/hex_dump.h"
#include "viewer/search.h"

namespace {

using namespace tx;
using fuzz::require;

// Reads at most the first three pages, and on each one checks sampled byte offsets against the
// page's text. Each offset maps to a place in the text and a range up to the page end.
void show_pages(const viewer::FileInfo& info) {
    const int count = viewer::page_count(info);
    require(count >= 1, "at least one page");
    for (int index = 0; index < std::min(count, 3); ++index) {
        viewer::Page page = viewer::read_page(info, index);
        require(page.error.isEmpty(), "a page of a readable file");
        require(page.begin <= page.end && page.end <= info.size, "a page within the file");
        require(page.bytes.size() == page.end - page.begin, "the page's bytes");
        // Each step is one plus a third of what is left, so a page spanning 0..9 is sampled at
        // offsets 0, 4, 6 and 8.
        for (uint64_t offset = page.begin; offset < page.end;
             offset += 1 + (page.end - offset) / 3) {
            const qsizetype at = viewer::text_position(info, page, offset);
            require(at >= 0 && at <= page.text.size(), "a byte's place within the text");
            auto [from, to] = viewer::text_range(info, page, offset, page.end - offset);
            require(from >= 0 && from <= to && to <= page.text.size(), "a range within the text");
        }
    }
}

// The pattern is the first `cut` bytes of the file, at most 15 of them.
void search_in(const std::string& path, std::string_view bytes, size_t cut) {
    // Passing min(cut, size) as the length keeps fromUtf8 within the bytes when the file is
    // shorter than `cut`.
    const QString text =
        QString::fromUtf8(bytes.substr(0, cut).data(), qsizetype(std::min(cut, bytes.size())));
    // A pattern of only blanks is not searched.
    if (text.trimmed().isEmpty()) return;
    viewer::SearchPattern pattern = viewer::make_pattern(text);
    int hits = 0;
    QString error = viewer::search_file(path, 0, pattern, [&](viewer::SearchHit&& hit) {
        require(hit.offset + hit.length <= bytes.size(), "a hit within the file");
        require(hit.line >= 1, "a hit on a line");
        require(
            hit.context_start >= 0 && hit.context_start + hit.context_length <= hit.context.size(),
            "the hit within its context");
        // Counts the hits and answers false from the hundredth hit on.
        return ++hits < 100;
    });
    require(error.isEmpty(), "a readable file searched");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in({data, size});
    // The search reads a file in chunks of 1 MiB: done for half the inputs only, it would
    // otherwise take most of the time.
    const uint8_t search = in.byte();
    const std::string_view bytes = fuzz::as_text(in.rest());
    // One scratch file is rewritten for every input.
    static const std::string path = fuzz::scratch_path("card.txt");
    fuzz::write_scratch(path, in.rest());
    viewer::FileInfo info = viewer::probe_file(path);
    // The probed size must equal the bytes after the control byte, not the whole input.
    require(info.error.isEmpty() && info.size == bytes.size(), "the file probed");
    show_pages(info);
    if (search & 0x80) search_in(path, bytes, search % 16);
    for (auto encoding :
         {common::Encoding::utf8, common::Encoding::cp1250, common::Encoding::binary}) {
        (void)common::decode_text(bytes, encoding);
        std::string folded(bytes);
        common::fold_case(folded, encoding);
        require(folded.size() == bytes.size(), "folding keeps the length");
    }
    if (common::is_valid_utf8(bytes))
        require(common::is_valid_utf8(bytes, true), "whole is valid cut");
    (void)common::detect_encoding(bytes, false);
    // Every character of the name must be printable or a tab.
    const QString name = common::decode_name(bytes);
    for (QChar c : name)
        require(c.unicode() >= 0x20 || c == u'\t', "a name on one line");
    // Only a round trip that encodes at all is checked.
    if (auto back = common::encode_cp1250(common::decode_cp1250(bytes)))
        require(back->size() == bytes.size(), "CP1250 letters back to as many bytes");
    const QString dump = viewer::hex_dump(bytes, 0, bytes.size());
    // Samples a quarter of the bytes: 10 bytes check positions 0, 3, 6 and 9. Each must leave room
    // for its two hex digits in the dump.
    for (size_t i = 0; i < bytes.size(); i += 1 + bytes.size() / 4)
        require(viewer::hex_dump_position(i, bytes.size()) + 2 <= dump.size(),
                "a byte in the dump");
    return 0;
}
