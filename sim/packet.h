// SPDX-License-Identifier: MIT
#pragma once
// The adapter packet as the device-side adapter reads and writes it: "MIRLO", then 7-bit
// groups (a prefix byte holding bit 7 of up to seven body bytes, high bit of the first byte in
// the prefix's bit 6), the body being length, flags, [three lengths, command bytes, data,]
// CRC-16/ARC. The simulator's own codec, written apart from the Driver's.

#include <cstdint>
#include <optional>

#include "sim/device.h"

namespace tx::sim::packet {

// An answer packet: the flags and the device's bytes. `bad_crc` spoils the check on purpose.
Bytes answer(uint8_t flags, const Bytes& payload, bool bad_crc = false);

// A request as the PC sends it: flags, confirmation, reply and record lengths, then the command
// bytes (ESC and the code, or the adapter command's type) and the data.
struct Request {
    uint8_t flags = 0;
    uint8_t confirmation = 0;
    uint8_t reply = 0;
    uint8_t record = 0;
    Bytes rest;
};

// A complete packet (magic included) unpacked; nullopt when it is damaged.
std::optional<Request> read_request(const Bytes& packet);

// Gathers bytes into packets: skips what comes before "MIRLO", takes the size from the length.
class Assembler {
  public:
    // True when the byte completed a packet, which packet() then holds.
    bool push(uint8_t byte);
    const Bytes& packet() const { return packet_; }
    bool empty() const { return packet_.empty(); }
    void clear() { packet_.clear(); }

  private:
    Bytes packet_;
};

}  // namespace tx::sim::packet
