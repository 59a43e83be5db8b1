// SPDX-License-Identifier: MIT
#pragma once
// The packets a modem or network adapter wraps around the classic protocol (protocol kind 1):
// "MIRLO", then a body in 7-bit form (every wire byte has bit 7 set; a prefix byte before each
// group of up to 7 body bytes carries their bit 7). The body is the length, the flags, three
// lengths, the command bytes, the data and a CRC-16/ARC. Pure encoder, decoder and receiver:
// no I/O here.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tx::link::adapter {

using Bytes = std::vector<uint8_t>;

inline constexpr std::array<uint8_t, 5> kMagic = {'M', 'I', 'R', 'L', 'O'};
// The encoded length is one byte, so a body carries at most this many raw bytes.
inline constexpr size_t kMaxRawBody = 223;
// Raw body bytes around the payload of an answer: length and flags before, CRC after.
inline constexpr size_t kAnswerOverhead = 4;

// Flags of a request packet.
inline constexpr uint8_t kFlagSpeed19200 = 0x08;
inline constexpr uint8_t kFlagConfirmedData = 0x10;
inline constexpr uint8_t kFlagClassic = 0x20;
inline constexpr uint8_t kFlagLeadByte = 0x40;
// Low nibble of an answer's flags: a long answer continues in another packet.
inline constexpr uint8_t kContinues = 0x08;

// Encoded size of n raw body bytes: one prefix byte per group of 7.
constexpr size_t encoded_size(size_t n) {
    return n + (n + 6) / 7;
}

// Raw body bytes to their 7-bit wire form.
Bytes encode_body(std::span<const uint8_t> raw);
// The wire form back to raw bytes; nullopt when a byte lacks bit 7 or a group is only a prefix.
std::optional<Bytes> decode_body(std::span<const uint8_t> encoded);

struct RequestFlags {
    uint8_t device_channel = 1;  // 1..8
    uint32_t device_speed = 9600;
    bool classic = true;
    bool confirmed_data = false;  // a confirmation is expected and there is data
    bool lead_byte = false;
};
uint8_t request_flags(const RequestFlags& f);

struct PacketHead {
    uint8_t flags = 0;
    uint8_t confirmation = 0;
    uint8_t reply = 0;
    uint8_t record_length = 0;
};

// The whole packet: magic, then the encoded body of the head, the command bytes (ESC and the
// code, or an adapter command's type) and the data, with the CRC. nullopt when the body would
// not fit in a packet.
std::optional<Bytes> build_packet(const PacketHead& head, std::span<const uint8_t> command,
                                  std::span<const uint8_t> data);

// Takes the received bytes one at a time and says when a packet is complete. Until the magic
// is held, a byte that does not continue it starts a new packet (and is not compared itself).
class Receiver {
  public:
    bool push(uint8_t byte);  // true: packet() is complete
    const Bytes& packet() const { return held_; }
    void reset() { held_.clear(); }

  private:
    Bytes held_;
};

// The size of the whole packet from its first 7 bytes (magic, prefix, encoded length).
size_t packet_size(uint8_t prefix, uint8_t encoded_length);

struct Answer {
    uint8_t flags = 0;
    Bytes payload;  // the device's bytes it carries
};

// A complete packet checked and unpacked; nullopt when it is damaged (a wrong CRC, a body that
// is no 7-bit form, fewer bytes than length, flags and CRC).
std::optional<Answer> parse_answer(std::span<const uint8_t> packet);

// The error an answer's flags report when they are neither 0 nor a continuation.
uint8_t flags_error(uint8_t flags);

}  // namespace tx::link::adapter
