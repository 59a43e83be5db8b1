#include "link/termios_backend.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace tx::link {

namespace {

// Linux answers these for a device without the facility (a pty has no modem lines).
bool lacks_facility(int error) {
    return error == ENOTTY || error == EINVAL || error == ENOTSUP;
}

int facility_result(int r) {
    if (r == 0) return 0;
    return lacks_facility(errno) ? kNotApplicable : errno;
}

struct SpeedRow {
    uint32_t baud;
    speed_t code;
};

constexpr SpeedRow kSpeeds[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

bool speed_code(uint32_t baud, speed_t& code) {
    for (const auto& row : kSpeeds) {
        if (row.baud == baud) {
            code = row.code;
            return true;
        }
    }
    return false;
}

bool apply_byte_size(termios& t, uint8_t bits) {
    tcflag_t size = 0;
    switch (bits) {
        case 5:
            size = CS5;
            break;
        case 6:
            size = CS6;
            break;
        case 7:
            size = CS7;
            break;
        case 8:
            size = CS8;
            break;
        default:
            return false;
    }
    t.c_cflag = (t.c_cflag & ~CSIZE) | size;
    return true;
}

// Mark and space parity are the sticky forms of odd and even.
bool apply_parity(termios& t, uint8_t parity) {
    t.c_cflag &= ~(PARENB | PARODD | CMSPAR);
    t.c_iflag &= ~(INPCK | IGNPAR | PARMRK);
    switch (parity) {
        case 0:
            return true;
        case 1:
            t.c_cflag |= PARENB | PARODD;
            break;
        case 2:
            t.c_cflag |= PARENB;
            break;
        case 3:
            t.c_cflag |= PARENB | CMSPAR | PARODD;
            break;
        case 4:
            t.c_cflag |= PARENB | CMSPAR;
            break;
        default:
            return false;
    }
    t.c_iflag |= INPCK;
    return true;
}

class TermiosBackend final : public SerialBackend {
  public:
    explicit TermiosBackend(int fd) : fd_(fd) {}
    ~TermiosBackend() override {
        if (fd_ >= 0) close();
    }

    int configure(const LineSettings& s) override {
        termios t{};
        if (tcgetattr(fd_, &t) != 0) return errno;
        if (!termios_for(s, t)) return EINVAL;
        if (tcsetattr(fd_, TCSANOW, &t) == 0) return 0;
        int error = errno;
        return error == EINVAL && only_parity_dropped(t) ? 0 : error;
    }

    int write(std::span<const uint8_t> bytes, platform::Deadline deadline,
              size_t& written) override {
        written = 0;
        while (written < bytes.size()) {
            ssize_t n = ::write(fd_, bytes.data() + written, bytes.size() - written);
            if (n > 0) {
                written += static_cast<size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno != EAGAIN) return errno;
            short events = 0;
            int ready = wait(POLLOUT, deadline, events);
            if (ready < 0) return errno;
            if (ready == 0) return 0;
            if (!(events & POLLOUT)) return EIO;
        }
        return 0;
    }

    int read(std::span<uint8_t> into, platform::Deadline deadline, size_t& got) override {
        got = 0;
        bool announced = false;  // poll() said bytes were there
        for (;;) {
            ssize_t n = ::read(fd_, into.data(), into.size());
            if (n > 0) {
                got = static_cast<size_t>(n);
                return 0;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno != EAGAIN) return errno;
            // Raw mode without VMIN answers "nothing yet" with 0, like EAGAIN; 0 right after
            // poll() announced input is the end of the line (the other side hung up).
            if (announced) return EIO;
            short events = 0;
            int ready = wait(POLLIN, deadline, events);
            if (ready < 0) return errno;
            if (ready == 0) return 0;
            if (!(events & POLLIN)) return EIO;
            announced = true;
        }
    }

    int purge() override { return tcflush(fd_, TCIOFLUSH) == 0 ? 0 : errno; }

    int drain() override {
        while (tcdrain(fd_) != 0) {
            if (errno != EINTR) return errno;
        }
        return 0;
    }

    int modem_lines(uint8_t& lines) override {
        lines = 0;
        int status = 0;
        int r = facility_result(ioctl(fd_, TIOCMGET, &status));
        if (r != 0) return r;
        if (status & TIOCM_CTS) lines |= kLineCts;
        if (status & TIOCM_DSR) lines |= kLineDsr;
        if (status & TIOCM_RNG) lines |= kLineRing;
        if (status & TIOCM_CAR) lines |= kLineCarrier;
        return 0;
    }

    int set_line(OutputLine line, bool on) override {
        int bit = line == OutputLine::dtr ? TIOCM_DTR : TIOCM_RTS;
        return facility_result(ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bit));
    }

    int line_errors(LineErrorCounts& counts) override {
        serial_icounter_struct icount{};
        int r = facility_result(ioctl(fd_, TIOCGICOUNT, &icount));
        if (r != 0) return r;
        counts.overrun = static_cast<uint32_t>(icount.overrun + icount.buf_overrun);
        counts.parity = static_cast<uint32_t>(icount.parity);
        counts.framing = static_cast<uint32_t>(icount.frame);
        return 0;
    }

    int close() override {
        int fd = fd_;
        fd_ = -1;
        // The exclusive mark stays on the terminal while anyone else holds it open (the far end
        // of a pty): drop it, so that the next command can open the line again.
        ioctl(fd, TIOCNXCL);
        return ::close(fd) == 0 ? 0 : errno;
    }

    int descriptor() const override { return fd_; }

  private:
    // A pseudo-terminal carries no parity: the kernel drops it and the C library then reports
    // EINVAL, although everything else was applied.
    bool only_parity_dropped(const termios& wanted) const {
        termios now{};
        if (tcgetattr(fd_, &now) != 0) return false;
        constexpr tcflag_t kParity = PARENB | PARODD | CMSPAR;
        return (now.c_cflag & ~kParity) == (wanted.c_cflag & ~kParity) &&
               cfgetospeed(&now) == cfgetospeed(&wanted);
    }

    // poll() until something happens or the deadline passes: 1 with the events, 0 time-out,
    // -1 failure.
    int wait(short wanted, platform::Deadline deadline, short& events) {
        for (;;) {
            pollfd p{fd_, wanted, 0};
            int r = ::poll(&p, 1, deadline.poll_timeout());
            if (r < 0 && errno == EINTR) continue;
            events = p.revents;
            return r;
        }
    }

    int fd_;
};

}  // namespace

bool termios_for(const LineSettings& s, termios& t) {
    cfmakeraw(&t);
    speed_t code{};
    if (!speed_code(s.baud, code) || !apply_byte_size(t, s.byte_size) || !apply_parity(t, s.parity))
        return false;
    cfsetispeed(&t, code);
    cfsetospeed(&t, code);
    if (s.stop_bits == 0)
        t.c_cflag &= ~CSTOPB;
    else
        t.c_cflag |= CSTOPB;
    t.c_cflag |= CLOCAL | CREAD;
    if (s.cts_flow)
        t.c_cflag |= CRTSCTS;
    else
        t.c_cflag &= ~CRTSCTS;
    t.c_iflag &= ~(IXON | IXOFF | IXANY);
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    return true;
}

std::unique_ptr<SerialBackend> open_termios_backend(const std::string& path, int& error) {
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return nullptr;
    }
    // The port table takes 0 for "never opened": keep the line off the standard descriptors.
    if (fd < 3) {
        int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
        int failure = errno;
        ::close(fd);
        if (moved < 0) {
            error = failure;
            return nullptr;
        }
        fd = moved;
    }
    // Like an unshared Win32 open: nobody else opens the line while it is ours.
    ioctl(fd, TIOCEXCL);
    error = 0;
    return std::make_unique<TermiosBackend>(fd);
}

}  // namespace tx::link
