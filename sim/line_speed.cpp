// SPDX-License-Identifier: MIT
// Only the kernel's termios2 tells any speed; it cannot share a file with <termios.h>.
#include "sim/line_speed.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <string>

namespace tx::sim {

namespace {

// What a misheard request's answer looks like at the PC's speed: no STX, ETX, ACK or NAK, so
// that no protocol takes it for an answer.
constexpr uint8_t kGarbage[] = {0xF0, 0x8C, 0xFE, 0x99, 0xE0, 0xF8, 0x80, 0xC6};

}  // namespace

uint32_t terminal_speed(int fd) {
    struct termios2 t {};
    if (ioctl(fd, TCGETS2, &t) != 0) return 0;
    return t.c_ospeed;
}

ByteStream::ReadEnd SpeedCheckedStream::read(Bytes& into, platform::Deadline deadline) {
    for (;;) {
        ReadEnd end = FdStream::read(into, deadline);
        if (end != ReadEnd::data) return end;
        uint32_t line = terminal_speed(fd_);
        if (line == 0 || line == speed_) return end;
        device_.record({"line",
                        std::to_string(into.size()) + " bytes at " + std::to_string(line) + " baud",
                        "noise to a device at " + std::to_string(speed_) + " baud", false});
        if (garbled_) {
            const size_t n = std::min(into.size(), sizeof kGarbage);
            write(std::span<const uint8_t>(kGarbage, n));
        }
    }
}

}  // namespace tx::sim
