// SPDX-License-Identifier: MIT
#include "sim/classic.h"

#include <algorithm>

namespace tx::sim::classic {

namespace {

// 2 is for bad sub-functions or line numbers, 5 and 102 come from goods_probe, and 108 from
// daily_limit.
constexpr uint8_t STATUS_BAD_PARAMETER = 2;
constexpr uint8_t STATUS_BEYOND_END = 5;
constexpr uint8_t STATUS_NOT_PROGRAMMED = 102;
constexpr uint8_t STATUS_UNKNOWN_PARAMETER = 108;
// header_line accepts line numbers 1 to 16. Slots past the profile's header_lines are sent as
// blanks.
constexpr size_t kHeaderSlots = 16;

Bytes ack(std::initializer_list<uint8_t> payload = {}) {
    Bytes out{ACK};
    out.insert(out.end(), payload);
    return out;
}

// The text is cut or padded with blanks to exactly length bytes after the ACK, e.g. "AB" with
// length 4 gives ACK 'A' 'B' ' ' ' '.
Bytes ack_text(const std::string& text, size_t length) {
    Bytes out{ACK};
    for (size_t i = 0; i < length; ++i)
        out.push_back(i < text.size() ? text[i] : ' ');
    return out;
}

// Low byte first, and bits above 16 are dropped: 0x12345 gives lead, 0x45, 0x23.
Bytes le16(uint8_t lead, uint32_t value) {
    return {lead, static_cast<uint8_t>(value & 0xFF), static_cast<uint8_t>((value >> 8) & 0xFF)};
}

bool has_blocks(const Profile& p) {
    return p.block0 || p.block1 || p.block128;
}

// These commands confirm with a bare ACK and then wait for data bytes. The set must agree with
// data_length and with the cases in reply.
bool takes_data(uint8_t code) {
    switch (code) {
        case 11:
        case 29:
        case 104:
        case 157:
        case 158:
        case 172:
        case 207:
        case 230:
            return true;
        default:
            return false;
    }
}

// Whether the device knows the command at all (given its family and profile).
bool knows(const Device& device, uint8_t code) {
    const Profile& p = device.profile();
    // Codes not listed, and feature codes the profile lacks, fail here, and confirm answers them
    // with NAK.
    switch (code) {
        case 10:
        case 11:
            return p.resync_after_nak;
        case 29:
            // Command 29 is known while an extended code is pending, even on a profile with no
            // information blocks, so an error 134 can still be followed up.
            return has_blocks(p) || device.extended_pending();
        case 104:
        case 244:
            return p.family == Family::classic;
        case 207:
            return p.report_limit > 0;
        case 83:
        case 84:
        case 85:
        case 86:
        case 87:
        case 91:
        case 101:
        case 111:
        case 113:
        case 157:
        case 158:
        case 172:
        case 192:
        case 202:
        case 217:
        case 230:
        case 254:
        case 255:
            return true;
        default:
            return false;
    }
}

// Commands 84 to 87 read status[1] to status[4] and 91 has its own value. Any other code that
// reaches here, such as 83, reads status[5].
uint8_t status_byte(const Profile& p, uint8_t code) {
    switch (code) {
        case 91:
            return p.status_91();
        case 84:
            return p.status[1];
        case 85:
            return p.status[2];
        case 86:
            return p.status[3];
        case 87:
            return p.status[4];
        default:
            return p.status[5];
    }
}

// Commands that confirm with their whole answer and take no data.
Bytes confirm_only(Device& device, uint8_t code, const Hits& hits, Served& served) {
    const Profile& p = device.profile();
    switch (code) {
        case 254:
            return ack({static_cast<uint8_t>(p.type), p.version, static_cast<uint8_t>(p.letter)});
        case 255:
            return ack({static_cast<uint8_t>(p.type)});
        case 113:
            return ack_text(p.unique_number, p.unique_length);
        case 101:
            return ack_text(p.unique_number, 13);
        case 192:
            return ack_text(p.device_number, 2);
        case 111:
            // Capped at 0xFFFF so that the count fits its two bytes.
            return le16(ACK, std::min<uint32_t>(p.largest_goods, 0xFFFF));
        case 217:
            return le16(ACK, p.report_count);
        case 202:
            // Answers one more than command 217's report count.
            return le16(ACK, p.report_count + 1);
        case 244:
            return card_state_244(device, hits, served);
        case 10: {
            Bytes out{ACK};
            // Each command 10 draws a new challenge from the device and sends it after the ACK.
            // Command 11 later answers it through accept_resync.
            const auto& challenge = device.new_challenge();
            out.insert(out.end(), challenge.begin(), challenge.end());
            return out;
        }
        default:
            return ack({status_byte(p, code)});
    }
}

// Information block 0, 1 or 128: status, length, 128 bytes, and an XOR check byte.
Bytes info_block(const Profile& p, uint8_t number) {
    // The layout is status 0 at index 0, length at 1, the 128-byte block at 2 to 129 and the check
    // at 130. A block the profile lacks keeps length 0 and all zeros, so its check byte is 0 too.
    Bytes out(131, 0);
    uint8_t* block = &out[2];
    auto put = [&](size_t at, const std::string& text, size_t width) {
        for (size_t i = 0; i < width; ++i)
            block[at + i] = i < text.size() ? text[i] : ' ';
    };
    if (number == 0 && p.block0) {
        out[1] = 24;
        block[0] = static_cast<uint8_t>(p.type);
        block[1] = p.version;
        block[2] = static_cast<uint8_t>(p.letter);
        block[21] = p.header_width;
        block[23] = static_cast<uint8_t>(p.header_lines.size());
    } else if (number == 1 && p.block1) {
        out[1] = 24;
        put(0, p.model, 24);
    } else if (number == 128 && p.block128) {
        // The unique number as the device prints it: a blank after its three letters.
        std::string unique = p.unique_number;
        // An 11-character unique number gets a blank after its third character, which makes the 12
        // characters written below.
        if (unique.size() == 11) unique.insert(3, " ");
        out[1] = 33;
        put(1, p.device_number, 2);
        put(21, unique, 12);
    }
    uint8_t x = 0;
    // The check covers the length byte and all 128 block bytes, but not the status.
    for (size_t i = 1; i < 130; ++i)
        x ^= out[i];
    out[130] = x;
    return out;
}

Bytes command_29(Device& device, std::span<const uint8_t> data) {
    // Sub-function 1 gives the high byte of the extended code. Sub-function 2 clears the code and
    // then sends the low byte of what extended() returns. Sub-function 3 sends information block
    // data[1], the second data byte that data_length grants only in that case.
    switch (data[0]) {
        case 1:
            return {0, static_cast<uint8_t>(device.extended() >> 8), 1};
        case 2: {
            device.clear_extended();
            return {0, static_cast<uint8_t>(device.extended() & 0xFF)};
        }
        case 3:
            return info_block(device.profile(), data[1]);
        default:
            return {STATUS_BAD_PARAMETER};
    }
}

// Receipt header line i: a lead byte (status for 157, the line number for 158), an attribute
// byte and 40 characters padded with blanks.
Bytes header_line(const Profile& p, uint8_t code, uint8_t i) {
    // Command 157 refuses line numbers outside 1 to 16 with status 2, while 158 answers them with
    // a blank line.
    bool exists = i >= 1 && i <= kHeaderSlots;
    if (code == 157 && !exists) return {STATUS_BAD_PARAMETER};
    // The lead byte is status 0 for 157 and the echoed line number for 158. The attribute byte is
    // always 0.
    Bytes out{code == 157 ? uint8_t{0} : i, 0};
    const std::string line = exists && i <= p.header_lines.size() ? p.header_lines[i - 1] : "";
    for (size_t k = 0; k < 40; ++k)
        out.push_back(k < line.size() ? line[k] : ' ');
    return out;
}

Bytes daily_limit(const Profile& p, std::span<const uint8_t> data) {
    std::string name(data.begin() + 1, data.end());
    // Trailing blanks are trimmed before comparing. An all-blank name becomes empty, because npos
    // + 1 wraps to 0.
    name.erase(name.find_last_not_of(' ') + 1);
    // Only sub-function 2 with the name "daily.records.limit" succeeds. The limit is then sent as
    // decimal text padded to 40 blanks.
    if (data[0] != 2) return {STATUS_BAD_PARAMETER};
    if (name != "daily.records.limit") return {STATUS_UNKNOWN_PARAMETER};
    Bytes out{0};
    std::string value = std::to_string(p.report_limit);
    for (size_t k = 0; k < 40; ++k)
        out.push_back(k < value.size() ? value[k] : ' ');
    return out;
}

Bytes goods_probe(const Profile& p, uint8_t code, std::span<const uint8_t> data) {
    // The goods number comes low byte first. 0, or anything above largest_goods, is beyond the
    // end. A number above goods_programmed but within largest_goods is not programmed.
    uint32_t n = data[0] | (data[1] << 8);
    if (n == 0 || n > p.largest_goods) return {STATUS_BEYOND_END};
    if (n > p.goods_programmed) return {STATUS_NOT_PROGRAMMED};
    // Command 230 answers with status 0 and one zero byte. Command 172 answers with 36 bytes: the
    // made-up name "TOWAR n" from index 1, then zeros.
    Bytes out(code == 172 ? 36 : 2, 0);
    if (code == 172) {
        std::string name = "TOWAR " + std::to_string(n);
        std::copy(name.begin(), name.end(), out.begin() + 1);
    }
    return out;
}

}  // namespace

Bytes refuse(Device& device, Served& served) {
    // The noted NAK is what lets a resync-demanding device refuse everything but 10 and 11
    // afterwards, as confirm checks.
    device.note_nak();
    served.outcome = "NAK";
    return {NAK};
}

Bytes error_status(Device& device, uint8_t status, uint16_t extended, Served& served) {
    served.outcome = "status " + std::to_string(status);
    // For status 134 the extended code is stored on the device for command 29 and shown in hex in
    // the outcome, e.g. " ext 6805".
    if (status == 134) {
        device.set_extended(extended);
        char ext[16];
        snprintf(ext, sizeof ext, " ext %04X", extended);
        served.outcome += ext;
    }
    return {status};
}

// These are totals that include the first byte. 29 takes a block number after sub-function 3, 104
// takes 200 path bytes after sub-function 3, and 207 takes a sub-function and a 40-byte name.
size_t data_length(uint8_t code, uint8_t first) {
    switch (code) {
        case 29:
            return first == 3 ? 2 : 1;
        case 104:
            return first == 3 ? 201 : 1;
        case 157:
        case 158:
            return 1;
        case 207:
            return 41;
        case 172:
        case 230:
            return 2;
        case 11:
            return 4;
        default:
            return 0;
    }
}

Confirmation confirm(Device& device, uint8_t code, const Hits& hits, Served& served) {
    Confirmation c;
    served.outcome = "ok";
    // While the device waits for re-synchronisation, every command but 10 and 11 is refused.
    bool resync_only = device.needs_resync() && code != 10 && code != 11;
    // A nak fault, an unknown command and a profile refusal each give NAK, and all of them are
    // checked before any status fault.
    if (resync_only || hits.has(FaultKind::nak) || !knows(device, code) ||
        device.profile().refused_commands.count(code)) {
        c.bytes = refuse(device, served);
        return c;
    }
    // A status fault replaces the whole confirmation only for commands without data. For data
    // commands the fault is applied in reply instead.
    if (!takes_data(code)) {
        if (const Fault* f = hits.find(FaultKind::status)) {
            c.bytes = error_status(device, static_cast<uint8_t>(f->number_arg(0)),
                                   static_cast<uint16_t>(f->number_arg2(0)), served);
            return c;
        }
        c.bytes = confirm_only(device, code, hits, served);
        return c;
    }
    // Data commands confirm with a bare ACK. The caller then collects data_length bytes and passes
    // them to reply.
    c.bytes = ack();
    c.data_follows = true;
    return c;
}

Bytes reply(Device& device, uint8_t code, std::span<const uint8_t> data, const Hits& hits,
            Served& served) {
    const Profile& p = device.profile();
    served.outcome = "ok";
    // Faults are checked again at reply time, so a data command can still be refused or given an
    // error status after its data.
    if (hits.has(FaultKind::nak)) return refuse(device, served);
    if (const Fault* f = hits.find(FaultKind::status)) {
        return error_status(device, static_cast<uint8_t>(f->number_arg(0)),
                            static_cast<uint16_t>(f->number_arg2(0)), served);
    }
    switch (code) {
        case 29:
            return command_29(device, data);
        case 104:
            return card_104(device, data, hits, served);
        case 157:
        case 158:
            return header_line(p, code, data[0]);
        case 207:
            return daily_limit(p, data);
        case 172:
        case 230:
            return goods_probe(p, code, data);
        case 11:
            // Status 0 only if the device accepts the answer to its challenge; otherwise a NAK,
            // noted again.
            if (device.accept_resync(data)) return {0};
            return refuse(device, served);
        default:
            return refuse(device, served);
    }
}

}  // namespace tx::sim::classic
