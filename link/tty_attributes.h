#pragma once
// Applies a tty's attributes through termios2, which takes any line speed (BOTHER where no
// Bnnn code exists: 28800, 14400, ...). A file of its own because the kernel's termios2 header
// and the C library's <termios.h> cannot meet in one translation unit. Going past tcsetattr()
// also spares a pseudo-terminal its refusal of a set-up that changes nothing but the parity it
// cannot keep.

#include <array>
#include <cstdint>

namespace tx::link {

struct TtyAttributes {
    uint32_t iflag = 0, oflag = 0, cflag = 0, lflag = 0;
    uint8_t line = 0;
    std::array<uint8_t, 19> cc{};  // the control characters the kernel keeps
};

// Applies the attributes. With `speed_in_cflag` the speed is the Bnnn code in cflag; otherwise
// both directions get `baud` as a number. 0 or an errno value.
int apply_tty_attributes(int fd, const TtyAttributes& attributes, bool speed_in_cflag,
                         uint32_t baud);

}  // namespace tx::link
