// SPDX-License-Identifier: MIT
#include "sim/servers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "sim/line_speed.h"

namespace tx::sim {

namespace {

void set_nonblocking(int fd) {
    // Existing status flags are read and kept, with O_NONBLOCK added to them.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

std::string errno_text(const char* what) {
    // Must run right after the failing call, before anything else can change errno.
    return std::string(what) + ": " + std::strerror(errno);
}

}  // namespace

TcpServer::~TcpServer() {
    if (fd_ >= 0) close(fd_);
}

bool TcpServer::listen(uint16_t port, std::string& error) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
        error = errno_text("socket");
        return false;
    }
    int one = 1;
    // Lets a restarted simulator bind a port still held in TIME_WAIT by an earlier run.
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    // Binding to loopback only means nothing off this machine can connect.
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 4) != 0) {
        error = errno_text("bind 127.0.0.1");
        return false;
    }
    socklen_t len = sizeof addr;
    // Reads back the port the kernel chose when port 0 was asked for.
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // With the listening socket non-blocking, accept4 in run fails instead of waiting if the
    // pending connection vanished after the readiness wait.
    set_nonblocking(fd_);
    return true;
}

void TcpServer::run(Device& device, const ServeOptions& options, const StopSignal& stop) {
    run([&device] { return std::make_unique<Session>(device); }, options, stop);
}

void TcpServer::run(const EndpointFactory& make, const ServeOptions& options,
                    const StopSignal& stop) {
    // The loop runs while wait_readable reports the listening socket readable with a positive
    // result; any other result ends run.
    while (wait_readable(fd_, stop, platform::Deadline::never()) > 0) {
        int conn = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        // A failed accept just goes back to waiting.
        if (conn < 0) continue;
        int one = 1;
        // Classic answers are a few bytes each; waiting to fill a segment would stall them.
        setsockopt(conn, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        FdStream stream(conn, true, stop);
        // A new connection replaces an idle one, as a serial-to-network bridge does, so a
        // client that vanished without closing cannot lock the device.
        stream.preempt_by(fd_);
        connections_.accepted();
        // A new endpoint per connection, so no half-read request carries over from the previous
        // client.
        auto endpoint = make();
        // serve blocks for the life of the connection, so only one client is served at a time.
        ServeEnd end = serve(stream, *endpoint, options);
        close(conn);
        connections_.ended();
        // Only a stop ends the server; any other end of a connection goes back to accepting.
        if (end == ServeEnd::stopped) return;
    }
}

PtyPort::~PtyPort() {
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
}

bool PtyPort::open(std::string& error) {
    // O_NOCTTY keeps the pseudo-terminal from becoming this process's controlling terminal.
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[128];
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0 ||
        ptsname_r(master_, name, sizeof name) != 0) {
        error = errno_text("pseudo-terminal");
        return false;
    }
    path_ = name;
    // The slave side opened here stays open for the life of the port.
    slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios t{};
    if (slave_ < 0 || tcgetattr(slave_, &t) != 0) {
        error = errno_text(name);
        return false;
    }
    // Raw until the PC sets its own mode: an echo would send the device's answers back to it.
    cfmakeraw(&t);
    tcsetattr(slave_, TCSANOW, &t);
    set_nonblocking(master_);
    return true;
}

void PtyPort::run(Device& device, const ServeOptions& options, const StopSignal& stop) {
    run(
        device, [&device] { return std::make_unique<Session>(device); }, options, stop);
}

void PtyPort::run(Device& device, const EndpointFactory& make, const ServeOptions& options,
                  const StopSignal& stop) {
    FdStream plain(master_, false, stop);
    // Both streams are built, and the speed-checked one is used only when a line speed is set.
    SpeedCheckedStream checked(master_, options.line_speed, options.garbled_answers, device, stop);
    ByteStream& stream = options.line_speed != 0 ? static_cast<ByteStream&>(checked) : plain;
    // A dropped line starts a fresh session; anything else ends the port.
    while (!stop.triggered()) {
        auto endpoint = make();
        // Any end other than a dropped line, including a stop, returns from run.
        if (serve(stream, *endpoint, options) != ServeEnd::dropped) return;
    }
}

std::unique_ptr<Simulator> Simulator::start_tcp(Device& device, uint16_t port,
                                                const ServeOptions& options, std::string& error) {
    return start_tcp([&device] { return std::make_unique<Session>(device); }, port, options, error);
}

std::unique_ptr<Simulator> Simulator::start_tcp(EndpointFactory make, uint16_t port,
                                                const ServeOptions& options, std::string& error) {
    // The constructor is private, so make_unique cannot reach it and plain new is used.
    std::unique_ptr<Simulator> sim(new Simulator);
    sim->tcp_ = std::make_unique<TcpServer>();
    // On failure the half-built Simulator is destroyed; its stop() finds no thread to join.
    if (!sim->tcp_->listen(port, error)) return nullptr;
    // The thread holds a raw pointer to the Simulator, which is safe to use because stop() joins
    // the thread before tcp_ is reset. The factory is moved in and the options copied.
    sim->thread_ = std::thread([s = sim.get(), make = std::move(make), options] {
        s->tcp_->run(make, options, s->stop_);
    });
    return sim;
}

std::unique_ptr<Simulator> Simulator::start_pty(Device& device, const ServeOptions& options,
                                                std::string& error) {
    std::unique_ptr<Simulator> sim(new Simulator);
    sim->pty_ = std::make_unique<PtyPort>();
    if (!sim->pty_->open(error)) return nullptr;
    sim->thread_ =
        std::thread([s = sim.get(), &device, options] { s->pty_->run(device, options, s->stop_); });
    return sim;
}

Simulator::~Simulator() {
    // Calling stop() a second time is harmless: the thread is no longer joinable and the resets
    // act on null.
    stop();
}

// A stopped device is gone from the line: its port refuses connections, its terminal closes.
void Simulator::stop() {
    // The signal is triggered before the join so the thread's waits return. The port and terminal
    // are released only after the join, once the thread no longer uses them.
    stop_.trigger();
    if (thread_.joinable()) thread_.join();
    tcp_.reset();
    pty_.reset();
}

}  // namespace tx::sim
