// SPDX-License-Identifier: MIT
#include "sim/transport.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <optional>

namespace tx::sim {

namespace {

using Clock = platform::Deadline::Clock;
using platform::Deadline;

// The time one byte of 11 bits takes on the line; zero without a line speed.
Clock::duration byte_time(uint32_t baud) {
    if (baud == 0) return Clock::duration::zero();
    return std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(11'000'000'000LL) /
                                                       baud);
}

// Waits until `when`, unless it has passed; false when asked to stop first.
bool wait_until(ByteStream& stream, Clock::time_point when) {
    return when <= Clock::now() || stream.wait(Deadline::at(when));
}

// Writes at 11 bits per byte from `start` on: each run of up to `run` bytes leaves once the
// bits of its last byte have had their time on the line. Bytes are counted before they leave,
// so a peer that has read them sees them counted. Returns when the line is free again, or
// nothing when the stream failed.
std::optional<Clock::time_point> write_paced(ByteStream& stream, std::span<const uint8_t> bytes,
                                             uint32_t baud, uint32_t run, Clock::time_point start,
                                             std::atomic<uint64_t>& counted) {
    if (!wait_until(stream, start)) return std::nullopt;
    if (baud == 0 || stream.paces(baud)) {
        counted += bytes.size();
        if (!stream.write(bytes)) return std::nullopt;
        return std::max(start, Clock::now());
    }
    const auto per_byte = byte_time(baud);
    const size_t per_run = std::max<uint32_t>(run, 1);
    size_t sent = 0;
    while (sent < bytes.size()) {
        const size_t run_end = std::min(sent + per_run, bytes.size());
        if (!wait_until(stream, start + per_byte * run_end)) return std::nullopt;
        // A late wake-up sends what the line would have delivered meanwhile, in whole runs.
        size_t due = std::min<size_t>((Clock::now() - start) / per_byte, bytes.size());
        if (due < bytes.size()) due = std::max(run_end, sent + (due - sent) / per_run * per_run);
        if (due > sent) {
            counted += due - sent;
            if (!stream.write(bytes.subspan(sent, due - sent))) return std::nullopt;
        }
        sent = std::max(sent, due);
    }
    return start + per_byte * bytes.size();
}

// Performs a session's actions for a request whose last byte arrived at `request_end`: the
// first answer leaves the turnaround time after it. Each wait is one wait to its moment, so a
// late wake-up is not added to the next wait.
ServeEnd perform(ByteStream& stream, const Actions& actions, const ServeOptions& options,
                 Stats& stats, Clock::time_point request_end) {
    bool first = true;
    Clock::time_point line_free = request_end;
    for (const Action& a : actions) {
        switch (a.kind) {
            case Action::Kind::drop:
                stream.hang_up();
                return ServeEnd::dropped;
            case Action::Kind::pause:
                line_free = std::max(line_free, Clock::now()) + a.pause;
                if (!wait_until(stream, line_free)) return ServeEnd::stopped;
                break;
            case Action::Kind::lines:
                stream.set_lines(a.lines);
                break;
            case Action::Kind::hold: {
                const uint32_t number = a.holds->begin();
                while (!a.holds->released(number)) {
                    if (!stream.wait_for(a.holds->fd())) return ServeEnd::stopped;
                    a.holds->take();
                }
                // The answer's time is counted from now, as if the request had come now.
                line_free = std::max(line_free, Clock::now());
                break;
            }
            case Action::Kind::write: {
                if (first) {
                    line_free += options.turnaround;
                    ++stats.exchanges;
                    first = false;
                }
                auto end = write_paced(stream, a.bytes, options.baud, options.run, line_free,
                                       stats.bytes_out);
                if (!end) return ServeEnd::failed;  // a write failed, or a wait was stopped
                line_free = *end;
                break;
            }
        }
    }
    return ServeEnd::peer_left;  // meaning: go on
}

// The line from the PC: with a line speed a byte arrives in full one byte time after the one
// before it, and no earlier than it was read.
class InboundLine {
  public:
    explicit InboundLine(uint32_t baud) : per_byte_(byte_time(baud)) {}
    Clock::time_point arrival(Clock::time_point read_at) {
        free_ = std::max(free_, read_at) + per_byte_;
        return free_;
    }

  private:
    Clock::duration per_byte_;
    Clock::time_point free_{};
};

// Feeds the bytes one at a time; a byte that completes a request is answered once it has
// arrived in full.
ServeEnd take_input(ByteStream& stream, Endpoint& session, const Bytes& input, InboundLine& line,
                    const ServeOptions& options, Stats& stats) {
    stats.bytes_in += input.size();
    const auto read_at = Clock::now();
    for (uint8_t byte : input) {
        const auto arrived = line.arrival(read_at);
        Actions actions = session.feed({&byte, 1});
        if (actions.empty()) continue;
        ServeEnd end = perform(stream, actions, options, stats, arrived);
        if (end != ServeEnd::peer_left) return end;
    }
    return ServeEnd::peer_left;
}

// The time left until the deadline for ppoll; null when it never comes.
const timespec* time_left(const Deadline& deadline, timespec& out) {
    if (deadline.when() == Clock::time_point::max()) return nullptr;
    auto left =
        std::chrono::duration_cast<std::chrono::nanoseconds>(deadline.when() - Clock::now());
    long long ns = std::max<long long>(left.count(), 0);
    out.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
    out.tv_nsec = static_cast<long>(ns % 1'000'000'000);
    return &out;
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
        // poll() skips a negative descriptor, so fd -1 waits for the stop signal alone. The
        // wait is to the nanosecond: line pacing waits a byte time of a tenth of a millisecond.
        pollfd fds[2] = {{stop.fd(), POLLIN, 0}, {fd, POLLIN, 0}};
        timespec left{};
        int n = ppoll(fds, 2, time_left(deadline, left), nullptr);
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
    InboundLine line(options.baud);
    // Equipment in front of devices keeps no counters of its own.
    Stats spare;
    Stats& stats = session.line_stats() ? *session.line_stats() : spare;
    Bytes input;
    while (true) {
        auto deadline = session.mid_request() ? platform::Deadline::after(options.request_limit)
                                              : platform::Deadline::never();
        ServeEnd end = ServeEnd::peer_left;
        switch (stream.read(input, deadline)) {
            case ByteStream::ReadEnd::data:
                end = take_input(stream, session, input, line, options, stats);
                break;
            case ByteStream::ReadEnd::timeout:
                end = perform(stream, session.expire(), options, stats, Clock::now());
                break;
            case ByteStream::ReadEnd::closed:
                return ServeEnd::peer_left;
            case ByteStream::ReadEnd::stopped:
                return ServeEnd::stopped;
        }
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

bool FdStream::wait_for(int fd) {
    return wait_readable(fd, stop_, platform::Deadline::never()) > 0;
}

void FdStream::hang_up() {
    if (socket_) ::shutdown(fd_, SHUT_RDWR);
}

}  // namespace tx::sim
