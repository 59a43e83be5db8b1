// SPDX-License-Identifier: MIT
#pragma once
// Applies a tty's attributes through the kernel's own record (termios2, or termios where it
// carries the speeds as on powerpc), which takes any line speed (BOTHER where no Bnnn code
// exists: 28800, 14400, ...); a kernel without such a record takes the Bnnn speeds only. A file
// of its own because the kernel's termios header and the C library's <termios.h> cannot meet in
// one translation unit. Going past tcsetattr() also spares a pseudo-terminal its refusal of a
// set-up that changes nothing but the parity it cannot keep.

#include <array>
#include <cstdint>

namespace tx::link {

struct TtyAttributes {
    uint32_t iflag = 0, oflag = 0, cflag = 0, lflag = 0;
    uint8_t line = 0;
    // The control characters, as many as the C library's termios holds (32; the kernel keeps
    // 19, or 23 on mips).
    std::array<uint8_t, 32> cc{};
};

// Applies the attributes. With `speed_in_cflag` the speed is the Bnnn code in cflag; otherwise
// both directions get `baud` as a number (EINVAL where the kernel takes no such number). 0 or an
// errno value.
int apply_tty_attributes(int fd, const TtyAttributes& attributes, bool speed_in_cflag,
                         uint32_t baud);

}  // namespace tx::link
