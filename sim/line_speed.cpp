// Only the kernel's termios2 tells any speed; it cannot share a file with <termios.h>.
#include "sim/line_speed.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <string>

namespace tx::sim {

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
    }
}

}  // namespace tx::sim
