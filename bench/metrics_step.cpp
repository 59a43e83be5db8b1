// SPDX-License-Identifier: MIT
// The metrics step of a backup alone: record_backup() into a metrics folder that holds the
// files of WORKS work folders, ROUNDS times over all of them. Prints the mean and the largest
// time of one step (read back, render, write, rename), for bench/metrics_scale to weigh
// against the time of a run. Not a Google Benchmark: each step touches the disk.
//   metrics_step FOLDER [WORKS [ROUNDS]]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "metrics/prom_file.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: metrics_step FOLDER [WORKS [ROUNDS]]\n");
        return 2;
    }
    const std::string folder = argv[1];
    const int works = argc > 2 ? std::atoi(argv[2]) : 50;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 20;
    double total = 0, largest = 0;
    int steps = 0;
    for (int round = 0; round < rounds; ++round) {
        for (int w = 0; w < works; ++w) {
            tx::metrics::BackupRun run;
            run.device = "EFG" + std::to_string(10000000 + w);
            run.work = "kasa" + std::to_string(w + 1);
            run.time = 1765670400 + round;
            run.result = round % 5 == 4 ? 64 : 0;
            run.copied_files = 3;
            run.copied_bytes = 60000;
            run.card_files = 40;
            run.card_bytes = 800000;
            run.duration_seconds = 2.5;
            const auto start = std::chrono::steady_clock::now();
            const std::string error = tx::metrics::record_backup(folder, run);
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            if (!error.empty()) {
                std::fprintf(stderr, "metrics_step: %s\n", error.c_str());
                return 1;
            }
            total += took.count();
            largest = std::max(largest, took.count());
            ++steps;
        }
    }
    std::printf("metrics step: %d steps over %d work folders, mean %.3f ms, largest %.3f ms\n",
                steps, works, total / steps * 1e3, largest * 1e3);
    return 0;
}
