// SPDX-License-Identifier: MIT
#pragma once
// An in-process serial line: the Driver's port on one end, a device model (the simulator or a
// test) on the other. It has what a pseudo-terminal lacks: modem lines, line errors and
// pacing. A port whose device path is "inproc:NAME" opens the line registered as NAME.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "link/serial_backend.h"
#include "platform/deadline.h"

namespace tx::link {

enum class LineError : uint8_t { overrun, parity, framing };

class InProcessLine {
  public:
    InProcessLine();
    ~InProcessLine();
    InProcessLine(const InProcessLine&) = delete;
    InProcessLine& operator=(const InProcessLine&) = delete;

    // ---- the device's end ----
    // Bytes toward the PC.
    void device_write(std::span<const uint8_t> bytes);
    // Bytes the PC sent: waits until at least one is there or the deadline passes; returns the
    // count taken (0 on time-out or after close()).
    size_t device_read(std::span<uint8_t> into, platform::Deadline deadline);
    // CTS 0x10, DSR 0x20, RING 0x40, carrier 0x80 as the PC will read them.
    void set_modem_lines(uint8_t lines);
    // Waits until the modem lines are `lines` (a device that drops or raises them from its own
    // thread); false when the deadline passed first.
    bool wait_modem_lines(uint8_t lines, platform::Deadline deadline) const;
    // DTR 0x01 and RTS 0x02 as the PC set them.
    uint8_t pc_lines() const;
    // The PC's next read fails with this line error (its counter goes up by one).
    void inject_line_error(LineError error);
    // Bytes toward the PC arrive paced at 11 bits per byte at this speed (0: at once).
    void set_pacing(uint32_t baud);
    // While held, what the PC writes waits in its output queue, as CTS flow control holds it
    // on a real line; releasing hands it over.
    void hold_output(bool held);
    // The line set-up that the PC applied last (speed, parity, data and stop bits).
    LineSettings pc_settings() const;
    // How many of the PC's reads found no byte due and waited for one: its wake-ups.
    size_t pc_waits() const;
    // How many reads the PC made, waiting or not: its looks at the line.
    size_t pc_reads() const;
    // Wakes every waiter; reads on both ends then return what is left, then nothing.
    void close();

    // ---- the PC's end ----
    std::unique_ptr<SerialBackend> open_pc_end();

    struct State;

  private:
    std::shared_ptr<State> state_;
};

// Makes the line reachable as the device path "inproc:NAME" (replaces an earlier one).
void register_inprocess_line(const std::string& name, std::shared_ptr<InProcessLine> line);
void unregister_inprocess_line(const std::string& name);
std::shared_ptr<InProcessLine> find_inprocess_line(const std::string& name);

}  // namespace tx::link
