// SPDX-License-Identifier: MIT
#pragma once
// The MirloSTX frame: STX, header fields cut by GS, FS, data section, four CRC-16/ARC digits,
// ETX. The one builder and the one parser of these bytes; both are pure functions over
// buffers, so they are tested from tables and fuzzed without a device.

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "driver/stx_state.h"

namespace tx::stx {

inline constexpr uint8_t kStx = 0x02;
inline constexpr uint8_t kEtx = 0x03;
inline constexpr uint8_t kFs = 0x1C;
inline constexpr uint8_t kGs = 0x1D;
inline constexpr uint8_t kRs = 0x1E;

inline constexpr size_t kAnswerMax = 1024;   // STX to ETX inclusive
inline constexpr size_t kAnswerMin = 6;      // shorter cannot hold STX, check digits and ETX
inline constexpr size_t kRequestMax = 4096;  // STX to ETX inclusive
inline constexpr size_t kFieldTextMax = 4096;
inline constexpr size_t kNameFieldMax = 9;  // receiver_status and sender of an answer
inline constexpr uint32_t kHeaderNumberMax = 999999999;

// The names the frame checks report.
extern const std::array<const char*, kHeaderFields> kHeaderNames;

// ---- numbers ----

enum class NumberRead { empty, number, bad };

// An unsigned decimal number with optional spaces around it and nothing else; `empty` for a
// text of spaces only. Numbers above 0xFFFFFFFF are `bad`.
NumberRead read_number(std::string_view text, uint32_t& value);

// ---- building ----

// A field with its tag (0 for the mnemonic); present, and numeric when the text is a number.
Field make_field(std::string_view text, uint8_t tag);

// The data section: each present (or non-empty) field as tag and text followed by GS, with
// every GS at the end removed.
std::string join_fields(std::span<const Field> fields);
std::string join_fields(std::initializer_list<Field> fields);

// The header a sender writes: fields at their defaults left empty, empty fields left out,
// the rest joined with GS.
std::string build_header(const Frame& frame);

enum class BuildResult { ok, too_long, framing_byte };

// STX, header, FS, data section, "%.4X" of the CRC, ETX. Refuses a frame over 4096 bytes
// and one whose header or data section holds a byte that would end or restart it.
BuildResult build_frame(const Frame& frame, std::vector<uint8_t>& out);

// ---- parsing ----

struct FrameCheck {
    uint8_t error = 23;           // 0, 23, or 235 for a refused receiver_status
    bool detail_changed = false;  // false: the caller's detail text stays as it was
    std::string detail;           // the new detail text when detail_changed
    Frame frame;                  // filled as far as the checks got
};

// Checks a received frame, STX to ETX inclusive, in the order of the receiver: size, check
// digits, CRC, FS, then the header fields one by one; the first failure decides.
FrameCheck check_frame(std::span<const uint8_t> bytes);

// A valid frame is the answer to request `id` when its command_id is `id` and its direction
// is empty or a lower-case letter.
bool is_answer_to(const Frame& frame, uint32_t id);

// ---- reading tags ----

struct TagLookup {
    size_t count = 0;        // occurrences of the tag at this level
    std::string_view value;  // the first occurrence without its tag byte
};

// Cuts `level` at `separator` and looks for the pieces that begin with `tag`.
TagLookup find_tag(std::string_view level, uint8_t separator, uint8_t tag);

// The single occurrence of `tag` as a field; nothing when it occurs any other number of times.
std::optional<Field> single_tag(std::string_view level, uint8_t separator, uint8_t tag);

// Piece n (from 0) of `text` cut at `separator`; empty when there are fewer pieces.
std::string_view piece(std::string_view text, uint8_t separator, size_t n);

}  // namespace tx::stx
