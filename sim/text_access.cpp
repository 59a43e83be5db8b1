// SPDX-License-Identifier: MIT
#include "sim/text_access.h"

#include "sim/card_answers.h"
#include "sim/classic.h"
#include "sim/crc.h"

namespace tx::sim::text {

namespace {

// A batch stops adding entries once the payload reaches half of this, though the last entry added
// may carry it further.
constexpr size_t kMaxListPayload = 4096;

// The payload length takes two bytes, high byte first; for example, 300 bytes gives 0x01 0x2C.
Bytes envelope(std::string_view payload) {
    Bytes out{classic::ESC, 'r', static_cast<uint8_t>(payload.size() >> 8),
              static_cast<uint8_t>(payload.size() & 0xFF)};
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

Bytes nak(Device& device, Served& served) {
    return classic::refuse(device, served);
}

// Card state digits: 05 usable, 03 busy (ask again), 01 no card, 02 not initialised or bad
// data, 04 being verified.
Bytes card_state(const Profile& p, const Hits& hits, Served& served) {
    // Starts at "05" and changes only for the card states listed. The busy fault then overrides
    // any state, even a missing card.
    const char* state = "05";
    switch (p.card_state) {
        case CardState::missing:
            state = "01";
            break;
        case CardState::uninitialised:
        case CardState::bad:
            state = "02";
            break;
        case CardState::verifying:
            state = "04";
            break;
        default:
            break;
    }
    if (hits.has(FaultKind::busy)) state = "03";
    served.outcome = std::string("state ") + state;
    return envelope(std::string("LeS0\n") + state + "\n");
}

Bytes names(const Profile& p, const Hits& hits) {
    CardNames n = card_names(p, hits);
    // A fresh card has no copy, so the device has no names for it yet.
    if (n.backup_folder.empty()) n.device_folder.clear();
    // The last line is C for a closed card and O otherwise, with no newline after it.
    return envelope("LeI" + n.device_folder + "\n" + n.backup_folder + "\n" +
                    (p.card_closed ? "C" : "O"));
}

std::string hex(uint32_t value) {
    char text[16];
    snprintf(text, sizeof text, "%X", value);
    return text;
}

// A size above 3 means something already follows "LeL". Each entry is d or f, then the path, the
// size in hex without leading zeros and the date, each ending in a newline; a 4096-byte file gives
// the size line "1000".
void append_entry(std::string& payload, ListedEntry e, const Hits& hits) {
    apply_oversize(hits, e);
    if (payload.size() > 3) payload += '\n';  // entries are set apart by an empty line
    payload += e.folder ? 'd' : 'f';
    payload += e.card_path + "\n" + hex(e.size) + "\n" + local_date14(e.mtime) + "\n";
}

// A fault entry, when there is one, goes first and counts toward text_list_entries. A batch with
// no entries ends the listing and answers LeN.
Bytes list_batch(Device& device, const Hits& hits, Served& served) {
    std::string payload = "LeL";
    size_t count = 0;
    ListedEntry e;
    if (hostile_entry(hits, e) || looping_entry(device, hits, e)) {
        append_entry(payload, e, hits);
        ++count;
    }
    while (count < device.profile().text_list_entries && payload.size() < kMaxListPayload / 2 &&
           device.next_entry(e)) {
        append_entry(payload, e, hits);
        ++count;
    }
    if (count == 0) {
        device.end_listing();
        served.outcome = "end of listing";
        return envelope("LeN");
    }
    served.outcome = std::to_string(count) + " entries";
    return envelope(payload);
}

// End of file sends LeE with the file checksum as four raw bytes, high byte first. A block sends
// LeC, the raw bytes, a newline and the block's CRC-16 as two raw bytes, high byte first. The crc
// fault flips one bit in the top byte of whichever check is sent.
Bytes block(Device& device, const Hits& hits, Served& served) {
    Bytes bytes;
    if (!device.read_block(device.profile().text_block, bytes)) {
        device.close_file();
        return nak(device, served);
    }
    bool wrong = hits.has(FaultKind::crc);
    if (bytes.empty()) {
        uint32_t sum = device.file_checksum() ^ (wrong ? 0x01000000u : 0);
        device.close_file();
        served.outcome = "end of file";
        std::string payload = "LeE";
        for (int shift = 24; shift >= 0; shift -= 8)
            payload += static_cast<char>(sum >> shift);
        return envelope(payload);
    }
    uint16_t crc = crc16_arc(bytes) ^ (wrong ? 0x0100 : 0);
    std::string payload = "LeC" + std::string(bytes.begin(), bytes.end()) + "\n";
    payload += static_cast<char>(crc >> 8);
    payload += static_cast<char>(crc & 0xFF);
    served.block = true;
    served.outcome = std::to_string(bytes.size()) + " bytes";
    return envelope(payload);
}

// The command must be "LeBRAW", then a newline at index 6, then the path. The path is added to the
// served request text even when opening fails.
Bytes open_file(Device& device, std::string_view command, const Hits& hits, Served& served) {
    if (command.size() < 7 || command[6] != '\n') return nak(device, served);
    std::string_view path = command.substr(7);
    served.request += " " + std::string(path);
    if (device.open_file(path) != Device::OpenResult::ok) return nak(device, served);
    return block(device, hits, served);
}

}  // namespace

std::string_view command_word(std::string_view command) {
    return command.substr(0, command.find('\n'));
}

// A device outside the classic_text family, or a nak fault, refuses every command. LeS is answered
// before the card-change check, so the state can still be asked. Every other command needs a
// usable card, and LeLC and LeC also need a listing or a read in progress, or the device refuses.
Bytes answer(Device& device, std::string_view command, const Hits& hits, Served& served) {
    const Profile& p = device.profile();
    served.outcome = "ok";
    std::string_view word = command_word(command);
    if (p.family != Family::classic_text || hits.has(FaultKind::nak)) return nak(device, served);
    if (word == "LeS") return card_state(p, hits, served);
    if (hits.has(FaultKind::card_change)) {
        device.end_listing();
        device.close_file();
        return nak(device, served);
    }
    bool usable = card_usable(p);
    if (word == "LeI" && usable) return names(p, hits);
    if (word == "LeLBT" && usable) {
        device.start_listing();
        return list_batch(device, hits, served);
    }
    if (word == "LeLC" && usable && device.listing_active())
        return list_batch(device, hits, served);
    if (word == "LeBRAW" && usable) return open_file(device, command, hits, served);
    if (word == "LeC" && usable && device.reading()) return block(device, hits, served);
    return nak(device, served);
}

}  // namespace tx::sim::text
