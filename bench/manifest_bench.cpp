// SPDX-License-Identifier: MIT
// What the checksums of a backup cost, and how fast a backup folder is checked:
//
//   M1  the Driver's CPU time (user + system of the thread that runs X000034X) per MB of card,
//       with BACKUP_FOLDER.sha256 and without it, over unpaced loopback TCP so that nothing
//       waits for a line; five runs of each alternate and the least of each is kept. Goal: the
//       manifest adds under 5 %. The difference of two whole runs is within their noise, so
//       the SHA-256 of as many bytes in the method's blocks is timed beside it: its share of
//       the run without the manifest.
//   M2  tavrinex-cmd --verify on a backup folder of 256 MB in 256 files and of 20,000 receipts of
//       2 kB: MB/s of wall time and of CPU time, the folder's files in the page cache (a second
//       run; the first reads them from the disk).
//   M3  SHA-256 alone (OpenSSL, fed as the backup feeds it: blocks of 200 and 500 bytes, the
//       classic and STX block sizes, and 1 MiB as the check reads) in bytes per CPU second:
//       what the manifest adds per byte, beside what the fastest link brings.
//
// Run one with --benchmark_filter, e.g. scripts/bench --benchmark_filter=M1.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "backup/backup_command.h"
#include "backup/manifest.h"
#include "bench/bench_support.h"
#include "commands/device_commands.h"
#include "commands/run_command.h"
#include "sim/device.h"
#include "sim/make_card.h"
#include "sim/profile.h"
#include "sim/servers.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using tx::bench::kMegabyte;
using tx::bench::kMethods;
using tx::bench::Method;
using tx::bench::temporary_folder;
using tx::bench::thread_cpu_s;

void write_text(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// A simulated device on loopback TCP and a work folder, with X000034X run in this process.
class Rig {
  public:
    Rig(const Method& method, const tx::sim::CardPlan& plan)
        : root_(temporary_folder("tx-manifest-bench-")) {
        std::string error;
        tx::sim::CardPlan card = plan;
        card.dir = root_ + "/card";
        if (!tx::sim::make_card(card, error)) throw std::runtime_error(error);
        auto profile = tx::sim::load_profile(
            std::string(TX_SIM_PROFILES) + "/" + method.profile + ".ini", error);
        if (!profile) throw std::runtime_error(error);
        device_ = std::make_unique<tx::sim::Device>(*profile, card.dir);
        server_ = tx::sim::Simulator::start_tcp(*device_, 0, {}, error);
        if (!server_) throw std::runtime_error(error);
        fs::create_directories(work());
        const std::string family = method.mirlostx ? "STX" : "MUX";
        write_text(work() + "/KONFIG.TXT",
                   "$1\tCOM1:115200:" + family + "6:0\t5\tMIRLO\tSIM:3001:127.0.0.1:" +
                       std::to_string(server_->port()) + ":12345678:10:3\r\n");
        write_text(work() + "/in", "#1\r\n#\r\n#\r\n$" + root_ + "/data\t0");
        old_cwd_ = fs::current_path();
    }
    ~Rig() {
        server_.reset();
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    // A full backup into an empty data folder; the CPU time of this thread, or a negative
    // value when the command failed.
    double backup_cpu_s(bool with_manifest) {
        fs::remove_all(root_ + "/data");
        tx::CommandSpec command = tx::kX000034X;
        if (!with_manifest) command.body = tx::backup::backup_card_without_manifest;
        fs::current_path(work());
        tx::Driver d;
        const double start = thread_cpu_s();
        const int result = tx::run_command(d, command, "in");
        const double spent = thread_cpu_s() - start;
        fs::current_path(old_cwd_);
        return result == 0 ? spent : -1.0;
    }

  private:
    std::string work() const { return root_ + "/work"; }

    std::string root_;
    fs::path old_cwd_;
    std::unique_ptr<tx::sim::Device> device_;
    std::unique_ptr<tx::sim::Simulator> server_;
};

// The CPU time of this thread for the SHA-256 of `files` files of `size` bytes, each digest
// started anew and fed in blocks of `block`, as the copy does it.
double sha256_cpu_s(uint32_t files, uint64_t size, size_t block) {
    std::vector<uint8_t> data(block, 0x5A);
    const double start = thread_cpu_s();
    for (uint32_t f = 0; f < files; ++f) {
        tx::backup::Sha256 hash;
        for (uint64_t done = 0; done < size; done += block)
            hash.update(data.data(), std::min<uint64_t>(block, size - done));
        benchmark::DoNotOptimize(hash.finish());
    }
    return thread_cpu_s() - start;
}

void M1_backup_cpu_with_and_without_manifest(benchmark::State& state) {
    const Method& m = kMethods[state.range(0)];
    state.SetLabel(m.name);
    const tx::sim::CardPlan plan{"", 320, 50000, 5};  // 16 MB
    const double megabytes = plan.files * plan.size / kMegabyte;
    Rig rig(m, plan);
    for (auto _ : state) {
        double with = 1e9, without = 1e9;
        for (int round = 0; round < 5; ++round) {
            const double a = rig.backup_cpu_s(false), b = rig.backup_cpu_s(true);
            if (a < 0 || b < 0) {
                state.SkipWithError("X000034X failed");
                return;
            }
            without = std::min(without, a);
            with = std::min(with, b);
        }
        state.SetIterationTime(with);
        state.counters["MB"] = megabytes;
        state.counters["without_cpu_s_per_MB"] = without / megabytes;
        state.counters["with_cpu_s_per_MB"] = with / megabytes;
        state.counters["added_pct"] = (with - without) / without * 100.0;
        // The digest alone over as many bytes, in the blocks this access method reads: the
        // share of the run it explains, steadier than the difference of two whole runs.
        const double hashing = sha256_cpu_s(plan.files, plan.size, m.mirlostx ? 500 : 200);
        state.counters["sha256_cpu_s_per_MB"] = hashing / megabytes;
        state.counters["sha256_share_pct"] = hashing / without * 100.0;
    }
}

// data/DEVICE/BACKUP with the card's files and the manifest beside it, written with the
// backup's own digest and lines.
class Folder {
  public:
    explicit Folder(const tx::sim::CardPlan& plan) : root_(temporary_folder("tx-manifest-bench-")) {
        const std::string device = root_ + "/EFG99887766";
        backup_ = device + "/20240301_0007";
        tx::sim::CardPlan card = plan;
        card.dir = backup_;
        std::string error;
        if (!tx::sim::make_card(card, error)) throw std::runtime_error(error);
        std::map<std::string, tx::backup::Digest> files;
        std::vector<uint8_t> buffer;
        for (const auto& e : fs::recursive_directory_iterator(backup_)) {
            if (!e.is_regular_file()) continue;
            int fd = open(e.path().c_str(), O_RDONLY | O_CLOEXEC);
            int errno_value = 0;
            auto digest = tx::backup::hash_file(fd, errno_value, buffer);
            close(fd);
            if (!digest) throw std::runtime_error("cannot hash " + e.path().string());
            bytes_ += e.file_size();
            files[tx::backup::manifest_path(backup_, e.path().string())] = *digest;
        }
        write_text(device + "/20240301_0007.sha256", tx::backup::manifest_text(files));
    }
    ~Folder() {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    const std::string& backup() const { return backup_; }
    uint64_t bytes() const { return bytes_; }

  private:
    std::string root_, backup_;
    uint64_t bytes_ = 0;
};

struct Verified {
    double wall_s = 0, cpu_s = 0;
    int exit_code = -1;
};

Verified verify(const std::string& folder) {
    Verified v;
    const auto start = Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        int quiet = open("/dev/null", O_WRONLY);
        if (quiet < 0 || dup2(quiet, STDOUT_FILENO) < 0) _exit(250);
        execl(TX_CMD_PROGRAM, TX_CMD_PROGRAM, "--verify", folder.c_str(),
              static_cast<char*>(nullptr));
        _exit(251);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    v.wall_s = std::chrono::duration<double>(Clock::now() - start).count();
    v.cpu_s = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
              usage.ru_stime.tv_usec / 1e6;
    v.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return v;
}

void M2_verify_throughput(benchmark::State& state) {
    const uint32_t files = static_cast<uint32_t>(state.range(0));
    const uint64_t size = static_cast<uint64_t>(state.range(1));
    Folder folder({"", files, size, 6});
    const double megabytes = folder.bytes() / kMegabyte;
    if (verify(folder.backup()).exit_code != 0) {  // also brings the files into the cache
        state.SkipWithError("tavrinex-cmd --verify found a difference");
        return;
    }
    for (auto _ : state) {
        Verified v = verify(folder.backup());
        if (v.exit_code != 0) {
            state.SkipWithError("tavrinex-cmd --verify found a difference");
            return;
        }
        state.SetIterationTime(v.wall_s);
        state.counters["MB"] = megabytes;
        state.counters["MB_per_s"] = megabytes / v.wall_s;
        state.counters["MB_per_cpu_s"] = megabytes / v.cpu_s;
    }
}

void M3_sha256_in_blocks(benchmark::State& state) {
    const size_t block = static_cast<size_t>(state.range(0));
    std::vector<uint8_t> bytes(block, 0x5A);
    const size_t blocks = std::max<size_t>(1, (1 << 20) / block);  // about 1 MiB a file
    tx::backup::Sha256 hash;
    for (auto _ : state) {
        for (size_t i = 0; i < blocks; ++i)
            hash.update(bytes.data(), bytes.size());
        benchmark::DoNotOptimize(hash.finish());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * blocks * block));
}

BENCHMARK(M1_backup_cpu_with_and_without_manifest)
    ->DenseRange(0, 2)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK(M2_verify_throughput)
    ->Args({256, 1 << 20})
    ->Args({20000, 2048})
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(M3_sha256_in_blocks)->Arg(200)->Arg(500)->Arg(1 << 20);

}  // namespace

BENCHMARK_MAIN();
