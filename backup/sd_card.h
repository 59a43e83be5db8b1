#pragma once
// The SD card as the backup reads it: check that it is usable, read its two names, list its
// entries, read a file block by block. Each operation exists in three access methods, one
// table of operations per method; the backup picks the table once, at its start.
//
// Every operation does nothing while an error is recorded and records its errors with
// tx::record (234 with an extended value, 236 from the device, 23, 46, link errors); each
// returns true when no error is recorded at its end.

#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "backup/card_paths.h"
#include "driver/driver.h"

namespace tx::backup {

inline constexpr size_t kBatchMax = 26;    // entries of one batch
inline constexpr size_t kBlockMax = 2048;  // bytes of one file block

// Extended values of error 234 that the backup itself records (its texts: the application).
namespace ext {
inline constexpr uint32_t kTextNames = 1;  // text access: "LeI" refused
inline constexpr uint32_t kFolderNotCreated = 2;
inline constexpr uint32_t kNotAFolder = 4;
inline constexpr uint32_t kBackupFolderExists = 5;
inline constexpr uint32_t kFileNotCreated = 6;
inline constexpr uint32_t kNotAFile = 7;
inline constexpr uint32_t kNotWritten = 8;
inline constexpr uint32_t kTimeNotSet = 9;
inline constexpr uint32_t kTextList = 10;       // "LeLBT" or "LeLC" refused
inline constexpr uint32_t kTextOpen = 11;       // "LeBRAW" refused
inline constexpr uint32_t kTextBlock = 12;      // "LeC" refused
inline constexpr uint32_t kFreshCard = 13;      // initialised, no copy yet
inline constexpr uint32_t kReadOnlyState = 14;  // read-only bit not changed
inline constexpr uint32_t kCardBusy = 0x6801;
inline constexpr uint32_t kCardUnusable = 0x6802;
inline constexpr uint32_t kNoSuchFile = 0x6805;
}  // namespace ext

// Records 234 with its extended value.
void record_extended(Driver& d, uint32_t extended);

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

}  // namespace tx::backup
