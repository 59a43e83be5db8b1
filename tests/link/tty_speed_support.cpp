// SPDX-License-Identifier: MIT
#include "tty_speed_support.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace tx::link::test {

uint32_t tty_output_speed(int fd) {
    // termios2 carries the speed as a plain number in c_ospeed; a failed TCGETS2 ioctl gives 0.
    termios2 t{};
    return ioctl(fd, TCGETS2, &t) == 0 ? t.c_ospeed : 0;
}

}  // namespace tx::link::test
