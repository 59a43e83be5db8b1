// SPDX-License-Identifier: MIT
#include "offsite_cmd.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "cmd_metrics.h"
#include "offsite/offsite_run.h"

namespace tx::cmd {

namespace {

// The options and data folder for one off-site run, plus the name its metrics are recorded under.
struct Setup {
    offsite::Options options;
    std::string data_folder;
    std::string work_name;  // the metrics' "work" label, as the window gives it
};

Setup setup_of(const char* work_folder) {
    std::string path = work_folder;
    // A relative path is made absolute from the working directory: "backups" run in /srv becomes
    // "/srv/backups". It stays relative when getcwd fails.
    if (path.empty() || path[0] != '/') {
        char here[4096];
        if (::getcwd(here, sizeof here)) path = std::string(here) + "/" + path;
    }
    // Trailing slashes are stripped, but a lone "/" is kept, so "/srv/backups/" yields the work
    // name "backups".
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    const offsite::WorkFolder work{path};
    const offsite::OffsiteSettings settings = offsite::read_offsite_settings(work.ini());
    Setup setup{offsite::options_from(work, settings), settings.data_folder,
                path.substr(path.find_last_of('/') + 1)};
    // The window shows an empty data folder as ~/Tavrinex, and its backups go there.
    if (setup.data_folder.empty()) {
        const char* home = std::getenv("HOME");
        setup.data_folder = std::string(home ? home : "") + "/Tavrinex";
    }
    return setup;
}

}  // namespace

int offsite_send(const char* work_folder) {
    const Setup setup = setup_of(work_folder);
    const auto copies = offsite::send_data_folder(setup.options, setup.data_folder);
    if (copies.empty()) {
        std::fprintf(stderr, "tavrinex-cmd: no device folder in %s\n", setup.data_folder.c_str());
        return 2;
    }
    bool all = true;
    // Every copy is printed even after a failure; `all` turns false at the first failed copy and
    // stays false.
    for (const auto& copy : copies) {
        std::printf("%s: %s\n", copy.device_folder.c_str(), copy.outcome.text().c_str());
        all = all && copy.outcome.ok();
    }
    // When the first copy reports kNotSetUp, nothing was sent, so the exit status is 2 and no
    // metrics are recorded.
    if (copies.front().outcome.failure == offsite::Failure::kNotSetUp) return 2;
    record_offsite_metrics(setup.work_name, all ? 0 : 1);
    return all ? 0 : 1;
}

int offsite_check(const char* work_folder) {
    const Setup setup = setup_of(work_folder);
    const offsite::CheckOutcome check = offsite::restore_check(setup.options, setup.data_folder);
    // A check that cannot run at all exits 2 before any device is printed.
    if (!check.ok()) {
        std::fprintf(stderr, "tavrinex-cmd: restore check not possible: %s\n",
                     check.text().c_str());
        return 2;
    }
    for (const auto& device : check.devices) {
        std::printf("%s\n", offsite::check_text(device).c_str());
        // Each problem of a device is printed under its line, indented by two spaces.
        for (const std::string& problem : device.problems)
            std::printf("  %s\n", problem.c_str());
    }
    if (check.devices.empty()) {
        std::fprintf(stderr, "tavrinex-cmd: no snapshot and no device folder to check\n");
        return 2;
    }
    std::printf("%s\n", check.all_match()
                            ? "the off-site copy restores to exactly what its checksums say"
                            : "THE OFF-SITE COPY DIFFERS FROM ITS CHECKSUMS");
    return check.all_match() ? 0 : 1;
}

}  // namespace tx::cmd
