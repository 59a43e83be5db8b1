#pragma once
// The classic byte protocol: ESC and a command code, the device's confirmation, the data,
// the device's status and reply. Commands fill d.link.request (positions 1..255) and read
// d.link.reply (positions 2.. of the last confirmation or reply; 256 holds the lead byte of
// lead-byte commands).

#include <array>
#include <cstdint>
#include <optional>

#include "driver/driver.h"

namespace tx::link {

inline constexpr uint8_t kEsc = 0x1B;
inline constexpr uint8_t kAck = 0x06;
inline constexpr uint8_t kNak = 0x15;
inline constexpr uint8_t kEndOfList = 0xFF;

// One classic request as the exchange and the adapter packets see it.
struct ClassicRequest {
    uint8_t code = 0;
    uint8_t confirmation = 0;   // bytes the device sends right after ESC and the code
    uint8_t data = 0;           // request bytes
    uint8_t reply = 0;          // bytes after the data, status included
    uint8_t record_length = 0;  // block record length of a list reply, 0 for none
    bool lead_byte = false;     // the first reply byte is data, not a status
};

// The entry of every classic device request: tries, extended status and re-synchronisation
// around one exchange. Does nothing while an error is recorded.
void classic_command(Driver& d, uint8_t code, uint8_t confirmation, uint8_t data, uint8_t reply);

// One exchange without tries (the steps the tries repeat).
void classic_exchange(Driver& d, uint8_t code, uint8_t confirmation, uint8_t data, uint8_t reply);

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
std::array<uint8_t, 4> resync_answer(const std::array<uint8_t, 511>& reply);

}  // namespace tx::link
