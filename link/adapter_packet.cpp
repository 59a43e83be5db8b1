// SPDX-License-Identifier: MIT
#include "link/adapter_packet.h"

#include "driver/crc16.h"

namespace tx::link::adapter {

namespace {

// Each prefix byte covers up to this many body bytes; bit 6-k of the prefix holds bit 7 of the
// k-th byte of its group.
constexpr size_t kGroup = 7;
constexpr uint8_t kHighBit = 0x80;

// Bytes of a packet before its body: the magic.
constexpr size_t kBodyStart = kMagic.size();

}  // namespace

// Works group by group: bit 7 of each raw byte moves into the group's prefix and every wire byte
// goes out with bit 7 set. For example, raw {0x81, 0x02} becomes {0xC0, 0x81, 0x82}.
Bytes encode_body(std::span<const uint8_t> raw) {
    Bytes out;
    out.reserve(encoded_size(raw.size()));
    for (size_t start = 0; start < raw.size(); start += kGroup) {
        size_t prefix_at = out.size();
        uint8_t prefix = kHighBit;
        // A placeholder for the prefix, which is written after the loop once the group's high bits
        // are known.
        out.push_back(0);
        for (size_t k = 0; k < kGroup && start + k < raw.size(); ++k) {
            uint8_t byte = raw[start + k];
            if (byte & kHighBit) prefix |= static_cast<uint8_t>(1u << (6 - k));
            out.push_back(byte | kHighBit);
        }
        out[prefix_at] = prefix;
    }
    return out;
}

// The last group may hold fewer than 7 bytes, so each group takes what is left, up to 7.
std::optional<Bytes> decode_body(std::span<const uint8_t> encoded) {
    Bytes raw;
    raw.reserve(encoded.size());
    size_t at = 0;
    while (at < encoded.size()) {
        uint8_t prefix = encoded[at++];
        size_t count = std::min(kGroup, encoded.size() - at);
        // A prefix without bit 7, or a prefix with nothing after it, makes the whole body invalid.
        if (!(prefix & kHighBit) || count == 0) return std::nullopt;
        for (size_t k = 0; k < count; ++k) {
            uint8_t byte = encoded[at++];
            if (!(byte & kHighBit)) return std::nullopt;
            uint8_t high = (prefix >> (6 - k)) & 1u;
            raw.push_back(static_cast<uint8_t>((byte & 0x7F) | (high << 7)));
        }
    }
    return raw;
}

uint8_t request_flags(const RequestFlags& f) {
    // Device channels 1..8 go into the low three bits as 0..7; channel 0 wraps to 7. Only a device
    // speed of exactly 19200 sets the speed flag.
    uint8_t flags = static_cast<uint8_t>((f.device_channel - 1) & 0x07);
    if (f.device_speed == 19200) flags |= kFlagSpeed19200;
    if (f.confirmed_data) flags |= kFlagConfirmedData;
    if (f.classic) flags |= kFlagClassic;
    if (f.lead_byte) flags |= kFlagLeadByte;
    return flags;
}

std::optional<Bytes> build_packet(const PacketHead& head, std::span<const uint8_t> command,
                                  std::span<const uint8_t> data) {
    // The first byte is a placeholder for the length, which is known only after the command, the
    // data and the CRC are counted.
    Bytes raw{0, head.flags, head.confirmation, head.reply, head.record_length};
    raw.insert(raw.end(), command.begin(), command.end());
    raw.insert(raw.end(), data.begin(), data.end());
    const size_t n = raw.size() + 2;
    // 223 raw bytes encode to 223 + 32 = 255 wire bytes, the most one length byte can count.
    if (n > kMaxRawBody) return std::nullopt;
    // The length counts wire bytes after the magic. For example, a 5-byte head, 2 command bytes
    // and no data give 7 + 2 CRC = 9 raw bytes, which encode to 11.
    raw[0] = static_cast<uint8_t>(encoded_size(n));
    // The CRC covers the length byte and is appended low byte first, so the CRC over the whole raw
    // body, CRC included, comes to 0; parse_answer checks exactly that.
    uint16_t crc = crc16_arc(raw);
    raw.push_back(static_cast<uint8_t>(crc & 0xFF));
    raw.push_back(static_cast<uint8_t>(crc >> 8));
    Bytes packet(kMagic.begin(), kMagic.end());
    Bytes body = encode_body(raw);
    packet.insert(packet.end(), body.begin(), body.end());
    return packet;
}

// The length byte went out with bit 7 forced on. Its true bit 7 sits in bit 6 of the prefix. For
// example, prefix 0x80 with length byte 0x8B gives 11 + 5 = 16 bytes.
size_t packet_size(uint8_t prefix, uint8_t encoded_length) {
    size_t length = (encoded_length & 0x7Fu) | ((prefix & 0x40u) << 1);
    return length + kBodyStart;
}

bool Receiver::push(uint8_t byte) {
    // The first held byte is kept without comparison. A byte that breaks the magic clears what was
    // held and becomes the new first byte.
    if (held_.size() < kMagic.size()) {
        if (!held_.empty() && byte != kMagic[held_.size()]) held_.clear();
        held_.push_back(byte);
        return false;
    }
    held_.push_back(byte);
    // Magic, prefix and length tell the size; a length too small to hold itself ends here.
    return held_.size() >= kBodyStart + 2 && held_.size() >= packet_size(held_[5], held_[6]);
}

std::optional<Answer> parse_answer(std::span<const uint8_t> packet) {
    if (packet.size() <= kBodyStart) return std::nullopt;
    auto raw = decode_body(packet.subspan(kBodyStart));
    if (!raw || raw->size() < kAnswerOverhead) return std::nullopt;
    // A packet passes only if its length byte matches its wire size after the magic and the CRC
    // residue is 0. The flags are raw byte 1, and the payload lies between them and the 2 CRC
    // bytes.
    if ((*raw)[0] != packet.size() - kBodyStart || crc16_arc(*raw) != 0) return std::nullopt;
    Answer answer;
    answer.flags = (*raw)[1];
    answer.payload.assign(raw->begin() + 2, raw->end() - 2);
    return answer;
}

// Codes 1..4 in the low nibble take precedence over the bits 0x10, 0x20 and 0x40, which take
// precedence over codes 5..7. For example, 0x12 gives 36 and 0x15 gives 39. A continuation with no
// other bit set, or flags of 0, fall through to 43.
uint8_t flags_error(uint8_t flags) {
    switch (flags & 0x0F) {
        case 1:
            return 35;
        case 2:
            return 36;
        case 3:
            return 37;
        case 4:
            return 38;
        default:
            break;
    }
    if (flags & 0x10) return 39;
    if (flags & 0x20) return 40;
    if (flags & 0x40) return 41;
    switch (flags & 0x0F) {
        case 5:
            return 20;
        case 6:
            return 21;
        case 7:
            return 42;
        default:
            return 43;
    }
}

}  // namespace tx::link::adapter
