// SPDX-License-Identifier: MIT
// Text access: the card through the "Le" commands in the escape envelope. Every answer's
// payload begins with a three-character echo of the command that it answers.

#include <optional>
#include <string>
#include <string_view>

#include "backup/entry_date.h"
#include "backup/sd_card.h"
#include "backup/text_envelope.h"
#include "driver/crc16.h"
#include "driver/errors.h"
#include "driver/validate.h"
#include "platform/deadline.h"

namespace tx::backup {

namespace {

constexpr size_t kEchoLength = 3;

// Reads a payload from its echo on; every reader records nothing, the caller records 23.
class Payload {
  public:
    explicit Payload(std::string_view text) : text_(text) {}

    bool echo_is(std::string_view echo) const { return text_.substr(0, kEchoLength) == echo; }
    void skip_echo() { at_ = kEchoLength; }
    bool at_end() const { return at_ >= text_.size(); }

    // The text up to the next LF, which is taken too; nothing when there is no LF.
    std::optional<std::string_view> line() {
        size_t lf = text_.find('\n', at_);
        if (at_end() || lf == std::string_view::npos) return std::nullopt;
        std::string_view out = text_.substr(at_, lf - at_);
        at_ = lf + 1;
        return out;
    }
    std::optional<char> next() {
        if (at_end()) return std::nullopt;
        return text_[at_++];
    }

  private:
    std::string_view text_;
    size_t at_ = 0;
};

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Replaces a NAK by the backup's own extended value for the refused command.
void refused_as(Driver& d, uint32_t extended) {
    if (d.error.number != err::kNakAnswer) return;
    clear_error(d);
    record_extended(d, extended);
}

// ---- the card's state ----

enum class CardState { usable, unusable, ask_again };

std::optional<CardState> card_state(const std::string& payload) {
    // "LeS", one digit 0 to 2, LF, two digits, LF.
    if (payload.size() < 8 || payload.compare(0, kEchoLength, "LeS") != 0 || payload[3] < '0' ||
        payload[3] > '2' || payload[4] != '\n' || !is_digit(payload[5]) || !is_digit(payload[6]) ||
        payload[7] != '\n')
        return std::nullopt;
    int state = (payload[5] - '0') * 10 + (payload[6] - '0');
    switch (state) {
        case 1:
        case 2:
        case 4:
            return CardState::unusable;
        case 0:
        case 3:
        case 6:
            return CardState::ask_again;
        default:
            return state >= 8 && state <= 15 ? CardState::ask_again : CardState::usable;
    }
}

void text_check_card(Driver& d) {
    std::string payload;
    const auto busy_until = platform::Deadline::after(card_busy_limit());
    // A busy card is asked again after a pause, for as long as the limit allows.
    while (text_exchange(d, "LeS", payload)) {
        auto state = card_state(payload);
        if (!state) return record(d, err::kBadAnswer);
        if (*state == CardState::unusable) return record_extended(d, ext::kCardUnusable);
        if (*state == CardState::usable) return;
        if (busy_until.expired()) return record_extended(d, ext::kCardBusy);
        pause_between_busy_polls(busy_until);
    }
}

// ---- the names ----

void text_read_names(Driver& d, CardNames& names) {
    std::string payload;
    if (!text_exchange(d, "LeI", payload)) return refused_as(d, ext::kTextNames);
    Payload p(payload);
    if (!p.echo_is("LeI")) return record(d, err::kBadAnswer);
    p.skip_echo();
    auto device = p.line();
    auto backup = p.line();
    auto state = p.next();
    if (!device || !backup || !state || (*state != 'C' && *state != 'O') || !p.at_end())
        return record(d, err::kBadAnswer);
    if (device->empty()) return record_extended(d, ext::kFreshCard);
    names = {std::string(*device), std::string(*backup)};
}

// ---- the listing ----

// "d" or "f", card path, size in hexadecimal, date, each up to LF.
std::optional<SdEntry> entry_of(Payload& p) {
    auto kind = p.next();
    if (!kind || (*kind != 'd' && *kind != 'f')) return std::nullopt;
    auto path = p.line();
    auto size_text = p.line();
    auto date = p.line();
    SdEntry entry;
    if (!path || !size_text || size_text->empty() || !date ||
        !validate::long_number(std::string(*size_text) + "H", entry.size))
        return std::nullopt;
    entry.folder = *kind == 'd';
    entry.card_path = std::string(*path);
    entry.time = entry_date_or_fallback(*date);
    return entry;
}

// The entries after "LeL", each but the last followed by an empty line.
bool parse_entries(Payload& p, EntryBatch& batch) {
    while (!p.at_end()) {
        if (batch.size() == kBatchMax) return false;
        auto entry = entry_of(p);
        if (!entry) return false;
        batch.push_back(std::move(*entry));
        if (!p.at_end() && p.next() != '\n') return false;
    }
    return true;
}

void text_list(Driver& d, bool first, EntryBatch& batch) {
    std::string payload;
    if (!text_exchange(d, first ? "LeLBT" : "LeLC", payload)) return refused_as(d, ext::kTextList);
    Payload p(payload);
    if (p.echo_is("LeN")) return;  // the listing has ended
    if (!p.echo_is("LeL")) return record(d, err::kBadAnswer);
    p.skip_echo();
    if (!parse_entries(p, batch)) {
        batch.clear();
        record(d, err::kBadAnswer);
    }
}

// ---- a file ----

uint32_t big_endian(std::string_view bytes) {
    uint32_t value = 0;
    for (char c : bytes)
        value = value << 8 | static_cast<uint8_t>(c);
    return value;
}

// "LeC", the block, LF, the block's CRC-16 (high byte first).
void take_block(Driver& d, std::string_view payload, FileBlock& block, uint32_t& checksum) {
    constexpr size_t kFraming = kEchoLength + 3;
    if (payload.size() < kFraming + 1 || payload.size() - kFraming > kBlockMax ||
        payload[payload.size() - 3] != '\n')
        return record(d, err::kBadAnswer);
    std::string_view bytes = payload.substr(kEchoLength, payload.size() - kFraming);
    std::copy(bytes.begin(), bytes.end(), block.bytes.begin());
    block.count = bytes.size();
    checksum = add_to_file_checksum(checksum, block.bytes.data(), block.count);
    uint16_t crc = crc16_arc({block.bytes.data(), block.count});
    if (crc != big_endian(payload.substr(payload.size() - 2))) {
        block.count = 0;
        record(d, err::kChecksum);
    }
}

void text_read_block(Driver& d, bool first, const std::string& card_path, FileBlock& block,
                     uint32_t& checksum) {
    std::string payload;
    bool ok = first ? text_exchange(d, "LeBRAW\n" + card_path, payload)
                    : text_exchange(d, "LeC", payload);
    if (!ok) return refused_as(d, first ? ext::kTextOpen : ext::kTextBlock);
    std::string_view p(payload);
    if (p.substr(0, kEchoLength) == "LeC") return take_block(d, p, block, checksum);
    // The end of the file carries the checksum of every byte sent, high byte first.
    if (p.substr(0, kEchoLength) != "LeE" || p.size() != kEchoLength + 4)
        return record(d, err::kBadAnswer);
    if (big_endian(p.substr(kEchoLength)) != checksum) record(d, err::kChecksum);
}

}  // namespace

const CardAccess kTextAccess{"text", text_check_card, text_read_names, text_list, text_read_block};

}  // namespace tx::backup
