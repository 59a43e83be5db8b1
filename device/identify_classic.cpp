// SPDX-License-Identifier: MIT
#include "device/identify_classic.h"

#include <algorithm>

#include "device/device_types.h"
#include "device/identify.h"
#include "driver/errors.h"
#include "link/classic.h"

namespace tx::device {

namespace {

constexpr uint8_t kInfoBlockRequest = 3;  // data byte 1 of command 29
constexpr uint8_t kInfoBlockReply = 131;  // status, length, 128 bytes, check byte
// Block 128 holds the unique number (items 21..32, or 44..67 first) and the device number (items 1
// and 2).
constexpr uint8_t kDeviceBlock = 128;

void fetch_block(Driver& d, uint8_t number, InfoBlock& block) {
    d.link.request[1] = kInfoBlockRequest;
    d.link.request[2] = number;
    link::classic_command(d, 29, 1, 2, kInfoBlockReply);
    if (!failed(d)) {
        block.state = InfoBlock::State::read;
        // The length byte is capped at 128, the number of bytes copied, so an index checked
        // against it stays inside the block.
        block.length = std::min<uint8_t>(d.link.reply[2], 128);
        std::copy_n(d.link.reply.begin() + 3, 128, block.bytes.begin());
        return;
    }
    // A device without the block (or without command 29) refuses it.
    if (d.error.number == err::kNakAnswer || d.error.number == err::kCmosCleared) {
        block.state = InfoBlock::State::unsupported;
        clear_error(d);
    }
}

std::string letter_of(uint8_t byte) {
    // A zero byte means no letter.
    return byte == 0 ? std::string() : std::string(1, static_cast<char>(byte));
}

// Items first..last of a block as text, up to the first zero, trailing blanks removed; empty
// when the block or its first item is missing.
std::optional<std::string> block_text(Driver& d, uint8_t block, uint8_t first, uint8_t last) {
    std::string text;
    for (unsigned i = first; i <= last; ++i) {
        auto item = read_info_byte(d, block, static_cast<uint8_t>(i));
        if (failed(d)) return std::nullopt;
        // A missing item, meaning the block is absent or the index is past its length, or a zero
        // byte ends the text; the bytes before it are kept.
        if (!item || *item == 0) break;
        text += static_cast<char>(*item);
    }
    // For an empty or all-blank text find_last_not_of gives npos, and npos + 1 wraps to 0, so the
    // text becomes empty.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

std::optional<std::string> block_unique_number(Driver& d) {
    // Items 44..67 come first; only when they give no text are items 21..32 used. When both are
    // empty the result is nullopt without an error, and the caller asks with a command instead.
    auto alternative = block_text(d, kDeviceBlock, 44, 67);
    if (failed(d)) return std::nullopt;
    if (alternative && !alternative->empty()) return alternative;
    auto number = block_text(d, kDeviceBlock, 21, 32);
    if (failed(d) || !number || number->empty()) return std::nullopt;
    return number;
}

// Reply positions 2..n+1 as text.
std::string reply_text(const Driver& d, size_t n) {
    // Positions 0 and 1 are skipped: with n = 11 this takes positions 2 to 12.
    return std::string(d.link.reply.begin() + 2, d.link.reply.begin() + 2 + n);
}

// The device refused the unique number: command 84 tells whether its memory was cleared.
void refused_unique_number(Driver& d) {
    // The refusal's error is cleared before 84 is sent. Bit 0x10 of reply byte 2 then chooses
    // which error is recorded; a failed 84 leaves its own error.
    clear_error(d);
    link::classic_command(d, 84, 2, 0, 0);
    if (failed(d)) return;
    record(d, d.link.reply[2] & 0x10 ? err::kCmosCleared : err::kNakAnswer);
}

// Probes goods numbers until the search has its answer.
std::optional<uint32_t> search_largest_goods(Driver& d, uint8_t command) {
    types::GoodsSearch search;
    while (!search.answer()) {
        // The probe is sent low byte first: 300 (0x12C) goes out as 0x2C, 0x01.
        d.link.request[1] = static_cast<uint8_t>(search.probe() & 0xFF);
        d.link.request[2] = static_cast<uint8_t>(search.probe() >> 8);
        link::classic_command(d, command, 1, 2, command == 172 ? 36 : 2);
        uint8_t error = d.error.number;
        // Success or a number without goods data means the number exists, and a bad goods number
        // means it lies beyond the end. Any other error ends the search with that error recorded.
        if (error == 0 || error == err::kNoGoodsData) {
            clear_error(d);
            search.exists();
        } else if (error == err::kBadGoodsNumber) {
            clear_error(d);
            search.beyond_end();
        } else {
            return std::nullopt;
        }
    }
    return search.answer();
}

}  // namespace

std::optional<uint8_t> read_info_byte(Driver& d, uint8_t block, uint8_t index) {
    if (failed(d)) return std::nullopt;
    // Information blocks exist only on the classic protocol.
    if (d.assoc.protocol_kind == 2) {
        record(d, err::kNotAvailable);
        return std::nullopt;
    }
    // A block is fetched at most once per command, and a block marked unsupported is not asked
    // again.
    InfoBlock& b = d.device.blocks[block];
    if (b.state == InfoBlock::State::not_read) fetch_block(d, block, b);
    // Indexes at or past the block's length count as missing, so bytes past the block's end are
    // never returned.
    if (failed(d) || b.state != InfoBlock::State::read || index >= b.length) return std::nullopt;
    return b.bytes[index];
}

bool classic_type(Driver& d) {
    auto& dev = d.device;
    auto item = read_info_byte(d, 0, 0);
    if (failed(d)) return false;
    // Item 0 of block 0 gives the type and leaves version and letter to classic_version.
    if (item) {
        dev.type_code = *item;
        dev.type_known = true;
        return true;
    }
    // Command 254 also gives the version in reply byte 3 and the letter in byte 4. The type is
    // reply byte 2 of whichever command succeeded.
    link::classic_command(d, 254, 4, 0, 0);
    if (!failed(d)) {
        dev.version = d.link.reply[3];
        dev.letter = letter_of(d.link.reply[4]);
    } else if (d.error.number == err::kNakAnswer) {
        // An older device: the type alone, the version later from 91, no letter at all.
        clear_error(d);
        link::classic_command(d, 255, 2, 0, 0);
        // The letter becomes empty and the version stays unset, so ensure_version later reads it
        // with 91.
        if (!failed(d)) dev.letter = "";
    }
    // Any other error of 254, or a failed 255, ends the step here.
    if (failed(d)) return false;
    dev.type_code = d.link.reply[2];
    dev.type_known = true;
    return true;
}

bool classic_version(Driver& d) {
    auto& dev = d.device;
    auto version = read_info_byte(d, 0, 1);
    if (failed(d)) return false;
    if (version) {
        auto letter = read_info_byte(d, 0, 2);
        if (failed(d)) return false;
        dev.version = *version;
        dev.letter = letter_of(letter.value_or(0));
        return true;
    }
    link::classic_command(d, 91, 2, 0, 0);
    if (failed(d)) return false;
    // The version is the high four bits of status byte 2: 0x53 gives 5.
    dev.version = static_cast<uint8_t>(d.link.reply[2] / 16);
    // A letter already set by 254 or 255 is kept; only an unset letter becomes empty.
    if (!dev.letter) dev.letter = "";
    return true;
}

std::optional<std::string> classic_model(Driver& d) {
    auto model = block_text(d, 1, 0, 23);
    if (failed(d) || !model || model->empty()) return std::nullopt;
    return model;
}

std::optional<std::string> classic_unique_number(Driver& d) {
    auto from_block = block_unique_number(d);
    if (failed(d) || from_block) return from_block;
    const auto& dev = d.device;
    auto shape =
        types::unique_shape(dev.type_code, dev.version.value_or(0), dev.letter.value_or(""));
    // One byte more than the shape's length is asked for, and the number is cut from reply
    // positions 2 onwards.
    link::classic_command(d, shape.command, static_cast<uint8_t>(shape.length + 1), 0, 0);
    if (!failed(d)) return types::shape_unique_number(shape, reply_text(d, shape.length));
    // Only a plain refusal leads to the 84 check; other errors stay as they are.
    if (d.error.number == err::kNakAnswer) refused_unique_number(d);
    return std::nullopt;
}

std::optional<std::string> classic_device_number(Driver& d) {
    // The second read returns nullopt at once when the first one failed. When both items are
    // present they form a two-character number; otherwise command 192 gives it in reply positions
    // 2 and 3.
    auto first = read_info_byte(d, kDeviceBlock, 1);
    auto second = read_info_byte(d, kDeviceBlock, 2);
    if (failed(d)) return std::nullopt;
    if (first && second) return std::string{static_cast<char>(*first), static_cast<char>(*second)};
    link::classic_command(d, 192, 3, 0, 0);
    if (failed(d)) return std::nullopt;
    return reply_text(d, 2);
}

std::optional<uint32_t> classic_largest_goods(Driver& d) {
    const uint32_t type = d.device.type_code;
    switch (types::goods_source(type)) {
        case types::GoodsSource::zero:
            return 0;
        case types::GoodsSource::command_111:
            link::classic_command(d, 111, 3, 0, 0);
            // Reply bytes 2 and 3 are low byte first: 0x10, 0x27 give 10000.
            if (!failed(d)) return d.link.reply[2] | d.link.reply[3] << 8;
            // Only a refusal falls back to the search, which probes with the type's command.
            if (d.error.number != err::kNakAnswer) return std::nullopt;
            clear_error(d);
            break;
        case types::GoodsSource::search:
            break;
    }
    return search_largest_goods(d, types::goods_probe_command(type));
}

}  // namespace tx::device
