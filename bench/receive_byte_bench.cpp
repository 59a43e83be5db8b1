// SPDX-License-Identifier: MIT
// Bytes per second and CPU time per byte received through the Driver's ReceiveByte, over a
// pseudo-terminal and over loopback TCP, beside a plain read loop on the same bytes (the
// limit of the transport). A feeder thread keeps the transport full.
//
//   build/bench/link_bench --benchmark_counters_tabular=true
//
// "cpu_ns/byte" is the reading thread's CPU time per byte; "bytes_per_second" is wall time.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "link/channel.h"
#include "link/serial_port.h"

namespace {

// Bytes consumed per benchmark iteration, and also the size of each feeder write and of the
// plain-read buffer.
constexpr size_t kBytesPerIteration = 4096;

// Only the calling thread's CPU is counted, so the feeder thread's writing is kept out of
// cpu_ns/byte.
double thread_cpu_ns() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e9 + t.tv_nsec;
}

// Writes a byte pattern into fd until stopped; waits with poll so it can notice the stop.
class Feeder {
  public:
    // fd_ and stop_ are declared before thread_, so they are initialised before run() starts
    // reading them on the new thread.
    explicit Feeder(int fd) : fd_(fd), thread_([this] { run(); }) {}
    // run() sees stop_ within one 50 ms poll timeout, so the join waits at most about that long
    // after the last write.
    ~Feeder() {
        stop_ = true;
        thread_.join();
    }

  private:
    void run() {
        std::vector<uint8_t> chunk(kBytesPerIteration);
        for (size_t i = 0; i < chunk.size(); ++i)
            chunk[i] = static_cast<uint8_t>(i);
        while (!stop_) {
            pollfd p{fd_, POLLOUT, 0};
            // A poll timeout or error just loops back to check stop_ again.
            if (poll(&p, 1, 50) != 1) continue;
            // EAGAIN from a full transport is ignored; any other write error ends the feeding.
            if (write(fd_, chunk.data(), chunk.size()) < 0 && errno != EAGAIN) return;
        }
    }

    int fd_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// E.g. 1,000 iterations give 4,096,000 bytes; with 4,096,000 ns of CPU that is 1 cpu_ns/byte.
// bytes_per_second comes from SetBytesProcessed over the real time.
void report(benchmark::State& state, double cpu_ns) {
    auto bytes = static_cast<double>(state.iterations() * kBytesPerIteration);
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    state.counters["cpu_ns/byte"] = cpu_ns / bytes;
}

// The Driver's ReceiveByte, one byte per call.
void measure_receive_byte(benchmark::State& state, tx::Driver& d) {
    // Only the time inside the loop is added up, so opening the port and starting the feeder are
    // left out.
    double cpu = 0;
    for (auto _ : state) {
        double start = thread_cpu_ns();
        for (size_t i = 0; i < kBytesPerIteration; ++i) {
            uint8_t b = 0;
            // One call per byte, so the figure includes the Driver's whole per-call path.
            if (!tx::link::receive_byte(d, b)) state.SkipWithError("receive failed");
            benchmark::DoNotOptimize(b);
        }
        cpu += thread_cpu_ns() - start;
    }
    report(state, cpu);
}

// The limit: poll and read whatever has arrived, straight from the descriptor.
void measure_plain_reads(benchmark::State& state, int fd) {
    // Each read overwrites the buffer from its start; only the count of bytes received matters.
    uint8_t buffer[kBytesPerIteration];
    double cpu = 0;
    for (auto _ : state) {
        double start = thread_cpu_ns();
        size_t have = 0;
        while (have < kBytesPerIteration) {
            pollfd p{fd, POLLIN, 0};
            // A read that returns zero or less adds nothing, and the loop polls again.
            poll(&p, 1, 1000);
            ssize_t n = read(fd, buffer, kBytesPerIteration - have);
            if (n > 0) have += static_cast<size_t>(n);
        }
        benchmark::DoNotOptimize(buffer);
        cpu += thread_cpu_ns() - start;
    }
    report(state, cpu);
}

// ---- pseudo-terminal ----

struct Pty {
    // openpty gives both ends. Raw mode passes each byte unchanged, and the nonblocking master
    // lets the feeder's write return rather than block once the pty is full.
    Pty() {
        char name[128] = {};
        openpty(&master, &slave, name, nullptr, nullptr);
        path = name;
        termios t{};
        tcgetattr(master, &t);
        cfmakeraw(&t);
        tcsetattr(master, TCSANOW, &t);
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    }
    ~Pty() {
        close(slave);
        close(master);
    }
    int master = -1, slave = -1;
    std::string path;
};

void BM_ReceiveByte_Pty(benchmark::State& state) {
    Pty pty;
    tx::Driver d;
    tx::link::port::set_delay(d, 0);
    // The Driver opens the slave by its path, and the feeder writes into the master.
    tx::link::port::initialize_any(d, pty.path, 9, 0, 115200, 0, 0, 8, 1, 1);
    tx::link::port::set_serial_parameters(d);
    Feeder feeder(pty.master);
    measure_receive_byte(state, d);
    tx::link::port::uninitialize(d);
}

void BM_PlainRead_Pty(benchmark::State& state) {
    Pty pty;
    tx::Driver d;
    tx::link::port::set_delay(d, 0);
    tx::link::port::initialize_any(d, pty.path, 9, 0, 115200, 0, 0, 8, 1, 1);
    tx::link::port::set_serial_parameters(d);  // the same raw line set-up
    // The descriptor the Driver opened, so the plain reads use the same line settings as
    // ReceiveByte.
    int fd = tx::link::port::com_handle(d, 1);
    Feeder feeder(pty.master);
    measure_plain_reads(state, fd);
    tx::link::port::uninitialize(d);
}

// ---- loopback TCP ----

struct Loopback {
    Loopback() {
        // Binding to port 0 lets the kernel pick a free port, which getsockname reads back. listen
        // comes before open_channel so the Driver's connect is queued and the accept after it
        // returns the server end.
        int listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t length = sizeof a;
        getsockname(listener, reinterpret_cast<sockaddr*>(&a), &length);
        port = ntohs(a.sin_port);
        listen(listener, 1);
        d.assoc.channel_kind = tx::link::kTcpChannel;
        d.assoc.host = "127.0.0.1";
        d.assoc.tcp_port = port;
        d.assoc.tcp_timeout = 2;
        tx::link::open_channel(d);
        peer = accept(listener, nullptr, nullptr);
        close(listener);
        // The server end is the one the feeder writes into.
        fcntl(peer, F_SETFL, fcntl(peer, F_GETFL) | O_NONBLOCK);
    }
    ~Loopback() {
        tx::link::close_channel(d);
        close(peer);
    }
    tx::Driver d;
    uint16_t port = 0;
    int peer = -1;
};

void BM_ReceiveByte_Tcp(benchmark::State& state) {
    Loopback net;
    // When the Driver could not connect, channel_open stays false and the benchmark is skipped.
    if (!net.d.link.channel_open) return state.SkipWithError("no loopback connection");
    Feeder feeder(net.peer);
    measure_receive_byte(state, net.d);
}

void BM_PlainRecv_Tcp(benchmark::State& state) {
    Loopback net;
    if (!net.d.link.channel_open) return state.SkipWithError("no loopback connection");
    // The socket the Driver's channel holds, read directly so the plain loop shares its
    // connection.
    int fd = net.d.link.net->sockets[1].fd;
    Feeder feeder(net.peer);
    measure_plain_reads(state, fd);
}

}  // namespace

// Real time is used because the reader spends much of each iteration waiting on the feeder, which
// CPU time would not show.
BENCHMARK(BM_ReceiveByte_Pty)->UseRealTime();
BENCHMARK(BM_PlainRead_Pty)->UseRealTime();
BENCHMARK(BM_ReceiveByte_Tcp)->UseRealTime();
BENCHMARK(BM_PlainRecv_Tcp)->UseRealTime();

BENCHMARK_MAIN();
