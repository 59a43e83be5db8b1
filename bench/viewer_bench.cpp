// SPDX-License-Identifier: MIT
// tavrinex-viewer's work off the window: searching a large file, scanning a backup of
// thousands of files and opening the last page of a 200 MB file.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "sim/make_card.h"
#include "viewer/backup_tree.h"
#include "viewer/file_pages.h"
#include "viewer/search.h"

namespace {

// One scratch folder is shared by every benchmark in the process and removed when the static is
// destroyed at exit; mkdtemp fills in the XXXXXX in name.
struct Scratch {
    Scratch() {
        char name[] = "/tmp/tavrinex-viewer-bench-XXXXXX";
        dir = mkdtemp(name);
    }
    ~Scratch() { std::filesystem::remove_all(dir); }
    std::string dir;
};

// Function-local static: the folder is made on first use only.
Scratch& scratch() {
    static Scratch s;
    return s;
}

// Receipt lines, 32 MiB, in CP1250 (state 0) or UTF-8 (state 1).
const std::string& journal(bool utf8) {
    // One cached path per encoding; an empty path means that file is not written yet, so each file
    // is written once and reused by later runs.
    static std::string paths[2];
    std::string& path = paths[utf8];
    if (!path.empty()) return path;
    path = scratch().dir + (utf8 ? "/utf8.txt" : "/cp1250.txt");
    std::string text;
    const std::string letters = utf8 ? "\xC5\xBC\xC3\xB3\xC5\x82w" : "\xBF\xF3\xB3w";
    // Whole receipts are appended until the text reaches 32 MiB (33,554,432 bytes), so the file
    // ends a little over that.
    for (int n = 0; text.size() < (32u << 20); ++n) {
        text += "PARAGON FISKALNY nr " + std::to_string(n) + "\r\nCHLEB " + letters +
                "   1 x 4,50   4,50 A\r\n";
    }
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Aborts on a failed open or a short write rather than benchmark a wrong file.
    if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        std::abort();
    }
    close(fd);
    return path;
}

void SearchLargeFile(benchmark::State& state) {
    const std::string& path = journal(state.range(0) == 1);
    tx::viewer::SearchPattern pattern = tx::viewer::make_pattern(QString::fromUtf8("Żółw 9"));
    uint64_t size = std::filesystem::file_size(path);
    for (auto _ : state) {
        int hits = 0;
        tx::viewer::search_file(path, 1, pattern, [&](tx::viewer::SearchHit&&) {
            ++hits;
            return true;
        });
        benchmark::DoNotOptimize(hits);
    }
    // Each iteration scans the whole file, so the bytes processed are the file size times the
    // iterations.
    state.SetBytesProcessed(static_cast<int64_t>(size * state.iterations()));
}
BENCHMARK(SearchLargeFile)->ArgName("utf8")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void ScanBackup(benchmark::State& state) {
    const std::string card = scratch().dir + "/card";
    // The card is made only when it is missing, so later runs reuse it; 5000 is the file count
    // that SetItemsProcessed counts per scan.
    if (!std::filesystem::exists(card)) {
        std::string error;
        if (!tx::sim::make_card({card, 5000, 200, 5}, error)) std::abort();
    }
    for (auto _ : state) {
        tx::viewer::BackupTree tree = tx::viewer::scan_backup(card);
        benchmark::DoNotOptimize(tree.files.size());
    }
    state.SetItemsProcessed(5000 * state.iterations());
}
BENCHMARK(ScanBackup)->Unit(benchmark::kMillisecond);

void LastPageOfLargeFile(benchmark::State& state) {
    const std::string path = scratch().dir + "/large.txt";
    // ftruncate extends the file to 200 MiB without writing its zeros, and only the first 9 bytes
    // are written, so the setup stays fast; size - 1 is the offset of the last byte.
    const uint64_t size = 200ull << 20;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(size)) != 0 ||
        pwrite(fd, "PARAGON\r\n", 9, 0) != 9) {
        std::abort();
    }
    close(fd);
    for (auto _ : state) {
        tx::viewer::FileInfo file = tx::viewer::probe_file(path);
        tx::viewer::Page page = tx::viewer::read_page_at(file, size - 1);
        benchmark::DoNotOptimize(page.text.size());
    }
}
BENCHMARK(LastPageOfLargeFile)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
