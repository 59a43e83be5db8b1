#pragma once
// The escape envelope of text access over the classic channel. A request is ESC, 0xB0, the
// command text, ESC, 0xB3, each byte written on its own. An answer is ACK alone (no payload),
// NAK (error 24), or ESC, "r", the payload length (high byte, low byte) and the payload.

#include <string>
#include <string_view>

#include "driver/driver.h"

namespace tx::backup {

inline constexpr uint8_t kTextOpen = 0xB0;
inline constexpr uint8_t kTextClose = 0xB3;

// One request and its answer: serves a cash-register server first, traces the bytes, counts
// the exchange. `payload` is empty after an ACK. Does nothing while an error is recorded.
// Errors: 20 (or the channel's own) when a byte cannot be sent, the errors of ReceiveByte,
// 24 for NAK, 23 for any other answer.
bool text_exchange(Driver& d, std::string_view command, std::string& payload);

}  // namespace tx::backup
