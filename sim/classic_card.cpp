// SPDX-License-Identifier: MIT
// Commands 244 (card state) and 104 (card names, listing and file blocks) of the classic family.

#include <cstring>

#include "sim/card_answers.h"
#include "sim/classic.h"

namespace tx::sim::classic {

namespace {

constexpr size_t kReply104 = 215;
constexpr size_t kPathBytes = 200;

// Reply of command 104: status 0, positions 2 to 214, and at 215 the byte that makes the XOR
// of positions 2 to 215 zero.
Bytes sealed_104(Bytes out, bool wrong_check) {
    // Pads to 215 bytes and XORs indices 1 to 213 into index 214; indices are positions minus one.
    // A crc fault flips the check by 0x5A, so the check never matches.
    out.resize(kReply104, 0);
    uint8_t x = 0;
    for (size_t i = 1; i < kReply104 - 1; ++i)
        x ^= out[i];
    out[kReply104 - 1] = wrong_check ? static_cast<uint8_t>(x ^ 0x5A) : x;
    return out;
}

uint8_t bcd(int value) {
    // Two decimal digits to a byte, with the tens in the high nibble, e.g. 59 gives 0x59. Above 99
    // only the last two digits are kept.
    return static_cast<uint8_t>(((value / 10) % 10) << 4 | (value % 10));
}

// The 14 date digits YYYYMMDDhhmmss in 7 packed-decimal bytes.
void put_date(uint8_t* at, std::time_t t) {
    // Each byte takes one pair of digits, e.g. "20240102100000" gives 0x20 0x24 0x01 0x02 0x10
    // 0x00 0x00.
    std::string digits = local_date14(t);
    for (size_t i = 0; i < 7; ++i)
        at[i] = bcd((digits[2 * i] - '0') * 10 + digits[2 * i + 1] - '0');
}

Bytes names_104(const Profile& p, const Hits& hits) {
    CardNames names = card_names(p, hits);
    Bytes out{0};
    out.insert(out.end(), names.device_folder.begin(), names.device_folder.end());
    std::string backup = names.backup_folder.substr(0, 30);
    out.insert(out.end(), backup.begin(), backup.end());
    // The device folder is sent in full and the backup name is cut and zero-padded to 30 bytes.
    // The end marker therefore lands at index n + 31, where n is the device folder's length.
    out.resize(1 + names.device_folder.size() + 30, 0);
    out.push_back(1);  // marks where the names end: position n + 32
    return out;
}

// Position 2: bit 0 an entry follows, bit 1 it is a file.
Bytes entry_104(Device& device, const Hits& hits, Served& served) {
    ListedEntry e;
    // A hostile or made-up loop entry comes before the card's own. Real entries whose path would
    // overflow the 200-byte field are skipped.
    bool have = hostile_entry(hits, e) || looping_entry(device, hits, e);
    while (!have && device.next_entry(e))
        have = e.card_path.size() <= kPathBytes;
    // 214 bytes before sealing. An all-zero reply (bit 0 clear) means no entry follows, and the
    // device's listing is ended.
    Bytes out(kReply104 - 1, 0);
    if (!have) {
        device.end_listing();
        served.outcome = "end of listing";
        return out;
    }
    apply_oversize(hits, e);
    out[1] = e.folder ? 1 : 3;
    for (int i = 0; i < 4; ++i)
        out[2 + i] = static_cast<uint8_t>(e.size >> (8 * i));
    put_date(&out[6], e.mtime);
    std::memcpy(&out[13], e.card_path.data(), e.card_path.size());
    served.outcome = e.card_path;
    return out;
}

Bytes block_104(Device& device, Served& served) {
    Bytes block;
    // A read failure closes the file and reports no card. An empty block marks the end of the
    // file: the file is closed and served.block stays false.
    if (!device.read_block(device.profile().classic_block, block)) {
        device.close_file();
        return error_status(device, 134, EXT_NO_CARD, served);
    }
    Bytes out(kReply104 - 1, 0);
    out[1] = static_cast<uint8_t>(block.size());
    std::memcpy(&out[2], block.data(), block.size());
    if (block.empty()) device.close_file();
    served.block = !block.empty();
    served.outcome = std::to_string(block.size()) + " bytes";
    return out;
}

Bytes open_104(Device& device, std::span<const uint8_t> data, Served& served) {
    // The path is the bytes after the sub-function, cut at the first NUL. It is added to the
    // request text for the record.
    std::string path(reinterpret_cast<const char*>(data.data()) + 1, data.size() - 1);
    path.resize(strnlen(path.c_str(), path.size()));
    served.request += " " + path;
    switch (device.open_file(path)) {
        case Device::OpenResult::ok:
            // A successful open sends the file's first block in the same reply.
            return block_104(device, served);
        case Device::OpenResult::empty_path:
            return error_status(device, 134, EXT_NO_NAME, served);
        default:
            return error_status(device, 134, EXT_NO_FILE, served);
    }
}

}  // namespace

Bytes card_state_244(Device& device, const Hits& hits, Served& served) {
    Bytes out(18, 0);
    out[0] = ACK;
    // References into out, so the 1-based protocol positions are kept in view.
    uint8_t& inserted = out[14];  // position 15
    uint8_t& busy = out[15];      // position 16
    uint8_t& problem = out[17];   // position 18
    // Every state but missing reports a card inserted. Only uninitialised, verifying and bad set a
    // problem code.
    inserted = device.profile().card_state == CardState::missing ? 0 : 0x10;
    switch (device.profile().card_state) {
        case CardState::uninitialised:
            problem = 1;
            break;
        case CardState::verifying:
            problem = 2;
            break;
        case CardState::bad:
            problem = 3;
            break;
        default:
            break;
    }
    if (hits.has(FaultKind::busy)) {
        busy = 0x04;
        served.outcome = "busy";
    }
    return out;
}

Bytes card_104(Device& device, std::span<const uint8_t> data, const Hits& hits, Served& served) {
    // Busy and card-change faults are checked before the card state. A card change also drops any
    // listing and any open file.
    if (hits.has(FaultKind::busy)) return error_status(device, 134, EXT_BUSY, served);
    if (hits.has(FaultKind::card_change)) {
        device.end_listing();
        device.close_file();
        return error_status(device, 134, EXT_CARD_CHANGED, served);
    }
    if (!card_usable(device.profile())) return error_status(device, 134, EXT_NO_CARD, served);
    Bytes out;
    switch (data[0]) {
        case 0:
            out = names_104(device.profile(), hits);
            break;
        case 1:
            device.start_listing();
            out = entry_104(device, hits, served);
            break;
        case 2:
            // Sub-function 2 continues a listing only after 1 has started one. Sub-function 4
            // reads only while a file is open.
            if (!device.listing_active()) return error_status(device, 134, EXT_SEQUENCE, served);
            out = entry_104(device, hits, served);
            break;
        case 3:
            out = open_104(device, data, served);
            break;
        case 4:
            if (!device.reading()) return error_status(device, 134, EXT_SEQUENCE, served);
            out = block_104(device, served);
            break;
        default:
            return error_status(device, 134, EXT_BAD_FUNCTION, served);
    }
    // One-byte error statuses go out unsealed. Every longer reply gets the check byte.
    if (out.size() == 1) return out;  // an error status
    if (hits.has(FaultKind::crc)) served.outcome += " (bad check byte)";
    return sealed_104(std::move(out), hits.has(FaultKind::crc));
}

}  // namespace tx::sim::classic
