// SPDX-License-Identifier: MIT
#include "sim/crc.h"

#include <array>

namespace tx::sim {

namespace {

// Builds the byte-at-a-time lookup tables for both reflected CRCs at compile time. crc16_arc folds
// a whole span through one table, and crc32_step folds one byte through the other.
template <typename T>
constexpr std::array<T, 256> reflected_table(T polynomial) {
    std::array<T, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        T c = static_cast<T>(i);
        for (int bit = 0; bit < 8; ++bit) {
            // Reflected form: each bit shifts right, and the polynomial is XORed in whenever a 1
            // falls out at the low end.
            c = (c & 1) ? static_cast<T>((c >> 1) ^ polynomial) : static_cast<T>(c >> 1);
        }
        table[i] = c;
    }
    return table;
}

constexpr auto kArc = reflected_table<uint16_t>(0xA001);
constexpr auto kCrc32 = reflected_table<uint32_t>(0xEDB88320u);

}  // namespace

uint16_t crc16_arc(std::span<const uint8_t> bytes, uint16_t crc) {
    for (uint8_t b : bytes)
        crc = static_cast<uint16_t>((crc >> 8) ^ kArc[(crc ^ b) & 0xFF]);
    return crc;
}

uint32_t crc32_step(uint32_t crc, uint8_t byte) {
    return (crc >> 8) ^ kCrc32[(crc ^ byte) & 0xFF];
}

}  // namespace tx::sim
