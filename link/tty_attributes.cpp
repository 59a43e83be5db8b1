// SPDX-License-Identifier: MIT
#include "link/tty_attributes.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>

namespace tx::link {

namespace {

// The kernel's own record and the call that takes it: termios2 and TCSETS2 carry any speed;
// powerpc has neither, but its plain termios carries the speeds itself. Where no record carries
// them, only the speeds with a Bnnn code can be set.
#ifdef TCSETS2
using KernelTermios = termios2;
constexpr unsigned long kSetAttributes = TCSETS2;
#else
using KernelTermios = termios;
constexpr unsigned long kSetAttributes = TCSETS;
#endif

// The kernel keeps 19 control characters on most architectures, 23 on mips.
static_assert(NCCS <= std::tuple_size_v<decltype(TtyAttributes::cc)>);

// false: a speed without a Bnnn code that this kernel record cannot carry.
template <typename Record>
bool set_speed(Record& t, bool speed_in_cflag, uint32_t baud) {
    if constexpr (requires { t.c_ispeed = baud, t.c_ospeed = baud; }) {
        if (!speed_in_cflag) {
            t.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
            t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
        }
        t.c_ispeed = baud;
        t.c_ospeed = baud;
        return true;
    } else {
        return speed_in_cflag;
    }
}

}  // namespace

int apply_tty_attributes(int fd, const TtyAttributes& a, bool speed_in_cflag, uint32_t baud) {
    KernelTermios t{};
    t.c_iflag = a.iflag;
    t.c_oflag = a.oflag;
    t.c_cflag = a.cflag;
    t.c_lflag = a.lflag;
    t.c_line = a.line;
    std::copy_n(a.cc.begin(), NCCS, t.c_cc);
    if (!set_speed(t, speed_in_cflag, baud)) return EINVAL;
    return ioctl(fd, kSetAttributes, &t) == 0 ? 0 : errno;
}

}  // namespace tx::link
