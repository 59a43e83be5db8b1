// SPDX-License-Identifier: MIT
#pragma once
// The transport under a serial port record: a termios device or an in-process line. The port
// layer above keeps the Winseria rules (records, time limits, error flags); a backend only
// moves bytes and drives lines.

#include <cstddef>
#include <cstdint>
#include <span>

#include "driver/link_state.h"
#include "platform/deadline.h"

namespace tx::link {

// Results of backend operations: 0, an errno value, or kNotApplicable when the transport has
// no such thing (a pseudo-terminal has no modem lines and no line error counters).
inline constexpr int kNotApplicable = -1;

struct LineSettings {
    uint32_t baud = 9600;
    uint8_t parity = 2;     // 0 none, 1 odd, 2 even, 3 mark, 4 space
    uint8_t stop_bits = 0;  // 0 one, 1 one and a half, 2 two
    uint8_t byte_size = 8;
    bool cts_flow = false;  // output held while CTS is low
};

enum class OutputLine : uint8_t { dtr, rts };

// Modem status bits as ModemStatus reports them.
inline constexpr uint8_t kLineCts = 0x10;
inline constexpr uint8_t kLineDsr = 0x20;
inline constexpr uint8_t kLineRing = 0x40;
inline constexpr uint8_t kLineCarrier = 0x80;
// The PC's output lines as an in-process device sees them.
inline constexpr uint8_t kLineDtr = 0x01;
inline constexpr uint8_t kLineRts = 0x02;

class SerialBackend {
  public:
    virtual ~SerialBackend() = default;

    // Applies speed, parity, data and stop bits and flow control; raw mode, nothing else.
    virtual int configure(const LineSettings& settings) = 0;
    // Queues the bytes for the line, waiting for room until the deadline; `written` says how
    // many were queued. Flow control may hold them there: drain() tells when they have left.
    virtual int write(std::span<const uint8_t> bytes, platform::Deadline deadline,
                      size_t& written) = 0;
    // Waits until at least one byte has arrived or the deadline has passed, then takes what
    // has arrived (up to into.size()). A time-out is 0 with got == 0.
    virtual int read(std::span<uint8_t> into, platform::Deadline deadline, size_t& got) = 0;
    // Discards unsent output and unread input.
    virtual int purge() = 0;
    // Waits until the queued output has been handed to the line: 0, ETIMEDOUT when the
    // deadline passed first (CTS held low), or another errno value.
    virtual int drain(platform::Deadline deadline) = 0;
    virtual int modem_lines(uint8_t& lines) = 0;
    virtual int set_line(OutputLine line, bool on) = 0;
    virtual int line_errors(LineErrorCounts& counts) = 0;
    // Releases the line; later calls fail. The destructor releases it too, silently.
    virtual int close() { return 0; }
    // The file descriptor behind the port, -1 when there is none.
    virtual int descriptor() const = 0;
};

}  // namespace tx::link
