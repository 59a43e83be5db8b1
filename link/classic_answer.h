// SPDX-License-Identifier: MIT
#pragma once
// The device's side of one classic exchange, judged as its bytes arrive: the confirmation that
// follows ESC and the command code, then the reply that follows the data. Pure: the exchange
// reads the channel and hands the bytes over; this says how many it may read at once without
// reading past the end of a part, where they go in the reply buffer and what error they make.
// The rules it applies (lead bytes, statuses, list ends) are pure functions below.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace tx::link {

inline constexpr uint8_t kEsc = 0x1B;
inline constexpr uint8_t kAck = 0x06;
inline constexpr uint8_t kNak = 0x15;
inline constexpr uint8_t kEndOfList = 0xFF;

// Positions 0..510; the exchange fills 2.. and 256.
using ReplyBuffer = std::array<uint8_t, 511>;
inline constexpr unsigned kLeadPosition = 256;

// One classic request as the exchange and the adapter packets see it.
struct ClassicRequest {
    uint8_t code = 0;
    uint8_t confirmation = 0;   // bytes the device sends right after ESC and the code
    uint8_t data = 0;           // request bytes
    uint8_t reply = 0;          // bytes after the data, status included
    uint8_t record_length = 0;  // block record length of a list reply, 0 for none
    bool lead_byte = false;     // the first reply byte is data, not a status
};

class ClassicAnswer {
  public:
    ClassicAnswer(const ClassicRequest& request, uint32_t type_code, uint8_t protocol_kind);

    // The reply part begins: the data has been sent.
    void begin_reply();
    // How many bytes the current part takes next: 0 when it is complete or the answer has
    // ended the exchange. At most 254 (a whole part of positions 2..255).
    size_t wanted() const;
    // Where those bytes go: reply positions, or a byte of its own for a first byte that is
    // only judged. Fill all of it, then call took().
    std::span<uint8_t> space(ReplyBuffer& reply);
    void took(ReplyBuffer& reply);

    // The error the bytes so far make, 0 for none. With status 122 (222) the two bytes that
    // follow are still wanted.
    uint8_t error() const { return error_; }
    // The first byte of the reply, once it has come.
    std::optional<uint8_t> lead() const { return lead_; }

  private:
    enum class Stage { first_confirmation, confirmation, between, lead, reply, done };

    void take_first_confirmation();
    void take_positions(ReplyBuffer& reply);
    void take_lead(ReplyBuffer& reply);
    bool judge_lead(ReplyBuffer& reply);
    void reply_complete(const ReplyBuffer& reply);
    void end(uint8_t error);

    ClassicRequest request_;
    uint32_t type_code_;
    uint8_t protocol_kind_;
    Stage stage_ = Stage::first_confirmation;
    unsigned next_ = 2, last_ = 0;  // the positions of the current part
    uint8_t single_ = 0;
    uint8_t error_ = 0;
    std::optional<uint8_t> lead_;
};

// ---- the rules, as pure functions ----

// 117, 118, 127 and the NPB family: nine-character unique numbers, no generation shown.
bool is_npb_type(uint32_t type);
// 151, 152, 153, 156, 157: the NPB family proper (re-synchronisation after a NAK).
bool is_npb_family(uint32_t type);

// The block record length of a list reply; nullopt for a command without one. For command 161
// an unknown selector gives 0 (the caller records 208).
std::optional<uint8_t> block_record_length(uint8_t code, uint8_t confirmation, uint8_t data,
                                           uint8_t reply, uint8_t selector, uint32_t type_code);
// The error of a first confirmation byte that is not ACK.
uint8_t confirmation_error(uint8_t byte);
// The error of a non-zero device status.
uint8_t status_error(uint8_t status);
// Whether the first reply byte of the command is data rather than a status.
bool is_lead_byte_command(uint8_t code, uint8_t reply, uint32_t type_code);
// The list rule: the byte at reply position k ends the list.
bool ends_list(uint8_t byte, unsigned position, uint8_t record_length);
// The four request bytes of command 11 from the 26 bytes of command 10 (reply positions 2..27).
std::array<uint8_t, 4> resync_answer(const ReplyBuffer& reply);
// The reply length of the second extended status read: the length the first one announced
// (reply position 3) and the status byte. nullopt when that is more than a reply length holds.
std::optional<uint8_t> extended_status_reply_length(uint8_t announced);

}  // namespace tx::link
