// SPDX-License-Identifier: MIT
#pragma once
// What the identification found out about the device: a plain record that tx::Driver holds and
// the device code fills in.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace tx::device {

// One information block of the device (command 29), cached for the command.
struct InfoBlock {
    enum class State : uint8_t { not_read, read, unsupported };
    State state = State::not_read;
    uint8_t length = 0;  // items 0..length-1 exist
    std::array<uint8_t, 128> bytes{};
};

// The identification's options, kept between commands (set through the exported setters).
struct IdentifyOptions {
    bool verify_number = true;       // the frame compares the device number (22)
    bool read_largest_goods = true;  // the largest goods number is read and shown
};

// What the identification found out about the device on the channel. Each item is read at
// most once per command; an empty optional is an item not read yet.
struct DeviceInfo {
    // The code the classic exchange chooses its variants by: 0 until it is known.
    uint32_t type_code = 0;
    bool type_known = false;
    std::optional<uint8_t> version;
    std::optional<std::string> letter;  // one character, or empty when the device gives none
    std::optional<std::string> model;
    std::optional<std::string> unique_number;
    std::optional<std::string> device_number;
    std::optional<std::string> generation;
    std::optional<bool> no_goods_limit;
    std::optional<bool> fpa;
    bool remapped = false;                  // 132/133 and 136 already shown as their older types
    bool mirlostx_tried = false;            // the classic device was asked "XTR" once
    std::optional<uint32_t> largest_goods;  // empty: unknown ("?????")
    std::string identifier;
    std::string source;
    // ECRTBUF.TXT: the device was found there, or its line is still to be appended after the
    // device number was read (commands that check the number).
    bool found_in_buffer = false;
    bool append_pending = false;
    std::map<uint8_t, InfoBlock> blocks;

    // Kept between commands.
    IdentifyOptions options;
    // The items are cleared at the next command's start. Set from the start, by a closed
    // channel and by ZadanieOdswiezeniaDanychIdentyfikujacychKase; nothing clears it, so every
    // command identifies its device anew (with ECRTBUF.TXT to spare it the slow items).
    bool stale = true;

    // Every item back to "not read"; the options and the stale mark stay.
    void clear_items() {
        DeviceInfo fresh;
        fresh.options = options;
        fresh.stale = stale;
        *this = std::move(fresh);
    }
};

}  // namespace tx::device
