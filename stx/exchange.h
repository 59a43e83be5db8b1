// SPDX-License-Identifier: MIT
#pragma once
// The MirloSTX exchange: one request frame out, frames in until the answer to it arrives,
// its result code turned into the Driver's error number. No retry, no acknowledgement.
//
// Every operation records its errors with tx::record and does nothing while an error is
// recorded. Errors by channel kind (serial, modem, TCP/IP): sending 20 / 32 / 63, receiving
// 21 / 33 / 64, a modem without carrier 30; a frame that fails its checks 23, a refused
// receiver_status 235, a device error as judge_answer() says; a request that cannot be one
// frame (over 4096 bytes, or holding STX, ETX or FS) 53, and nothing is sent.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>

#include "driver/driver.h"
#include "platform/deadline.h"
#include "stx/frame.h"

namespace tx::stx {

// The next command id (0 is skipped when the counter wraps) and a fresh request header.
void begin_request(Driver& d);

// Serves the cash-register server, sends d.stx.request and counts the exchange.
void send_request(Driver& d);

// Reads one frame into d.stx.answer and checks it: error 0 with the extended value and the
// detail text cleared, or the error of the first failed check. A device that goes on sending
// past `until` without ending the frame gets the receive error, as a silent one does.
// `expected`: how many bytes the frame surely has, which a serial line may deliver before the
// reader looks again.
void receive_frame(Driver& d, platform::Deadline until = platform::Deadline::never(),
                   size_t expected = kAnswerMin);

// The longest the answer to a request may take from its sending: the channel's read time-out
// plus the line time of two answer frames of the greatest size (a late frame, then the answer).
// Each byte has its own time-out too; this bounds a device that never stops sending.
platform::Deadline answer_deadline(const Driver& d);

// Receives frames until the answer to d.stx.request, dropping the valid frames of other
// requests, all within answer_deadline(); then judges its result code. True when the error
// number is 0.
bool receive_answer(Driver& d);

// One request with the mnemonic and the tagged fields, and its answer. True when the error
// number is 0; the answer's fields are then read with answer_field() and subfield().
bool exchange(Driver& d, std::string_view mnemonic, std::span<const Field> fields);
bool exchange(Driver& d, std::string_view mnemonic, std::initializer_list<Field> fields = {});

// The single occurrence of the tag among the answer's data fields, or among a field's
// subfields; records 23 when it occurs not exactly once.
std::optional<Field> answer_field(Driver& d, uint8_t tag);
std::optional<Field> subfield(Driver& d, const Field& field, uint8_t tag);

// The field's text as a number within [low, high]; an empty text gives `empty_value` when the
// caller allows one. Records nothing: the caller has recorded 23 before reading.
std::optional<uint32_t> field_number(const Field& field, uint32_t low, uint32_t high,
                                     std::optional<uint32_t> empty_value = std::nullopt);

// The answer's single field of the tag as a number within [low, high]; nothing when the tag
// does not occur once (23 recorded) or its text is no such number (nothing recorded).
std::optional<uint32_t> answer_number(Driver& d, uint8_t tag, uint32_t low, uint32_t high);

}  // namespace tx::stx
