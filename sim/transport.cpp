#include "sim/transport.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace tx::sim {

namespace {

using Clock = platform::Deadline::Clock;

platform::Deadline at(Clock::time_point when) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(when - Clock::now());
    return platform::Deadline::after(left.count() > 0 ? left : std::chrono::milliseconds(0));
}

// Writes at 11 bits per byte: each byte leaves no earlier than its time on the line.
bool write_paced(ByteStream& stream, std::span<const uint8_t> bytes, uint32_t baud) {
    if (baud == 0 || stream.paces(baud)) return stream.write(bytes);
    auto per_byte = std::chrono::nanoseconds(11'000'000'000LL / baud);
    auto start = Clock::now();
    size_t sent = 0;
    while (sent < bytes.size()) {
        size_t due = static_cast<size_t>((Clock::now() - start) / per_byte) + 1;
        due = std::min(due, bytes.size());
        if (due > sent) {
            if (!stream.write(bytes.subspan(sent, due - sent))) return false;
            sent = due;
        }
        if (sent < bytes.size() && !stream.wait(at(start + per_byte * sent))) return false;
    }
    return true;
}

// Performs a session's actions; the first answer waits for the turnaround time.
ServeEnd perform(ByteStream& stream, const Actions& actions, const ServeOptions& options) {
    bool first = true;
    for (const Action& a : actions) {
        switch (a.kind) {
            case Action::Kind::drop:
                stream.hang_up();
                return ServeEnd::dropped;
            case Action::Kind::pause:
                if (!stream.wait(platform::Deadline::after(a.pause))) return ServeEnd::stopped;
                break;
            case Action::Kind::lines:
                stream.set_lines(a.lines);
                break;
            case Action::Kind::write:
                if (first && options.turnaround.count() > 0 &&
                    !stream.wait(platform::Deadline::after(options.turnaround))) {
                    return ServeEnd::stopped;
                }
                first = false;
                if (!write_paced(stream, a.bytes, options.baud)) return ServeEnd::failed;
                break;
        }
    }
    return ServeEnd::peer_left;  // meaning: go on
}

}  // namespace

StopSignal::StopSignal() {
    fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

StopSignal::~StopSignal() {
    if (fd_ >= 0) close(fd_);
}

void StopSignal::trigger() {
    triggered_.store(true);
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(fd_, &one, sizeof one);
}

int wait_readable(int fd, const StopSignal& stop, platform::Deadline deadline) {
    while (true) {
        if (stop.triggered()) return -1;
        // poll() skips a negative descriptor, so fd -1 waits for the stop signal alone.
        pollfd fds[2] = {{stop.fd(), POLLIN, 0}, {fd, POLLIN, 0}};
        int n = poll(fds, 2, deadline.poll_timeout());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 || fds[0].revents || stop.triggered()) return -1;
        if (fds[1].revents) return 1;
        if (n == 0 || deadline.expired()) return 0;
    }
}

ServeEnd serve(ByteStream& stream, Device& device, const ServeOptions& options) {
    Session session(device);
    return serve(stream, session, options);
}

ServeEnd serve(ByteStream& stream, Endpoint& session, const ServeOptions& options) {
    Bytes input;
    while (true) {
        auto deadline = session.mid_request() ? platform::Deadline::after(options.request_limit)
                                              : platform::Deadline::never();
        Actions actions;
        switch (stream.read(input, deadline)) {
            case ByteStream::ReadEnd::data:
                actions = session.feed(input);
                break;
            case ByteStream::ReadEnd::timeout:
                actions = session.expire();
                break;
            case ByteStream::ReadEnd::closed:
                return ServeEnd::peer_left;
            case ByteStream::ReadEnd::stopped:
                return ServeEnd::stopped;
        }
        ServeEnd end = perform(stream, actions, options);
        if (end != ServeEnd::peer_left) return end;
    }
}

ByteStream::ReadEnd FdStream::read(Bytes& into, platform::Deadline deadline) {
    while (true) {
        if (stop_.triggered()) return ReadEnd::stopped;
        bool idle = deadline.when() == platform::Deadline::Clock::time_point::max();
        pollfd fds[3] = {
            {stop_.fd(), POLLIN, 0}, {fd_, POLLIN, 0}, {idle ? preempt_fd_ : -1, POLLIN, 0}};
        int n = poll(fds, 3, deadline.poll_timeout());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 || fds[0].revents) return ReadEnd::stopped;
        if (fds[1].revents == 0 && fds[2].revents) return ReadEnd::closed;
        if (fds[1].revents == 0) {
            if (n == 0 || deadline.expired()) return ReadEnd::timeout;
            continue;
        }
        into.resize(4096);
        ssize_t got = ::read(fd_, into.data(), into.size());
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (got <= 0) return ReadEnd::closed;
        into.resize(static_cast<size_t>(got));
        return ReadEnd::data;
    }
}

bool FdStream::write(std::span<const uint8_t> bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const uint8_t* from = bytes.data() + done;
        size_t count = bytes.size() - done;
        ssize_t n = socket_ ? ::send(fd_, from, count, MSG_NOSIGNAL) : ::write(fd_, from, count);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            // The PC is not reading: wait for room, or for the stop signal.
            pollfd fds[2] = {{stop_.fd(), POLLIN, 0}, {fd_, POLLOUT, 0}};
            if (poll(fds, 2, -1) < 0 && errno != EINTR) return false;
            if (fds[0].revents || stop_.triggered()) return false;
            continue;
        }
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool FdStream::wait(platform::Deadline deadline) {
    return wait_readable(-1, stop_, deadline) >= 0;
}

void FdStream::hang_up() {
    if (socket_) ::shutdown(fd_, SHUT_RDWR);
}

}  // namespace tx::sim
