// SPDX-License-Identifier: MIT
#include "link/socket_channel.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "link/link_errors.h"
#include "platform/deadline.h"

namespace tx::link::net {

namespace {

constexpr size_t kReceiveChunk = 4096;
constexpr int kDiscardLimit = 256;

SocketEntry& current(Driver& d) {
    return d.link.net->sockets[d.link.net->selector];
}

platform::Deadline deadline_after_seconds(uint32_t seconds) {
    return platform::Deadline::after(std::chrono::seconds(seconds));
}

// poll() one descriptor until ready or the deadline: 1 ready, 0 time-out, -1 failure.
int wait_ready(int fd, short events, platform::Deadline deadline) {
    for (;;) {
        pollfd p{fd, events, 0};
        int r = ::poll(&p, 1, deadline.poll_timeout());
        if (r < 0 && errno == EINTR) continue;
        return r;
    }
}

// Waits out the deadline without a descriptor (a peer that closed sends nothing more).
void wait_until(platform::Deadline deadline) {
    while (!deadline.expired())
        ::poll(nullptr, 0, deadline.poll_timeout());
}

// A host name that no resolver could answer is refused here, before a query leaves the
// machine: labels of letters, digits, '-' and '_' of 1..63 characters, 253 in all.
bool plausible_host_name(const std::string& host) {
    if (host.empty() || host.size() > 253) return false;
    size_t label = 0;
    for (char c : host) {
        if (c == '.') {
            if (label == 0) return false;
            label = 0;
            continue;
        }
        bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_';
        if (!allowed || ++label > 63) return false;
    }
    return true;
}

// The first IPv4 address of the host, in dotted form; false when it cannot be resolved.
bool resolve(const std::string& host, SocketKind kind, std::string& dotted) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = kind == SocketKind::tcp ? SOCK_STREAM : SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (!plausible_host_name(host) || getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 ||
        !found)
        return false;
    char text[INET_ADDRSTRLEN] = {};
    const auto* address = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    bool ok = inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) != nullptr;
    freeaddrinfo(found);
    if (ok) dotted = text;
    return ok;
}

// A connect that gives up at the socket's time-out (no limit for 0, as the kernel's own).
bool connect_within(int fd, const sockaddr_in& address, uint32_t timeout_seconds) {
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        return true;
    if (errno != EINPROGRESS) return false;
    auto deadline = timeout_seconds == 0 ? platform::Deadline::never()
                                         : deadline_after_seconds(timeout_seconds);
    if (wait_ready(fd, POLLOUT, deadline) != 1) return false;
    int error = 0;
    socklen_t length = sizeof error;
    return getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

int create_socket(SocketKind kind) {
    int type = kind == SocketKind::tcp ? SOCK_STREAM : SOCK_DGRAM;
    int protocol = kind == SocketKind::tcp ? IPPROTO_TCP : IPPROTO_UDP;
    return ::socket(AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol);
}

bool is_stream_socket(int fd) {
    int type = 0;
    socklen_t length = sizeof type;
    getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length);
    return type == SOCK_STREAM;
}

std::span<const uint8_t> buffered(const SocketEntry& e) {
    return std::span(e.input).subspan(e.input_pos);
}

void forget_input(SocketEntry& e) {
    e.input.clear();
    e.input_pos = 0;
    e.peer_closed = false;
}

// What the next receive finds: 0 a byte arrived (or none yet), else the error number.
uint8_t fetch(SocketEntry& e, platform::Deadline deadline) {
    if (e.peer_closed) {
        wait_until(deadline);
        return 0;
    }
    int ready = wait_ready(e.fd, POLLIN, deadline);
    if (ready < 0) return err::kTcpFailed;
    if (ready == 0) return 0;
    e.input.resize(kReceiveChunk);
    ssize_t n = ::recv(e.fd, e.input.data(), e.input.size(), 0);
    e.input.resize(n > 0 ? static_cast<size_t>(n) : 0);
    e.input_pos = 0;
    if (n > 0) return 0;
    // Zero bytes: the peer closed a stream (an empty datagram just carries nothing).
    if (n == 0) {
        e.peer_closed = is_stream_socket(e.fd);
        return 0;
    }
    if (errno == EAGAIN || errno == EINTR) return 0;
    // A reset is a peer gone as well: Windows never looks at it while nothing is waiting.
    if (errno == ECONNRESET || errno == ECONNABORTED || errno == ETIMEDOUT || errno == EPIPE) {
        e.peer_closed = true;
        return 0;
    }
    return err::kTcpFailed;
}

}  // namespace

bool start_sockets(Driver& d) {
    auto& uses = d.link.net->uses;
    if (uses < 255) ++uses;
    return uses > 0;
}

void stop_sockets(Driver& d) {
    auto& uses = d.link.net->uses;
    if (uses > 0) --uses;
}

bool open_socket(Driver& d, SocketKind kind, std::string& host, uint16_t port,
                 uint32_t timeout_seconds) {
    auto& e = current(d);
    // Reopening an entry releases its old socket rather than leaking it.
    if (e.fd >= 0) {
        ::close(e.fd);
        e.fd = -1;
        stop_sockets(d);
    }
    forget_input(e);
    bool started = start_sockets(d);
    e.fd = started ? create_socket(kind) : -1;
    e.valid = e.fd >= 0;
    bool connected = false;
    if (e.valid) {
        std::string dotted;
        if (!resolve(host, kind, dotted)) {
            record_first(d, err::kUnknownHost);
        } else {
            host = dotted;
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(port);
            inet_pton(AF_INET, host.c_str(), &address.sin_addr);
            connected = connect_within(e.fd, address, timeout_seconds);
        }
    }
    if (connected) {
        e.timeout = timeout_seconds;
        return true;
    }
    // Unlike the Windows original the failed socket is not left open.
    if (e.fd >= 0) ::close(e.fd);
    e.fd = -1;
    e.valid = false;
    if (started) stop_sockets(d);
    record_first(d, err::kTcpFailed);
    return false;
}

bool close_socket(Driver& d) {
    auto& e = current(d);
    bool closed = e.fd >= 0 && ::close(e.fd) == 0;
    e.fd = -1;
    e.valid = false;
    forget_input(e);
    stop_sockets(d);
    if (!closed) record_first(d, err::kTcpFailed);
    return closed;
}

bool send_block(Driver& d, std::span<const uint8_t> bytes) {
    auto& e = current(d);
    // The socket is ours: one that is open is usable (no query per send, as on Windows).
    if (e.fd < 0) {
        record_first(d, err::kTcpFailed);
        return false;
    }
    auto deadline = deadline_after_seconds(e.timeout);
    size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t n = ::send(e.fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) break;
        if (wait_ready(e.fd, POLLOUT, deadline) != 1) break;
    }
    if (sent == bytes.size()) return true;
    record_first(d, err::kTcpSendTimeout);
    return false;
}

uint8_t pending_quiet(Driver& d, std::span<const uint8_t>& run) {
    auto& e = current(d);
    run = {};
    // With no time at all even a byte already here is too late.
    if (e.timeout == 0) return err::kTcpReceiveTimeout;
    run = buffered(e);
    if (!run.empty()) return 0;
    auto deadline = deadline_after_seconds(e.timeout);
    while (run.empty()) {
        if (deadline.expired()) return err::kTcpReceiveTimeout;
        if (e.fd < 0) return err::kTcpFailed;
        if (uint8_t error = fetch(e, deadline); error != 0) return error;
        run = buffered(e);
    }
    return 0;
}

void take(Driver& d, size_t count) {
    auto& e = current(d);
    e.input_pos += std::min(count, e.input.size() - e.input_pos);
}

bool receive_byte(Driver& d, uint8_t& byte) {
    std::span<const uint8_t> run;
    if (uint8_t error = pending_quiet(d, run); error != 0) {
        record_first(d, error);
        return false;
    }
    byte = run.front();
    take(d, 1);
    return true;
}

void discard_received(Driver& d) {
    auto& e = current(d);
    forget_input(e);
    if (e.fd < 0) return;
    uint8_t sink[512];
    // A peer that never stops sending is left to the receive that follows.
    for (int drops = 0; drops < kDiscardLimit; ++drops) {
        ssize_t n = ::recv(e.fd, sink, sizeof sink, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return;
        // A stream that reads 0 has ended; a datagram socket reads 0 for an empty datagram.
        if (n == 0 && is_stream_socket(e.fd)) return;
    }
}

bool receive_datagram(Driver& d, std::vector<uint8_t>& datagram) {
    datagram.clear();
    auto& e = current(d);
    std::span<const uint8_t> run;
    if (uint8_t error = pending_quiet(d, run); error != 0) {
        record_first(d, error);
        return false;
    }
    // One recv() holds one datagram: what it brought is all of this answer.
    datagram.assign(run.begin(), run.end());
    forget_input(e);
    return true;
}

uint32_t timeout_seconds(const Driver& d) {
    return d.link.net->sockets[d.link.net->selector].timeout;
}

}  // namespace tx::link::net
