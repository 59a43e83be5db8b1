// SPDX-License-Identifier: MIT
#pragma once
// CRC-16/ARC (reflected polynomial 0xA001, initial 0, no final XOR): MirloSTX check digits,
// adapter packets, text-access blocks and the classic re-synchronisation all use this one.

#include <cstddef>
#include <cstdint>
#include <span>

namespace tx {

uint16_t crc16_arc(std::span<const uint8_t> bytes, uint16_t crc = 0);

}  // namespace tx
