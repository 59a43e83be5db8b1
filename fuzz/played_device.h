// SPDX-License-Identifier: MIT
#pragma once
// A device played around the fuzz input, in the process: the serial port of a Driver whose
// answers come from the input, one answer each time the Driver reads and nothing is waiting.
// Time never passes: when the input has run out, a read ends at once as a time-out would.
//
// The input is a list of answers, each a shape byte, a big-endian 16-bit length and that many
// bytes; an empty raw answer is a read that times out. The shape wraps the bytes the way a device
// that gets the rest right would, so that the fuzzer reaches the parsers behind the checks:
//   raw       the bytes as they are;
//   frame     a MirloSTX answer frame to the request just sent, the bytes as its data section;
//   foreign   the same frame with another command id (a late answer, to be dropped);
//   reply104  status and positions 2..214 of command 104 (zeros where bytes are missing) with
//             the check byte that makes them valid;
//   envelope  ESC "r", the length and the bytes (a text-access answer);
//   block     a text-access file block: "LeC", the bytes, LF and their CRC-16, in the envelope
//             (the blocks since the last "LeBRAW" request make the file's checksum);
//   end       "LeE" and that checksum, in the envelope;
//   packet    an adapter answer packet: the first byte its flags, the rest its payload.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "driver/driver.h"
#include "link/serial_backend.h"

namespace tx::fuzz {

enum class Shape : uint8_t { raw, frame, foreign, reply104, envelope, block, end, packet, count };

class PlayedDevice final : public link::SerialBackend {
  public:
    PlayedDevice(const Driver& d, std::span<const uint8_t> script);

    int configure(const link::LineSettings&) override { return 0; }
    int write(std::span<const uint8_t> bytes, platform::Deadline, size_t& written) override;
    int read(std::span<uint8_t> into, platform::Deadline, size_t& got) override;
    int purge() override;
    int drain(platform::Deadline) override { return 0; }
    int modem_lines(uint8_t& lines) override;
    int set_line(link::OutputLine, bool) override { return 0; }
    int line_errors(link::LineErrorCounts& counts) override;
    int descriptor() const override { return -1; }

  private:
    bool next_answer();
    void shape(Shape shape, std::span<const uint8_t> bytes);

    const Driver& d_;
    std::span<const uint8_t> script_;
    std::vector<uint8_t> heard_;  // what the Driver sent since the last answer
    std::vector<uint8_t> pending_;
    size_t at_ = 0;
    uint32_t file_checksum_ = 0;
};

// Opens COM1 of the Driver on a device played from `script` (channel kind and protocol kind as
// given; the association's other values are the defaults of a serial line at 9600 b/s).
void open_played_channel(Driver& d, std::span<const uint8_t> script, uint8_t channel_kind,
                         uint8_t protocol_kind);

}  // namespace tx::fuzz
