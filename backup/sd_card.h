// SPDX-License-Identifier: MIT
#pragma once
// The SD card as the backup reads it: check that it is usable, read its two names, list its
// entries, read a file block by block. Each operation exists in three access methods, one
// table of operations per method; the backup picks the table once, at its start.
//
// Every operation does nothing while an error is recorded and records its errors with
// tx::record (234 with an extended value, 236 from the device, 23, 46, link errors); each
// returns true when no error is recorded at its end.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <unordered_set>
#include <vector>

#include "backup/card_paths.h"
#include "driver/driver.h"
#include "platform/deadline.h"
#include "tavrinex/tavrinex.h"

namespace tx::backup {

inline constexpr size_t kBatchMax = 26;    // entries of one batch
inline constexpr size_t kBlockMax = 2048;  // bytes of one file block

// Extended values of error 234 that the backup records, by the exported names (their texts:
// the application).
namespace ext {
inline constexpr uint32_t kTextNames = TAVRINEX_EXT_CARD_NAMES_REFUSED;
inline constexpr uint32_t kFolderNotCreated = TAVRINEX_EXT_FOLDER_NOT_CREATED;
inline constexpr uint32_t kNotAFolder = TAVRINEX_EXT_NOT_A_FOLDER;
inline constexpr uint32_t kBackupFolderExists = TAVRINEX_EXT_BACKUP_FOLDER_EXISTS;
inline constexpr uint32_t kFileNotCreated = TAVRINEX_EXT_FILE_NOT_CREATED;
inline constexpr uint32_t kNotAFile = TAVRINEX_EXT_NOT_A_FILE;
inline constexpr uint32_t kNotWritten = TAVRINEX_EXT_NOT_WRITTEN;
inline constexpr uint32_t kTimeNotSet = TAVRINEX_EXT_FILE_TIME_NOT_SET;
inline constexpr uint32_t kTextList = TAVRINEX_EXT_LIST_REFUSED;
inline constexpr uint32_t kTextOpen = TAVRINEX_EXT_OPEN_REFUSED;
inline constexpr uint32_t kTextBlock = TAVRINEX_EXT_BLOCK_REFUSED;
inline constexpr uint32_t kFreshCard = TAVRINEX_EXT_FRESH_CARD;
inline constexpr uint32_t kReadOnlyState = TAVRINEX_EXT_READ_ONLY_STATE;
inline constexpr uint32_t kCopyInProgress = TAVRINEX_EXT_COPY_IN_PROGRESS;
inline constexpr uint32_t kCardBusy = TAVRINEX_EXT_CARD_BUSY;
inline constexpr uint32_t kCardUnusable = TAVRINEX_EXT_CARD_UNUSABLE;
inline constexpr uint32_t kNoSuchFile = TAVRINEX_EXT_NO_SUCH_FILE;
}  // namespace ext

// Records 234 with its extended value.
void record_extended(Driver& d, uint32_t extended);

// How long the card-state polls ("LeS", command 244) go on while the card says it is busy.
// Then the card counts as one that does not answer (234/0x6801), as after ten busy answers to
// command 104: a card that stays busy must not keep a backup running for ever.
inline constexpr std::chrono::milliseconds kCardBusyLimit{60'000};
std::chrono::milliseconds card_busy_limit();
// Tests shorten the limit; the Driver never changes it.
void set_card_busy_limit(std::chrono::milliseconds limit);
// Between two polls of a busy card: a card that needs a minute is not asked thousands of
// times meanwhile, and one that becomes ready is noticed soon.
inline constexpr std::chrono::milliseconds kCardBusyPause{75};
// Sleeps kCardBusyPause, or until `busy_until` when that comes first.
void pause_between_busy_polls(const platform::Deadline& busy_until);

struct CardNames {
    std::string device_folder;
    std::string backup_folder;
};

struct SdEntry {
    bool folder = false;
    std::string card_path;  // as the device gave it
    uint32_t size = 0;
    std::time_t time = 0;  // modification and access time
    PcPaths pc;            // filled by list_entries()
};

// Up to kBatchMax entries; an empty batch ends the listing.
using EntryBatch = std::vector<SdEntry>;

struct FileBlock {
    std::array<uint8_t, kBlockMax> bytes{};
    size_t count = 0;  // 0 ends the file
    // What the listing says is still to come before this block: a reader may let the line
    // deliver that much of its answer before it looks (0: the end of the file is next).
    uint64_t left = 0;
};

// The running file checksum: every byte read is added with this CRC-32 step (reflected
// polynomial 0xEDB88320, no final XOR). Only text access checks it.
uint32_t add_to_file_checksum(uint32_t checksum, const uint8_t* bytes, size_t count);

// One access method's operations. `first` starts a listing or a file; later calls go on.
struct CardAccess {
    const char* name;
    void (*check_card)(Driver& d);
    void (*read_names)(Driver& d, CardNames& names);
    // Entries with their card paths, types, sizes and times.
    void (*list)(Driver& d, bool first, EntryBatch& batch);
    void (*read_block)(Driver& d, bool first, const std::string& card_path, FileBlock& block,
                       uint32_t& checksum);
};

extern const CardAccess kStxAccess;      // MirloSTX "DIR", "DPR", "DFR"
extern const CardAccess kClassicAccess;  // classic commands 244 and 104
extern const CardAccess kTextAccess;     // "Le" commands in the escape envelope

bool check_card(Driver& d, const CardAccess& access);

// Appends "/" (unless `path` ends with one), the device folder name, "/" and the backup folder
// name. A name that is not one plain folder name is malformed (23), and `path` stays as it was.
bool read_card_names(Driver& d, const CardAccess& access, std::string& path);

// The next batch with the entries' PC paths below `backup_folder`. A malformed card path is 23
// with the result path naming it.
bool list_entries(Driver& d, const CardAccess& access, bool first, const std::string& backup_folder,
                  EntryBatch& batch);

bool read_file_block(Driver& d, const CardAccess& access, bool first, const std::string& card_path,
                     FileBlock& block, uint32_t& checksum);

// The longest a listing may spend waiting for its answers (the copies of its files between
// them do not count): a backstop for a device that lists new entries for ever. A card of
// 50,000 entries, one an answer of the classic protocol at 9600 baud, takes about 3.5 hours.
inline constexpr std::chrono::milliseconds kListingLimit{4 * 3600 * 1000};
std::chrono::milliseconds listing_limit();
// Tests shorten the limit; the Driver never changes it.
void set_listing_limit(std::chrono::milliseconds limit);

// One listing of the card from its first batch to its end. None of the access methods tells
// how many entries the card holds, so a listing that does not end is caught by what it lists:
// an entry whose PC path came before in the listing (a device that starts over, or lists an
// entry again) is 23 with the result path naming its card path, and a listing that has spent
// listing_limit() on its answers is 23 with the result path naming the backup folder.
class Listing {
  public:
    Listing(const CardAccess& access, std::string backup_folder);

    // The next batch, as list_entries() gives it; an empty batch ends the listing.
    bool next(Driver& d, EntryBatch& batch);

  private:
    const CardAccess& access_;
    std::string backup_folder_;
    bool first_ = true;
    std::chrono::steady_clock::duration spent_{};
    std::unordered_set<std::string> seen_;
};

}  // namespace tx::backup
