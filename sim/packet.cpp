// SPDX-License-Identifier: MIT
#include "sim/packet.h"

#include "sim/crc.h"

namespace tx::sim::packet {

namespace {

// MAGIC_SIZE leaves out the terminating NUL of the literal, so only the five letters are compared
// and emitted.
constexpr char MAGIC[] = "MIRLO";
constexpr size_t MAGIC_SIZE = 5;

// Every body byte leaves with bit 7 set; bit 7 of byte i of a group travels in bit (6 - i) of
// the group's prefix.
Bytes to_wire(const Bytes& body) {
    // For body {0x10, 0x90}, the single group's prefix starts at 0x80 and gains 0x40 >> 1 = 0x20
    // for the second byte, giving 0xA0. The wire is then MIRLO, 0xA0, 0x90, 0x90.
    Bytes wire(MAGIC, MAGIC + MAGIC_SIZE);
    for (size_t group = 0; group < body.size(); group += 7) {
        size_t end = std::min(body.size(), group + 7);
        uint8_t prefix = 0x80;
        for (size_t i = group; i < end; ++i)
            if (body[i] >= 0x80) prefix |= static_cast<uint8_t>(0x40 >> (i - group));
        wire.push_back(prefix);
        for (size_t i = group; i < end; ++i)
            wire.push_back(static_cast<uint8_t>(body[i] | 0x80));
    }
    return wire;
}

// Decoding starts right after the magic without checking it. It returns nullopt for a prefix below
// 0x80, a prefix with nothing after it, or any data byte below 0x80. The last group may be shorter
// than seven.
std::optional<Bytes> from_wire(const Bytes& packet) {
    Bytes body;
    size_t i = MAGIC_SIZE;
    while (i < packet.size()) {
        uint8_t prefix = packet[i++];
        if (prefix < 0x80 || i == packet.size()) return std::nullopt;
        for (int k = 0; k < 7 && i < packet.size(); ++k, ++i) {
            uint8_t b = packet[i];
            if (b < 0x80) return std::nullopt;
            bool high = prefix & (0x40 >> k);
            body.push_back(high ? b : static_cast<uint8_t>(b & 0x7F));
        }
    }
    return body;
}

size_t wire_length(size_t body_bytes) {
    // Each started group of seven adds one prefix byte, so 8 body bytes take 8 + 2 = 10 wire
    // bytes.
    return body_bytes + (body_bytes + 6) / 7;
}

}  // namespace

Bytes answer(uint8_t flags, const Bytes& payload, bool bad_crc) {
    Bytes body;
    // The length byte counts the wire bytes after the magic for a body of payload + 4 bytes
    // (length, flags, two CRC bytes). A 3-byte payload gives a 7-byte body and a length of 8.
    body.push_back(static_cast<uint8_t>(wire_length(payload.size() + 4)));
    body.push_back(flags);
    body.insert(body.end(), payload.begin(), payload.end());
    uint16_t crc = crc16_arc(body);
    // Flipping 0x0101 changes one bit in each CRC byte, so both transmitted bytes are wrong.
    if (bad_crc) crc ^= 0x0101;
    // The CRC goes low byte first, which read_request checks in the same order.
    body.push_back(static_cast<uint8_t>(crc));
    body.push_back(static_cast<uint8_t>(crc >> 8));
    return to_wire(body);
}

std::optional<Request> read_request(const Bytes& packet) {
    auto body = from_wire(packet);
    // Length, flags, three lengths, at least one command byte, CRC.
    if (!body || body->size() < 8 || (*body)[0] != packet.size() - MAGIC_SIZE) return std::nullopt;
    uint16_t crc = crc16_arc(std::span(body->data(), body->size() - 2));
    if (body->at(body->size() - 2) != (crc & 0xFF) || body->back() != (crc >> 8))
        return std::nullopt;
    Request r{(*body)[1], (*body)[2], (*body)[3], (*body)[4], {}};
    r.rest.assign(body->begin() + 5, body->end() - 2);
    return r;
}

// While the magic is incomplete, a wrong byte resets the buffer, and a wrong 'M' is kept as a
// fresh start. So "MIMIRLO" still resynchronises on the second "MI".
bool Assembler::push(uint8_t byte) {
    if (packet_.size() < MAGIC_SIZE) {
        if (static_cast<char>(byte) == MAGIC[packet_.size()])
            packet_.push_back(byte);
        else
            packet_.assign(byte == 'M' ? 1 : 0, 'M');
        return false;
    }
    packet_.push_back(byte);
    if (packet_.size() < MAGIC_SIZE + 2) return false;
    // The length is the first body byte: its low seven bits come from packet_[6] and its bit 7
    // from bit 0x40 of the group prefix packet_[5]. After completion, further pushes keep
    // returning true until clear() is called.
    size_t length = (packet_[6] & 0x7F) | ((packet_[5] & 0x40) ? 0x80 : 0);
    return packet_.size() >= MAGIC_SIZE + length;
}

}  // namespace tx::sim::packet
