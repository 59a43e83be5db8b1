// SPDX-License-Identifier: MIT
#include "backup/classic_access.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>

#include "backup/entry_date.h"
#include "backup/sd_card.h"
#include "device/identify.h"
#include "driver/errors.h"
#include "link/classic.h"
#include "platform/deadline.h"

namespace tx::backup {

namespace {

constexpr unsigned kBusyTries = 10;
constexpr uint8_t kReply104 = 215;  // positions 2..214 and the check byte at 215
constexpr unsigned kLastData104 = 214;
constexpr size_t kPathBytes = 200;
constexpr size_t kBlockBytes = kLastData104 - 2;  // positions 3..214
constexpr size_t kBackupNameBytes = 30;

bool card_busy(const Driver& d) {
    return d.error.number == err::kExtended && d.error.extended == ext::kCardBusy;
}

// The non-zero bytes of reply positions [from, from + count).
std::string non_zero_text(const Driver& d, unsigned from, size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        char c = static_cast<char>(d.link.reply[from + i]);
        if (c != '\0') out += c;
    }
    return out;
}

void classic_check_card(Driver& d) {
    const auto& reply = d.link.reply;
    const auto busy_until = platform::Deadline::after(card_busy_limit());
    for (;;) {
        link::classic_command(d, 244, 18, 0, 0);
        if (failed(d)) return;
        if (reply[18] != 0 || (reply[15] & 0x10) == 0)
            return record_extended(d, ext::kCardUnusable);
        if ((reply[16] & 0x04) == 0) return;
        // The card is busy: ask again after a pause, for as long as the limit allows.
        if (busy_until.expired()) return record_extended(d, ext::kCardBusy);
        pause_between_busy_polls(busy_until);
    }
}

// The device folder name's length: the byte 1 after the backup folder name marks it, else it
// is the unique number's length. Nothing (with the error recorded) when neither tells.
std::optional<size_t> device_folder_length(Driver& d) {
    for (unsigned m = 2; m <= kLastData104; ++m) {
        if (d.link.reply[m] != 1) continue;
        // A mark before position 33 leaves no room for a device folder name.
        if (m < 33) {
            record(d, err::kBadAnswer);
            return std::nullopt;
        }
        return m - 32;
    }
    auto unique = device::unique_number(d);
    if (!unique) return std::nullopt;
    return unique->size();
}

void classic_read_names(Driver& d, CardNames& names) {
    d.link.request[1] = 0;
    command_104(d, 1);
    if (failed(d)) return;
    // The unique number's reading overwrites the reply: keep the names.
    const auto reply = d.link.reply;
    auto n = device_folder_length(d);
    if (!n) return;
    d.link.reply = reply;
    if (*n == 0 || *n + 1 + kBackupNameBytes > kLastData104) return record(d, err::kBadAnswer);
    if (d.link.reply[*n + 2] == 0) return record_extended(d, ext::kFreshCard);
    names.device_folder = non_zero_text(d, 2, *n);
    names.backup_folder = non_zero_text(d, static_cast<unsigned>(*n + 2), kBackupNameBytes);
}

// Positions 7..13: the 14 date digits in packed decimal.
std::string packed_date(const Driver& d) {
    std::string digits;
    for (unsigned k = 7; k <= 13; ++k) {
        char two[3];
        std::snprintf(two, sizeof two, "%02X", d.link.reply[k]);
        digits += two;
    }
    return digits;
}

void classic_list(Driver& d, bool first, EntryBatch& batch) {
    d.link.request[1] = first ? 1 : 2;
    command_104(d, 1);
    if (failed(d)) return;
    const auto& reply = d.link.reply;
    if ((reply[2] & 0x01) == 0) return;  // the listing has ended
    SdEntry entry;
    entry.folder = (reply[2] & 0x02) == 0;
    entry.size = reply[3] | reply[4] << 8 | reply[5] << 16 | static_cast<uint32_t>(reply[6]) << 24;
    entry.time = entry_date_or_fallback(packed_date(d));
    entry.card_path = non_zero_text(d, 14, kPathBytes);
    batch.push_back(std::move(entry));
}

void classic_read_block(Driver& d, bool first, const std::string& card_path, FileBlock& block,
                        uint32_t& checksum) {
    auto& request = d.link.request;
    if (first) {
        if (card_path.size() > kPathBytes) return record(d, err::kBadAnswer);
        request[1] = 3;
        std::fill(request.begin() + 2, request.begin() + 2 + kPathBytes, 0);
        std::memcpy(request.data() + 2, card_path.data(), card_path.size());
        command_104(d, 1 + kPathBytes);
    } else {
        request[1] = 4;
        command_104(d, 1);
    }
    if (failed(d)) {
        if (d.error.number == err::kExtended && d.error.extended == ext::kNoSuchFile)
            d.result_path = card_path;
        return;
    }
    size_t count = d.link.reply[2];
    if (count > kBlockBytes) return record(d, err::kBadAnswer);
    std::memcpy(block.bytes.data(), d.link.reply.data() + 3, count);
    block.count = count;
    checksum = add_to_file_checksum(checksum, block.bytes.data(), count);
}

}  // namespace

void command_104(Driver& d, uint8_t data_length) {
    if (failed(d)) return;
    // Reading the extended status after a refusal uses the request buffer: keep this request.
    const auto request = d.link.request;
    for (unsigned t = 0; t < kBusyTries; ++t) {
        clear_error(d);
        d.link.request = request;
        link::classic_command(d, 104, 1, data_length, kReply104);
        if (!card_busy(d)) return;
    }
}

void probe_command_104(Driver& d) {
    d.link.request[1] = 0;
    command_104(d, 1);
    if (d.error.number == err::kExtended && !card_busy(d)) clear_error(d);
}

const CardAccess kClassicAccess{"classic", classic_check_card, classic_read_names, classic_list,
                                classic_read_block};

}  // namespace tx::backup
