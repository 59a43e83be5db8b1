#include "link/tty_attributes.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>

namespace tx::link {

static_assert(sizeof(TtyAttributes::cc) == NCCS);

int apply_tty_attributes(int fd, const TtyAttributes& a, bool speed_in_cflag, uint32_t baud) {
    termios2 t{};
    t.c_iflag = a.iflag;
    t.c_oflag = a.oflag;
    t.c_cflag = a.cflag;
    t.c_lflag = a.lflag;
    t.c_line = a.line;
    std::copy(a.cc.begin(), a.cc.end(), t.c_cc);
    if (!speed_in_cflag) {
        t.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
        t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    }
    t.c_ispeed = baud;
    t.c_ospeed = baud;
    return ioctl(fd, TCSETS2, &t) == 0 ? 0 : errno;
}

}  // namespace tx::link
