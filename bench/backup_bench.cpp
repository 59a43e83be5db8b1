// SPDX-License-Identifier: MIT
// The backup (tavrinex-cmd X000034X) against the simulator, in each access method:
//
//   P1  a full backup of a 1 MB card in 200 files at 115200 baud with a 2 ms turnaround on a
//       pseudo-terminal: wall time beside the line's own time (the wire-time bound).
//   P2  the Driver's CPU time (user + system) per MB of card over unpaced loopback TCP, beside
//       what the machine charges for the same work without the Driver: "line", the same
//       number of loopback round trips of the same mean sizes in a plain send/poll/recv loop;
//       "files", storing the same files (write, fsync, rename).
//   P3  a second run over an unchanged card of 10,000 files at 115200 baud: file blocks read,
//       and wall time beside the listing's wire-time bound.
//   P4  peak resident memory of tavrinex-cmd for a 10 MB and a 200 MB card (unpaced TCP).
//   P6  the CPU time (user + system) of tavrinex-cmd per MB of card during a full backup at
//       line speed on a pseudo-terminal. P1 shows it with the device's bytes arriving one at a
//       time (a UART without a FIFO); P6 runs P1 again with them arriving in runs of 16 (a
//       receive FIFO, a USB adapter's packets) in each method, and a 64 kB card at 9600 baud
//       over the classic protocol. The wall time beside the wire-time bound is shown as in P1,
//       and the times tavrinex-cmd waited per MB (its wake-ups, whatever each costs here).
//       "CPUs held" runs the same cases again with every CPU kept from going idle by a thread
//       at SCHED_IDLE: on a virtual machine, waking a halted CPU goes through the hypervisor,
//       and a guest that does not account steal time charges that to the woken task, so the
//       figure swings with the host; held, it comes nearer the cost of the Driver's own work.
//
// The wire-time bound is what the simulator counts: (bytes in + bytes out) x 11 / baud, plus
// the turnaround before each of its answers. Each case runs once (the runs are long); run one
// with --benchmark_filter, e.g. scripts/bench --benchmark_filter=P1. TAVRINEX_BENCH_CMD names
// another tavrinex-cmd to run instead of this build's (an older build, for a before/after).

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <latch>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "sim/device.h"
#include "sim/make_card.h"
#include "sim/profile.h"
#include "sim/servers.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kBaud = 115200;
constexpr auto kTurnaround = std::chrono::milliseconds(2);
using tx::bench::kMegabyte;
using tx::bench::kMethods;
using tx::bench::Method;
using tx::bench::temporary_folder;
using tx::bench::thread_cpu_s;

struct Run {
    double wall_s = 0;
    double cpu_s = 0;  // user + system of tavrinex-cmd
    long max_rss_kb = 0;
    // Times tavrinex-cmd gave up the CPU to wait: its wake-ups, which the CPU figure charges
    // at whatever this machine asks for one.
    long waits = 0;
    int exit_code = -1;
};

struct LineCount {
    uint64_t exchanges = 0, bytes_in = 0, bytes_out = 0, blocks = 0;
};

void set_no_delay(int fd) {
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// Reads exactly `size` bytes from a blocking socket; false when the peer went away.
bool read_all(int fd, uint8_t* into, size_t size) {
    for (size_t got = 0; got < size;) {
        ssize_t n = recv(fd, into + got, size - got, 0);
        if (n <= 0) return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

// The CPU time a plain client spends on `trips` loopback TCP round trips, each sending
// `request` bytes and waiting (poll, recv) for `answer` bytes from an echoing thread: what
// the line alone costs the Driver's side, with nothing of the Driver in it.
double round_trips_cpu_s(uint64_t trips, size_t request, size_t answer) {
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    if (bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        listen(listener, 1) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&a), &length) != 0)
        throw std::runtime_error("no loopback listener");
    std::thread device([&] {
        int fd = accept(listener, nullptr, nullptr);
        set_no_delay(fd);
        std::vector<uint8_t> in(request), out(answer, 0x55);
        while (read_all(fd, in.data(), in.size()))
            if (send(fd, out.data(), out.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(answer))
                break;
        close(fd);
    });
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
        throw std::runtime_error("no loopback connection");
    set_no_delay(fd);
    fcntl(fd, F_SETFL, O_NONBLOCK);
    std::vector<uint8_t> out(request, 0xAA), in(4096);
    const double start = thread_cpu_s();
    for (uint64_t t = 0; t < trips; ++t) {
        send(fd, out.data(), out.size(), MSG_NOSIGNAL);
        for (size_t got = 0; got < answer;) {
            pollfd p{fd, POLLIN, 0};
            poll(&p, 1, 5000);
            ssize_t n = recv(fd, in.data(), in.size(), 0);
            if (n <= 0) throw std::runtime_error("the echoing thread went away");
            got += static_cast<size_t>(n);
        }
    }
    const double spent = thread_cpu_s() - start;
    close(fd);
    device.join();
    close(listener);
    return spent;
}

// The CPU time of storing `files` files of `size` bytes as the backup stores each one: written
// to a temporary name, flushed to disk, renamed over the final name.
double stored_files_cpu_s(const std::string& folder, uint32_t files, uint64_t size) {
    fs::create_directories(folder);
    const std::vector<char> content(size, 'x');
    const double start = thread_cpu_s();
    for (uint32_t f = 0; f < files; ++f) {
        std::string final_name = folder + "/F" + std::to_string(f);
        std::string temporary = folder + "/.F" + std::to_string(f);
        int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || write(fd, content.data(), content.size()) != static_cast<ssize_t>(size) ||
            fsync(fd) != 0 || close(fd) != 0 || rename(temporary.c_str(), final_name.c_str()) != 0)
            throw std::runtime_error("cannot store " + final_name);
    }
    const double spent = thread_cpu_s() - start;
    fs::remove_all(folder);
    return spent;
}

// A simulated device on a card of its own, and a work folder for tavrinex-cmd.
class Rig {
  public:
    Rig(const Method& method, const tx::sim::CardPlan& plan) : method_(method) {
        root_ = temporary_folder("tx-bench-");
        std::string error;
        tx::sim::CardPlan card = plan;
        card.dir = root_ + "/card";
        if (!tx::sim::make_card(card, error)) throw std::runtime_error(error);
        auto profile = tx::sim::load_profile(
            std::string(TX_SIM_PROFILES) + "/" + method.profile + ".ini", error);
        if (!profile) throw std::runtime_error(error);
        device_ = std::make_unique<tx::sim::Device>(*profile, card.dir);
        fs::create_directories(work());
        write("in", "#1\r\n#\r\n#\r\n$" + root_ + "/data\t0");
    }
    ~Rig() {
        server_.reset();
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    // Serves the device on a pseudo-terminal (COM7) or loopback TCP.
    void serve(bool pty, uint32_t baud, std::chrono::milliseconds turnaround, uint32_t run = 1) {
        server_.reset();
        options_ = {};
        options_.baud = baud;
        options_.turnaround = turnaround;
        options_.run = run;
        std::string error;
        server_ = pty ? tx::sim::Simulator::start_pty(*device_, options_, error)
                      : tx::sim::Simulator::start_tcp(*device_, 0, options_, error);
        if (!server_) throw std::runtime_error(error);
        std::string family = method_.mirlostx ? "STX" : "MUX";
        if (pty) {
            setenv("TAVRINEX_COM7", server_->pty_path().c_str(), 1);
            write("KONFIG.TXT",
                  "$1\tCOM7:" + std::to_string(baud) + ":" + family + "0:1\t5\tMIRLO\r\n");
        } else {
            write("KONFIG.TXT", "$1\tCOM1:115200:" + family + "6:0\t5\tMIRLO\tSIM:3001:127.0.0.1:" +
                                    std::to_string(server_->port()) + ":12345678:10:3\r\n");
        }
    }

    void remove_copy() { fs::remove_all(root_ + "/data"); }
    std::string scratch() const { return root_ + "/scratch"; }

    LineCount count() const {
        const auto& s = device_->stats();
        return {s.exchanges.load(), s.bytes_in.load(), s.bytes_out.load(), s.blocks.load()};
    }

    // The least time the line needed between two counts.
    double wire_bound_s(const LineCount& before, const LineCount& after) const {
        double bits = 11.0 * static_cast<double>(after.bytes_in + after.bytes_out -
                                                 before.bytes_in - before.bytes_out);
        double turnarounds = std::chrono::duration<double>(options_.turnaround).count() *
                             static_cast<double>(after.exchanges - before.exchanges);
        return bits / options_.baud + turnarounds;
    }

    Run backup() const {
        Run run;
        auto start = Clock::now();
        pid_t pid = fork();
        if (pid == 0) {
            int quiet = open("/dev/null", O_WRONLY);
            if (quiet < 0 || dup2(quiet, STDOUT_FILENO) < 0 || chdir(work().c_str()) != 0)
                _exit(250);
            // Another build's program, to set its figures beside these.
            const char* program = std::getenv("TAVRINEX_BENCH_CMD");
            if (!program || !*program) program = TX_CMD_PROGRAM;
            execl(program, program, "X000034X", "in", static_cast<char*>(nullptr));
            _exit(251);
        }
        int status = 0;
        rusage usage{};
        wait4(pid, &status, 0, &usage);
        run.wall_s = std::chrono::duration<double>(Clock::now() - start).count();
        run.cpu_s = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
                    usage.ru_stime.tv_usec / 1e6;
        run.max_rss_kb = usage.ru_maxrss;
        run.waits = usage.ru_nvcsw;
        run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return run;
    }

  private:
    std::string work() const { return root_ + "/work"; }
    void write(const std::string& name, const std::string& text) const {
        std::ofstream(work() + "/" + name, std::ios::binary | std::ios::trunc) << text;
    }

    Method method_;
    std::string root_;
    std::unique_ptr<tx::sim::Device> device_;
    tx::sim::ServeOptions options_;
    std::unique_ptr<tx::sim::Simulator> server_;
};

const Method& method_of(benchmark::State& state) {
    const Method& m = kMethods[state.range(0)];
    state.SetLabel(m.name);
    return m;
}

// Wall time beside the line's own time, and the CPU that explains any excess.
void report_against_line(benchmark::State& state, const Run& run, double bound_s) {
    state.SetIterationTime(run.wall_s);
    state.counters["wall_s"] = run.wall_s;
    state.counters["bound_s"] = bound_s;
    state.counters["ratio"] = run.wall_s / bound_s;
    state.counters["cpu_s"] = run.cpu_s;  // what of the excess is the program's own work
}

// The CPU and the wake-ups behind it, per MB of card.
void report_per_megabyte(benchmark::State& state, const Run& run, double megabytes) {
    state.counters["cpu_s_per_MB"] = run.cpu_s / megabytes;
    state.counters["waits_per_MB"] = static_cast<double>(run.waits) / megabytes;
}

// Keeps every CPU from going idle while it lives: one spinning thread per CPU at SCHED_IDLE,
// which any other thread preempts at once. A virtual machine then never halts a CPU, so waking
// a task needs no return from the hypervisor, which a guest that does not account steal time
// charges to the task it wakes.
class HeldCpus {
  public:
    // Returns once every spinner has its policy, so that refused() is known before a run.
    HeldCpus() {
        const unsigned cpus = std::max(1u, std::thread::hardware_concurrency());
        std::latch ready(cpus);
        for (unsigned c = 0; c < cpus; ++c)
            spinners_.emplace_back([this, &ready] {
                sched_param lowest{};
                const bool idle = pthread_setschedparam(pthread_self(), SCHED_IDLE, &lowest) == 0;
                if (!idle) refused_ = true;
                ready.count_down();
                // No pause instruction: a hypervisor may take a pausing CPU away.
                while (idle && !stop_.load(std::memory_order_relaxed)) {
                }
            });
        ready.wait();
    }
    ~HeldCpus() {
        stop_ = true;
        for (auto& s : spinners_)
            s.join();
    }
    HeldCpus(const HeldCpus&) = delete;
    HeldCpus& operator=(const HeldCpus&) = delete;

    // A spinner at normal priority would take the CPU from the run it measures.
    bool refused() const { return refused_; }

  private:
    std::atomic<bool> stop_{false}, refused_{false};
    std::vector<std::thread> spinners_;
};

bool succeeded(benchmark::State& state, const Run& run) {
    if (run.exit_code == 0) return true;
    state.SkipWithError(("tavrinex-cmd ended with " + std::to_string(run.exit_code)).c_str());
    return false;
}

const tx::sim::CardPlan kP1Card{"", 200, 5243, 1};  // 1,048,600 bytes in day folders

void P1_full_backup_at_line_speed(benchmark::State& state) {
    const Method& m = method_of(state);
    const tx::sim::CardPlan plan = kP1Card;
    Rig rig(m, plan);
    rig.serve(true, kBaud, kTurnaround);
    for (auto _ : state) {
        LineCount before = rig.count();
        Run run = rig.backup();
        if (!succeeded(state, run)) break;
        report_against_line(state, run, rig.wire_bound_s(before, rig.count()));
        report_per_megabyte(state, run, plan.files * plan.size / kMegabyte);
    }
}

// Arguments: method, the device's run length, baud, whether the CPUs are held (HeldCpus).
void P6_cpu_at_line_speed(benchmark::State& state) {
    const Method& m = method_of(state);
    const auto run_length = static_cast<uint32_t>(state.range(1));
    const auto baud = static_cast<uint32_t>(state.range(2));
    const bool held = state.range(3) != 0;
    state.SetLabel(std::string(m.name) + " runs of " + std::to_string(run_length) + " at " +
                   std::to_string(baud) + (held ? ", CPUs held" : ""));
    // 62,916 bytes at 9600, which takes twelve times as long a byte.
    const tx::sim::CardPlan plan = baud >= kBaud ? kP1Card : tx::sim::CardPlan{"", 12, 5243, 6};
    Rig rig(m, plan);
    rig.serve(true, baud, kTurnaround, run_length);
    for (auto _ : state) {
        LineCount before = rig.count();
        std::optional<HeldCpus> cpus;
        if (held) cpus.emplace();
        if (cpus && cpus->refused()) {
            state.SkipWithError("SCHED_IDLE refused");
            break;
        }
        Run run = rig.backup();
        cpus.reset();
        if (!succeeded(state, run)) break;
        report_against_line(state, run, rig.wire_bound_s(before, rig.count()));
        double megabytes = plan.files * plan.size / kMegabyte;
        state.counters["MB"] = megabytes;
        report_per_megabyte(state, run, megabytes);
    }
}

void P2_cpu_per_megabyte(benchmark::State& state) {
    const Method& m = method_of(state);
    const tx::sim::CardPlan plan{"", 400, 20000, 2};
    Rig rig(m, plan);
    rig.serve(false, 0, std::chrono::milliseconds(0));
    for (auto _ : state) {
        rig.remove_copy();
        LineCount before = rig.count();
        Run run = rig.backup();
        if (!succeeded(state, run)) break;
        LineCount after = rig.count();
        double megabytes = plan.files * plan.size / kMegabyte;
        state.SetIterationTime(run.wall_s);
        state.counters["MB"] = megabytes;
        state.counters["cpu_s"] = run.cpu_s;
        state.counters["cpu_s_per_MB"] = run.cpu_s / megabytes;
        // The same answers with their mean sizes, in one connection of a plain loop.
        uint64_t trips = std::max<uint64_t>(after.exchanges - before.exchanges, 1);
        double line = round_trips_cpu_s(trips, (after.bytes_in - before.bytes_in) / trips,
                                        (after.bytes_out - before.bytes_out) / trips);
        state.counters["line_s_per_MB"] = line / megabytes;
        state.counters["files_s_per_MB"] =
            stored_files_cpu_s(rig.scratch(), plan.files, plan.size) / megabytes;
    }
}

void P3_incremental_rerun(benchmark::State& state) {
    const Method& m = method_of(state);
    Rig rig(m, {"", 10000, 64, 3});
    rig.serve(false, 0, std::chrono::milliseconds(0));
    Run first = rig.backup();
    if (!succeeded(state, first)) return;
    rig.serve(true, kBaud, kTurnaround);
    for (auto _ : state) {
        LineCount before = rig.count();
        Run run = rig.backup();
        if (!succeeded(state, run)) break;
        LineCount after = rig.count();
        report_against_line(state, run, rig.wire_bound_s(before, after));
        state.counters["blocks_read"] = static_cast<double>(after.blocks - before.blocks);
    }
}

void P4_peak_memory(benchmark::State& state) {
    const Method& m = method_of(state);
    const uint32_t megabytes = static_cast<uint32_t>(state.range(1));
    // Files of 100 kB: 10 MB in 105 files, 200 MB in 2098.
    const uint64_t size = 100000;
    Rig rig(m, {"", static_cast<uint32_t>(megabytes * kMegabyte / size) + 1, size, 4});
    rig.serve(false, 0, std::chrono::milliseconds(0));
    for (auto _ : state) {
        rig.remove_copy();
        Run run = rig.backup();
        if (!succeeded(state, run)) break;
        state.SetIterationTime(run.wall_s);
        state.counters["card_MB"] = megabytes;
        state.counters["peak_rss_MB"] = run.max_rss_kb / 1024.0;
    }
}

BENCHMARK(P1_full_backup_at_line_speed)
    ->DenseRange(0, 2)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK(P6_cpu_at_line_speed)
    ->ArgsProduct({{0, 1, 2}, {16}, {kBaud}, {0}})
    ->Args({1, 1, 9600, 0})
    ->ArgsProduct({{0, 1, 2}, {1, 16}, {kBaud}, {1}})
    ->Args({1, 1, 9600, 1})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK(P2_cpu_per_megabyte)
    ->DenseRange(0, 2)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK(P3_incremental_rerun)
    ->DenseRange(0, 2)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK(P4_peak_memory)
    ->ArgsProduct({{0, 1, 2}, {10, 200}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
