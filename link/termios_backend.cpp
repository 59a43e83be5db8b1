// SPDX-License-Identifier: MIT
#include "link/termios_backend.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "link/tty_attributes.h"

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

bool has_speed_code(uint32_t baud) {
    speed_t code{};
    return speed_code(baud, code);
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

TtyAttributes attributes_of(const termios& t) {
    static_assert(NCCS >= std::tuple_size_v<decltype(TtyAttributes::cc)>);
    TtyAttributes a;
    a.iflag = t.c_iflag;
    a.oflag = t.c_oflag;
    a.cflag = t.c_cflag;
    a.lflag = t.c_lflag;
    a.line = t.c_line;
    std::copy_n(t.c_cc, a.cc.size(), a.cc.begin());
    return a;
}

class TermiosBackend final : public SerialBackend {
  public:
    explicit TermiosBackend(int fd) : fd_(fd) {}
    ~TermiosBackend() override {
        if (fd_ >= 0) close();
    }

    // Any speed the kernel takes; 0 would hang the line up and is no speed.
    int configure(const LineSettings& s) override {
        termios t{};
        if (tcgetattr(fd_, &t) != 0) return errno;
        if (s.baud == 0 || !termios_for(s, t)) return EINVAL;
        int error = apply_tty_attributes(fd_, attributes_of(t), has_speed_code(s.baud), s.baud);
        if (error == 0) baud_ = s.baud;
        return error;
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

    // tcdrain() would wait without a limit while CTS holds the output, so the output queue is
    // watched instead. No event tells that it ran empty: look again when the queued bytes could
    // have left at the line's speed.
    int drain(platform::Deadline deadline) override {
        for (;;) {
            int queued = 0;
            // A device without an output queue to look at has nothing to wait for.
            if (ioctl(fd_, TIOCOUTQ, &queued) != 0) return lacks_facility(errno) ? 0 : errno;
            if (queued <= 0) return 0;
            if (deadline.expired()) return ETIMEDOUT;
            int wait = look_again_ms(queued);
            if (int left = deadline.poll_timeout(); left >= 0) wait = std::min(wait, left);
            ::poll(nullptr, 0, wait);
        }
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
    // The time `queued` bytes take on the line (11 bits each), kept between 1 and 50 ms.
    int look_again_ms(int queued) const {
        uint64_t ms = uint64_t(queued) * 11 * 1000 / baud_;
        return static_cast<int>(std::clamp<uint64_t>(ms, 1, 50));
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
    uint32_t baud_ = 9600;
};

}  // namespace

bool termios_for(const LineSettings& s, termios& t) {
    cfmakeraw(&t);
    if (!apply_byte_size(t, s.byte_size) || !apply_parity(t, s.parity)) return false;
    if (speed_t code{}; speed_code(s.baud, code)) {
        cfsetispeed(&t, code);
        cfsetospeed(&t, code);
    }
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

namespace {

std::string lock_folder() {
    const char* chosen = std::getenv("TAVRINEX_LOCK_DIR");
    return chosen && *chosen ? chosen : "/var/lock";
}

std::string name_part(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The process a UUCP lock file names: ten ASCII digits (HDB style, as minicom writes) or a
// binary int of 4 bytes (the old style); 0 when there is none or none can be seen. A lock file
// that is there but cannot be opened or read (another user's, or a link) may be a live lock:
// -1, with the reason in `error`.
long lock_file_owner(const std::string& file, int& error) {
    // A lock folder that cannot be searched shows no lock file: there is none to count.
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0) return 0;
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        error = errno;
        return errno == ENOENT ? 0 : -1;
    }
    char text[32] = {};
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    error = errno;
    ::close(fd);
    if (n < 0) return -1;
    if (n == 4 && !std::isdigit(static_cast<unsigned char>(text[3]))) {
        int32_t binary = 0;
        std::memcpy(&binary, text, 4);
        return binary;
    }
    return n > 0 ? std::strtol(text, nullptr, 10) : 0;
}

bool alive(long pid) {
    return pid > 0 && pid <= INT_MAX && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

// The live lock of the path's own name or of the node it points to; a lock file that cannot be
// read counts as held.
bool locked_by_uucp(const std::string& path, PortRefusal& refusal) {
    std::string names[2] = {name_part(path), {}};
    if (char* real = ::realpath(path.c_str(), nullptr)) {
        names[1] = name_part(real);
        std::free(real);
    }
    for (const std::string& name : names) {
        if (name.empty()) continue;
        const std::string file = lock_folder() + "/LCK.." + name;
        int error = 0;
        const long owner = lock_file_owner(file, error);
        if (owner < 0) {
            refusal = {EBUSY, 0, file, error};
            return true;
        }
        if (owner != ::getpid() && alive(owner)) {
            refusal = {EBUSY, owner, file, 0};
            return true;
        }
    }
    return false;
}

// The process holding an flock on the descriptor's file, from /proc/locks; 0 when not found.
long flock_holder(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return 0;
    FILE* locks = std::fopen("/proc/locks", "re");
    if (!locks) return 0;
    char line[256];
    long holder = 0;
    while (holder == 0 && std::fgets(line, sizeof line, locks)) {
        char kind[16], access[16];
        long pid = 0;
        unsigned major_number = 0, minor_number = 0;
        unsigned long inode = 0;
        // "1: FLOCK  ADVISORY  WRITE 1234 00:05:123 0 EOF"; waiters ("1: -> FLOCK") do not match.
        if (std::sscanf(line, "%*d: %15s %*s %15s %ld %x:%x:%lu", kind, access, &pid, &major_number,
                        &minor_number, &inode) == 6 &&
            std::strcmp(kind, "FLOCK") == 0 && major_number == major(st.st_dev) &&
            minor_number == minor(st.st_dev) && inode == st.st_ino)
            holder = pid;
    }
    std::fclose(locks);
    return holder;
}

int open_device(const std::string& path, int& error) {
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    // The port table takes 0 for "never opened": keep the line off the standard descriptors.
    if (fd < 3) {
        int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
        int failure = errno;
        ::close(fd);
        if (moved < 0) {
            error = failure;
            return -1;
        }
        fd = moved;
    }
    error = 0;
    return fd;
}

}  // namespace

std::unique_ptr<SerialBackend> open_termios_backend(const std::string& path, PortRefusal& refusal) {
    refusal = {};
    // Before the open: opening a tty raises DTR under the program that holds it.
    if (locked_by_uucp(path, refusal)) return nullptr;
    const int fd = open_device(path, refusal.error);
    if (fd < 0) return nullptr;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        refusal.error = errno == EWOULDBLOCK ? EBUSY : errno;
        refusal.holder = flock_holder(fd);
        ::close(fd);
        return nullptr;
    }
    // Like an unshared Win32 open: nobody else opens the line while it is ours.
    ioctl(fd, TIOCEXCL);
    return std::make_unique<TermiosBackend>(fd);
}

std::unique_ptr<SerialBackend> open_termios_backend(const std::string& path, int& error) {
    PortRefusal refusal;
    auto backend = open_termios_backend(path, refusal);
    error = refusal.error;
    return backend;
}

bool termios_device_opens(const std::string& path) {
    int error = 0;
    const int fd = open_device(path, error);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

std::string port_refusal_text(const std::string& path, const PortRefusal& refusal) {
    // A file that is no terminal opens, and its set-up fails with ENOTTY.
    const char* reason =
        refusal.error == ENOTTY ? "Not a serial device" : strerrordesc_np(refusal.error);
    std::string text = path + ": " + (reason ? reason : "Error " + std::to_string(refusal.error));
    if (refusal.holder != 0 && refusal.lock_file.empty())
        text += " (held by process " + std::to_string(refusal.holder) + ")";
    else if (refusal.holder != 0)
        text += " (locked by process " + std::to_string(refusal.holder) + " in " +
                refusal.lock_file + ")";
    else if (!refusal.lock_file.empty())
        text += " (lock file " + refusal.lock_file +
                " cannot be read: " + (strerrordesc_np(refusal.lock_error) ?: "unknown error") +
                ")";
    return text;
}

}  // namespace tx::link
