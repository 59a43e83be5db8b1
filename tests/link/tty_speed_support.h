// SPDX-License-Identifier: MIT
#pragma once
// The output speed a tty holds as a number (termios2), which <termios.h> cannot tell for a
// speed without a Bnnn code.

#include <cstdint>

namespace tx::link::test {

// 0 when the attributes cannot be read.
uint32_t tty_output_speed(int fd);

}  // namespace tx::link::test
