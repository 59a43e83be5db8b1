// SPDX-License-Identifier: MIT
// The off-site copy's cost beside plain restic (not a Google Benchmark: each copy is measured
// once, alternating, and the figures printed):
//
//   O1  a data folder of 200 MB in 20,000 journal-sized files (10 kB, 20 backup folders of
//       1,000), sent first by tavrinex's send_copy into one folder repository and by plain
//       `restic backup` (output to /dev/null) into another: wall time and CPU (restic's, from
//       the children's rusage, plus our own process's for the wrapper).
//   O2  1 % of the files (200) rewritten, then the incremental copy of each.
//
// Goal: the wrapper within 5 % of plain restic. Run it directly: build/bench/offsite_cost
// [FOLDER], FOLDER on the disk to measure (default /var/tmp).

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "offsite/offsite_run.h"

// Declared here for posix_spawnp, so each restic child gets this process's current environment,
// including the two RESTIC_ variables that plain_restic sets just before spawning.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
// 20 folders of 1,000 files of 10,000 bytes make 20,000 files and 200,000,000 bytes, which main
// prints as 200 MB because it divides by 1e6, not by MiB.
constexpr int kFolders = 20, kFilesPerFolder = 1000;
constexpr std::size_t kFileSize = 10 * 1000;

// E.g. 3 s and 250000 µs give 3.25.
double seconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6;
}

// Wall seconds of one copy, the user and system CPU of the children reaped during it, and this
// process's own user and system CPU.
struct Cost {
    double wall = 0, restic_cpu = 0, own_cpu = 0;
};

// RUSAGE_CHILDREN only grows when a child has ended and been waited for, so the restic share
// counts only the children reaped before run() returns; plain_restic waits with waitpid.
template <typename F>
Cost measure(F&& run) {
    rusage children0{}, self0{};
    getrusage(RUSAGE_CHILDREN, &children0);
    getrusage(RUSAGE_SELF, &self0);
    const auto start = Clock::now();
    run();
    const auto end = Clock::now();
    rusage children1{}, self1{};
    getrusage(RUSAGE_CHILDREN, &children1);
    getrusage(RUSAGE_SELF, &self1);
    Cost c;
    c.wall = std::chrono::duration<double>(end - start).count();
    // Both rusage figures are running totals, so the cost of one run is the later total minus the
    // earlier one.
    c.restic_cpu = seconds(children1.ru_utime) + seconds(children1.ru_stime) -
                   seconds(children0.ru_utime) - seconds(children0.ru_stime);
    c.own_cpu = seconds(self1.ru_utime) + seconds(self1.ru_stime) - seconds(self0.ru_utime) -
                seconds(self0.ru_stime);
    return c;
}

// random() % 95 gives 0 to 94, so every byte is printable ASCII from ' ' to '~'; with the
// generator seeded in main, each run writes the same contents.
void write_file(const fs::path& path, std::mt19937& random) {
    std::string bytes(kFileSize, '\0');
    for (char& c : bytes)
        c = static_cast<char>(' ' + random() % 95);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Takes args by value because it puts "restic" in front as argv[0]; argv points into those
// strings, which live until the spawn is done. A failed spawn or a nonzero exit ends the whole
// program with status 1.
void plain_restic(const std::string& repository, const std::string& password_file,
                  std::vector<std::string> args) {
    setenv("RESTIC_REPOSITORY", repository.c_str(), 1);
    setenv("RESTIC_PASSWORD_FILE", password_file.c_str(), 1);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Opens /dev/null as the child's descriptor 1, so restic's standard output is discarded while
    // standard error still shows.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    args.insert(args.begin(), "restic");
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawnp returns an error number rather than setting errno, so any nonzero value is a
    // failure.
    if (posix_spawnp(&pid, "restic", &actions, nullptr, argv.data(), environ) != 0) std::exit(1);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    waitpid(pid, &status, 0);
    // Removed so the variables don't stay in this process's environment, which later children
    // would inherit.
    unsetenv("RESTIC_REPOSITORY");
    unsetenv("RESTIC_PASSWORD_FILE");
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "plain restic failed\n");
        std::exit(1);
    }
}

// Percentages are relative to plain restic, e.g. 10.5 s against 10.0 s prints +5.0 %. Both CPU
// figures add restic's CPU and this process's own.
void print(const char* what, const Cost& ours, const Cost& plain) {
    std::printf(
        "%-22s tavrinex %7.2f s wall %7.2f s CPU (restic %.2f + own %.3f) | plain restic "
        "%7.2f s wall %7.2f s CPU | wall %+5.1f %%, CPU %+5.1f %%\n",
        what, ours.wall, ours.restic_cpu + ours.own_cpu, ours.restic_cpu, ours.own_cpu, plain.wall,
        plain.restic_cpu + plain.own_cpu, 100 * (ours.wall / plain.wall - 1),
        100 * ((ours.restic_cpu + ours.own_cpu) / (plain.restic_cpu + plain.own_cpu) - 1));
}

}  // namespace

int main(int argc, char** argv) {
    // A first argument beginning with '-' is not taken as the folder, and /var/tmp is used
    // instead.
    const std::string base = argc > 1 && argv[1][0] != '-' ? argv[1] : "/var/tmp";
    std::string pattern = base + "/tx-offsite-bench.XXXXXX";
    if (!mkdtemp(pattern.data())) return 1;
    const fs::path root = pattern;
    // restic keeps its cache under XDG_CACHE_HOME, so both repositories start with an empty cache
    // inside the scratch root, and the cache is removed with it.
    setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
    const fs::path work = root / "kasa1";
    const fs::path device = root / "data" / "ABC12345678";
    fs::create_directories(work);
    std::mt19937 random(1);
    for (int f = 0; f < kFolders; ++f) {
        // Folders EJ_1000 to EJ_1019, each holding E0.TXT to E999.TXT.
        const fs::path folder = device / ("EJ_" + std::to_string(1000 + f));
        fs::create_directories(folder);
        for (int i = 0; i < kFilesPerFolder; ++i)
            write_file(folder / ("E" + std::to_string(i) + ".TXT"), random);
    }
    tx::offsite::Options options;
    options.work.path = work;
    options.repository = root / "repo-tavrinex";
    options.time_limit = std::chrono::hours(2);
    // The repository is prepared and the plain one initialised before any timing, so neither O1
    // figure includes creating a repository.
    const auto prepared = tx::offsite::prepare_repository(options, {});
    const std::string plain_repo = root / "repo-plain";
    // Comma expression: prints the error, then returns 1.
    if (!prepared.ok()) return std::fprintf(stderr, "%s\n", prepared.text().c_str()), 1;
    const std::string password = options.work.password_file();
    plain_restic(plain_repo, password, {"init"});
    const std::vector<std::string> plain_backup{"backup", "--host", "plain",
                                                "--tag",  "bench",  device.string()};
    std::printf("O1/O2: %d files of %zu bytes (%.0f MB) in %s\n", kFolders * kFilesPerFolder,
                kFileSize, kFolders * kFilesPerFolder * kFileSize / 1e6, device.c_str());
    bool all = true;
    // Plain restic goes first here and second in O2, so neither side is always the one that meets
    // the files first.
    const Cost plain_first = measure([&] { plain_restic(plain_repo, password, plain_backup); });
    // all && short-circuits: if the first copy failed, the O2 copy is skipped and its measured
    // time is close to zero.
    const Cost ours_first = measure(
        [&] { all = all && tx::offsite::send_copy(options, device.string(), "EJ_1019").ok(); });
    print("O1 first copy", ours_first, plain_first);
    // Rewrites E0, E100, …, E900 in each folder, which is 10 × 20 = 200 files (1 %), with new
    // random contents of the same size.
    for (int f = 0; f < kFolders; ++f) {
        for (int i = 0; i < kFilesPerFolder / 100; ++i)
            write_file(device / ("EJ_" + std::to_string(1000 + f)) /
                           ("E" + std::to_string(i * 100) + ".TXT"),
                       random);
    }
    const Cost ours_next = measure(
        [&] { all = all && tx::offsite::send_copy(options, device.string(), "EJ_1019").ok(); });
    const Cost plain_next = measure([&] { plain_restic(plain_repo, password, plain_backup); });
    print("O2 incremental, 1 %", ours_next, plain_next);
    // Removes both repositories, the cache and the data. The early returns and the std::exit calls
    // in plain_restic leave the root in place.
    fs::remove_all(root);
    return all ? 0 : 1;
}
