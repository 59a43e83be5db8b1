// SPDX-License-Identifier: MIT
#pragma once
// The adapter on the device's side of a network or modem link: it takes the classic protocol
// in packets (protocol kind 1), talks to the device and answers with the device's bytes in a
// packet. It wants the password before any request, and (by default) its send and receive
// time-outs set; a long answer comes in two packets, the second on request; "repeat the last
// answer" sends the last packet again.
//
// Faults on the device's table with the request name "packet" hit the adapter's answers, counted
// per packet received: crc (a wrong CRC), nak (the PC's packet is called damaged), stall (no
// answer), noise (bytes before the packet).

#include <string>

#include "sim/journal.h"
#include "sim/packet.h"
#include "sim/session.h"

namespace tx::sim {

struct AdapterOptions {
    std::string password = "12345678";
    bool demand_timeouts = true;  // commands 4 and 5 before the first request
    size_t split_at = 120;        // answers longer than this come in two packets
};

// Answer flags.
inline constexpr uint8_t kPacketDamaged = 0x01;
inline constexpr uint8_t kBadCommand = 0x02;
inline constexpr uint8_t kMorePacket = 0x08;
inline constexpr uint8_t kDeviceSilent = 0x06;
inline constexpr uint8_t kNotAuthorised = 0x10;
inline constexpr uint8_t kNoSendTimeout = 0x20;
inline constexpr uint8_t kNoReceiveTimeout = 0x40;

class Adapter : public Endpoint {
  public:
    Adapter(Device& device, AdapterOptions options, Journal* journal = nullptr);

    Actions feed(std::span<const uint8_t> bytes) override;
    Actions expire() override;
    bool mid_request() const override { return !assembler_.empty(); }

  private:
    void on_packet(Actions& out);
    void on_command(uint8_t type, const Bytes& data, Actions& out);
    void on_request(const packet::Request& request, Actions& out);
    // What the device said to the request, with its delay; nothing when it kept silent.
    Bytes ask_device(const packet::Request& request, Actions& out);
    void answer(Actions& out, uint8_t flags, Bytes payload);
    void note(const std::string& line);

    Device& device_;
    Session session_;
    AdapterOptions options_;
    Journal* journal_;
    packet::Assembler assembler_;
    Hits hits_;
    bool authorised_ = false;
    bool send_timeout_ = false;
    bool receive_timeout_ = false;
    bool answered_ = false;
    uint8_t last_flags_ = 0;
    Bytes last_payload_;
    Bytes rest_;
};

}  // namespace tx::sim
