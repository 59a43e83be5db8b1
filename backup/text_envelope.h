// SPDX-License-Identifier: MIT
#pragma once
// The escape envelope of text access over the classic channel. A request is ESC, 0xB0, the
// command text, ESC, 0xB3, each byte written on its own. An answer is ACK alone (no payload),
// NAK (error 24), or ESC, "r", the payload length (high byte, low byte) and the payload.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "driver/driver.h"

namespace tx::backup {

inline constexpr uint8_t kTextOpen = 0xB0;
inline constexpr uint8_t kTextClose = 0xB3;

// ---- the answer's bytes, judged apart from the channel ----

// How long the whole answer is, as far as its first bytes tell: 1 until they show an envelope,
// 4 until its length has come (ESC, the mark and two length bytes), then 4 and the length. The
// answer is complete when `head` holds that many bytes.
size_t text_answer_length(std::span<const uint8_t> head);

struct TextAnswer {
    uint8_t error = 0;         // 24 for NAK, 23 for an answer of no known form
    std::string_view payload;  // within the judged bytes; empty after ACK
};

// A complete answer: ACK, NAK or the envelope with the mark "r".
TextAnswer judge_text_answer(std::span<const uint8_t> answer);

// One request and its answer: serves a cash-register server first, traces the bytes, counts
// the exchange. `payload` is empty after an ACK. Does nothing while an error is recorded.
// Errors: 20 (or the channel's own) when a byte cannot be sent, the errors of ReceiveByte,
// 24 for NAK, 23 for any other answer.
bool text_exchange(Driver& d, std::string_view command, std::string& payload);

}  // namespace tx::backup
