// SPDX-License-Identifier: MIT
#pragma once
// The simulator's own check sums, written apart from the Driver's so that a misreading of the
// wire format cannot hide on both sides of a test.

#include <cstdint>
#include <span>

namespace tx::sim {

// CRC-16/ARC: reflected polynomial 0xA001, initial 0, no final XOR.
uint16_t crc16_arc(std::span<const uint8_t> bytes, uint16_t crc = 0);

// One byte of the text-access running file checksum: the CRC-32 step of the reflected
// polynomial 0xEDB88320 with no final XOR.
uint32_t crc32_step(uint32_t crc, uint8_t byte);

}  // namespace tx::sim
