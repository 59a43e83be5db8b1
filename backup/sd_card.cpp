#include "backup/sd_card.h"

#include "driver/errors.h"

namespace tx::backup {

namespace {

constexpr std::array<uint32_t, 256> make_crc32_table() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        table[i] = c;
    }
    return table;
}

constexpr auto kCrc32Table = make_crc32_table();

}  // namespace

void record_extended(Driver& d, uint32_t extended) {
    record(d, err::kExtended);
    d.error.extended = extended;
}

uint32_t add_to_file_checksum(uint32_t checksum, const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i)
        checksum = (checksum >> 8) ^ kCrc32Table[(checksum ^ bytes[i]) & 0xFF];
    return checksum;
}

bool check_card(Driver& d, const CardAccess& access) {
    if (!failed(d)) access.check_card(d);
    return !failed(d);
}

bool read_card_names(Driver& d, const CardAccess& access, std::string& path) {
    if (failed(d)) return false;
    CardNames names;
    access.read_names(d, names);
    if (failed(d)) return false;
    if (!plain_folder_name(names.device_folder) || !plain_folder_name(names.backup_folder)) {
        // Nothing is made for a name that would put the copy elsewhere; the message names it.
        d.result_path = join_path(join_path(path, names.device_folder), names.backup_folder);
        record(d, err::kBadAnswer);
        return false;
    }
    path = join_path(join_path(path, names.device_folder), names.backup_folder);
    return true;
}

bool list_entries(Driver& d, const CardAccess& access, bool first, const std::string& backup_folder,
                  EntryBatch& batch) {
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

}  // namespace tx::backup
