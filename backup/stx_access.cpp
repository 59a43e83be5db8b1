// SPDX-License-Identifier: MIT
// STX access: the card through the MirloSTX requests "DIR", "DPR" and "DFR". The device
// reports the card's state as errors of these requests (236 with its code).

#include <algorithm>
#include <optional>
#include <string>

#include "backup/entry_date.h"
#include "backup/sd_card.h"
#include "driver/errors.h"
#include "platform/ascii.h"
#include "stx/exchange.h"

namespace tx::backup {

namespace {

constexpr uint32_t kFileOpenFailed = 4002;
constexpr uint32_t kFileReadFailed = 4003;

using stx::make_field;

std::optional<std::string> text_field(Driver& d, uint8_t tag) {
    auto field = stx::answer_field(d, tag);
    return field ? std::optional(field->text) : std::nullopt;
}

bool empty_answer(const Driver& d) {
    return d.stx.answer.data.text.empty();
}

void stx_check_card(Driver&) {}

void stx_read_names(Driver& d, CardNames& names) {
    if (!stx::exchange(d, "DIR")) return;
    auto device = text_field(d, 'A');
    auto backup = text_field(d, 'B');
    auto closed = stx::answer_number(d, 'C', 0, 1);
    if (!device || !backup || !closed) return record(d, err::kBadAnswer);
    if (device->empty() || backup->empty()) return record_extended(d, ext::kFreshCard);
    names = {std::move(*device), std::move(*backup)};
}

// "DPR" answers "F" with the date as YYMMDDhhmmss.
std::optional<std::time_t> short_date(const std::string& digits) {
    if (digits.size() != 12) return std::nullopt;
    return entry_date("20" + digits);
}

void stx_list(Driver& d, bool first, EntryBatch& batch) {
    if (!stx::exchange(d, "DPR", {make_field(first ? "1" : "0", 'D')})) return;
    if (empty_answer(d)) return;  // the listing has ended
    auto size = stx::answer_number(d, 'E', 0, UINT32_MAX);
    auto date = text_field(d, 'F');
    auto type = stx::answer_number(d, 'G', 0, 1);
    auto path = text_field(d, 'H');
    std::optional<std::time_t> time = date ? short_date(*date) : std::nullopt;
    if (!size || !time || !type || !path || path->empty()) return record(d, err::kBadAnswer);
    SdEntry entry;
    entry.folder = *type == 1;
    entry.card_path = std::move(*path);
    entry.size = *size;
    entry.time = *time;
    batch.push_back(std::move(entry));
}

// Two hexadecimal digits per byte, at least one byte, at most a block.
bool decode_block(std::string_view hex, FileBlock& block) {
    if (hex.empty() || hex.size() % 2 != 0 || hex.size() / 2 > block.bytes.size()) return false;
    for (size_t i = 0; i < hex.size(); i += 2) {
        int high = platform::hex_digit(hex[i]), low = platform::hex_digit(hex[i + 1]);
        if (high < 0 || low < 0) return false;
        block.bytes[i / 2] = static_cast<uint8_t>(high << 4 | low);
    }
    block.count = hex.size() / 2;
    return true;
}

// The shortest answer a block of what is left can come in: STX, FS, "I", its digits, check
// digits and ETX; no more than the shortest frame at the end of the file.
size_t least_block_answer(uint64_t left) {
    if (left == 0) return stx::kAnswerMin;
    return static_cast<size_t>(std::min<uint64_t>(left, kBlockMax) * 2 + stx::kAnswerMin + 1);
}

void stx_read_block(Driver& d, bool first, const std::string& card_path, FileBlock& block,
                    uint32_t&) {
    d.stx.next_answer_at_least = least_block_answer(block.left);
    bool ok = first ? stx::exchange(d, "DFR", {make_field("1", 'D'), make_field(card_path, 'H')})
                    : stx::exchange(d, "DFR", {make_field("0", 'D')});
    if (!ok) {
        if (d.error.number == err::kStxData &&
            (d.error.extended == kFileOpenFailed || d.error.extended == kFileReadFailed))
            d.result_path = card_path;
        return;
    }
    if (empty_answer(d)) return;  // the file has ended
    auto hex = stx::answer_field(d, 'I');
    if (!hex || !decode_block(hex->text, block)) {
        block.count = 0;
        record(d, err::kBadAnswer);
    }
}

}  // namespace

const CardAccess kStxAccess{"STX", stx_check_card, stx_read_names, stx_list, stx_read_block};

}  // namespace tx::backup
