// SPDX-License-Identifier: MIT
#include "backup/sd_card.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include "backup/device_folder.h"
#include "driver/errors.h"

namespace tx::backup {

namespace {

// kTables[k][i]: the step of the byte i followed by k zero bytes, so that eight bytes are
// folded in with eight independent lookups (every byte of a file goes through here).
using Crc32Tables = std::array<std::array<uint32_t, 256>, 8>;

// Table 0 is the bitwise CRC-32 step for each byte value. Each later table advances the previous
// table's entry past one more zero byte: its low byte is shifted out and looked up in table 0.
constexpr Crc32Tables make_crc32_tables() {
    Crc32Tables t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        t[0][i] = c;
    }
    for (size_t k = 1; k < t.size(); ++k)
        for (uint32_t i = 0; i < 256; ++i)
            t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    return t;
}

// The tables are built at compile time, so no run pays for them.
constexpr Crc32Tables kCrc32 = make_crc32_tables();

// Raw millisecond counts held in atomics, so a setter and a reader on different threads do not
// race.
std::atomic<std::chrono::milliseconds::rep> busy_limit_ms{kCardBusyLimit.count()};
std::atomic<std::chrono::milliseconds::rep> listing_limit_ms{kListingLimit.count()};

}  // namespace

std::chrono::milliseconds card_busy_limit() {
    return std::chrono::milliseconds(busy_limit_ms.load());
}

void set_card_busy_limit(std::chrono::milliseconds limit) {
    busy_limit_ms.store(limit.count());
}

void pause_between_busy_polls(const platform::Deadline& busy_until) {
    using Clock = platform::Deadline::Clock;
    // Sleeps to the earlier of the two times: with 30 ms left before the deadline, the sleep is 30
    // ms, so the last poll falls at the limit.
    std::this_thread::sleep_until(std::min(Clock::now() + kCardBusyPause, busy_until.when()));
}

std::chrono::milliseconds listing_limit() {
    return std::chrono::milliseconds(listing_limit_ms.load());
}

void set_listing_limit(std::chrono::milliseconds limit) {
    listing_limit_ms.store(limit.count());
}

void record_extended(Driver& d, uint32_t extended) {
    record(d, err::kExtended);
    d.error.extended = extended;
}

// Eight bytes per step: the first four, read little-endian, are XORed into the checksum, and each
// of the eight bytes gets a table for the bytes after it, t[7] for the first and t[0] for the
// last. The cast keeps byte 3 from shifting into the sign bit of an int. For 13 bytes, one group
// of eight goes through this loop and five go through the one below.
uint32_t add_to_file_checksum(uint32_t checksum, const uint8_t* bytes, size_t count) {
    const auto& t = kCrc32;
    for (; count >= 8; count -= 8, bytes += 8) {
        const uint32_t low = checksum ^ (bytes[0] | bytes[1] << 8 | bytes[2] << 16 |
                                         static_cast<uint32_t>(bytes[3]) << 24);
        checksum = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^
                   t[4][low >> 24] ^ t[3][bytes[4]] ^ t[2][bytes[5]] ^ t[1][bytes[6]] ^
                   t[0][bytes[7]];
    }
    for (; count > 0; --count, ++bytes)
        checksum = (checksum >> 8) ^ t[0][(checksum ^ *bytes) & 0xFF];
    return checksum;
}

bool check_card(Driver& d, const CardAccess& access) {
    // The card is asked only when no error is already recorded.
    if (!failed(d)) access.check_card(d);
    return !failed(d);
}

bool read_card_names(Driver& d, const CardAccess& access, std::string& path) {
    if (failed(d)) return false;
    CardNames names;
    access.read_names(d, names);
    if (failed(d)) return false;
    // Both names are checked before `path` changes; when one is rejected, only result_path gets
    // the would-be path for the message.
    if (!plain_folder_name(names.device_folder) || !plain_folder_name(names.backup_folder) ||
        reserved_name(names.device_folder) || reserved_name(names.backup_folder)) {
        // Nothing is made for a name that would put the copy elsewhere, or in the place of the
        // lock or the work folder; the message names it.
        d.result_path = join_path(join_path(path, names.device_folder), names.backup_folder);
        record(d, err::kBadAnswer);
        return false;
    }
    path = join_path(join_path(path, names.device_folder), names.backup_folder);
    return true;
}

bool list_entries(Driver& d, const CardAccess& access, bool first, const std::string& backup_folder,
                  EntryBatch& batch) {
    // Cleared first, so a failure always leaves an empty batch; a single bad card path drops the
    // whole batch.
    batch.clear();
    if (failed(d)) return false;
    access.list(d, first, batch);
    if (failed(d)) return false;
    for (SdEntry& entry : batch) {
        auto paths = pc_paths(backup_folder, entry.card_path, entry.folder);
        if (!paths) {
            d.result_path = entry.card_path;
            batch.clear();
            record(d, err::kBadAnswer);
            return false;
        }
        entry.pc = std::move(*paths);
    }
    return true;
}

bool read_file_block(Driver& d, const CardAccess& access, bool first, const std::string& card_path,
                     FileBlock& block, uint32_t& checksum) {
    block.count = 0;
    if (failed(d)) return false;
    access.read_block(d, first, card_path, block, checksum);
    return !failed(d);
}

Listing::Listing(const CardAccess& access, std::string backup_folder)
    : access_(access), backup_folder_(std::move(backup_folder)) {}

bool Listing::next(Driver& d, EntryBatch& batch) {
    // Only the time spent in list_entries() counts, so the file copies done between calls never
    // count toward the limit.
    const auto start = std::chrono::steady_clock::now();
    const bool listed = list_entries(d, access_, first_, backup_folder_, batch);
    // Cleared even when the call fails, so any later call continues the listing rather than
    // starting it over.
    first_ = false;
    spent_ += std::chrono::steady_clock::now() - start;
    if (!listed) return false;
    for (const SdEntry& entry : batch) {
        // The key is the PC path, so two card paths that map to the same PC path are also caught
        // as a repeat.
        if (seen_.insert(entry.pc.path).second) continue;
        d.result_path = entry.card_path;
        d.error.detail = "entry listed twice";
        batch.clear();
        record(d, err::kBadAnswer);
        return false;
    }
    // The limit is checked only for a non-empty batch: a listing that ends in the call that
    // crosses the limit still succeeds.
    if (!batch.empty() && spent_ >= listing_limit()) {
        d.result_path = backup_folder_;
        d.error.detail = "listing not ended after " + std::to_string(seen_.size()) + " entries";
        batch.clear();
        record(d, err::kBadAnswer);
        return false;
    }
    return true;
}

}  // namespace tx::backup
