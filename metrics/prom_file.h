// SPDX-License-Identifier: MIT
#pragma once
// The metrics of one work folder as node_exporter's textfile collector reads them: one file in
// the Prometheus text format per work folder in the metrics folder, replaced whole (written
// beside it under a name the collector skips, then renamed), so that a scrape never sees half
// a file and several tills never write over each other. The file is also the memory of what
// earlier runs left: a failed run keeps the last success time it reads back from it. The
// window, "tavrinex /s" and tavrinex-cmd all write through here; nothing else writes the format.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tx::metrics {

// Everything one work folder's file says. Times are seconds since the epoch.
struct WorkMetrics {
    std::string device;  // the device's unique number ("" until a run identified it)
    std::string work;    // the work folder's name
    int64_t last_run = 0;
    int64_t last_success = 0;  // 0: no run has succeeded yet
    int result = 0;            // the Driver's error number of the last run, 0 for success
    uint32_t extended = 0;     // its extended value
    uint64_t copied_files = 0, copied_bytes = 0;  // by the last run
    uint64_t card_files = 0, card_bytes = 0;      // the card as the last good run listed it
    double duration_seconds = 0;                  // of the last run
    struct Offsite {
        int64_t last_run = 0;
        int64_t last_success = 0;  // 0: no off-site copy has succeeded yet
        int result = 0;            // the copy's exit status, 0 for success
    };
    std::optional<Offsite> offsite;  // once an off-site copy was recorded
};

// One run of the backup command.
struct BackupRun {
    std::string device;  // "" when the device was not identified: the file's earlier one stays
    std::string work;
    int64_t time = 0;  // when the run ended
    int result = 0;
    uint32_t extended = 0;
    uint64_t copied_files = 0, copied_bytes = 0, card_files = 0, card_bytes = 0;
    double duration_seconds = 0;
};

// One off-site copy of a work folder's backups.
struct OffsiteRun {
    std::string work;
    int64_t time = 0;
    int result = 0;  // 0 for success
};

// The text of one file, byte for byte.
std::string render(const WorkMetrics& metrics);
// Reads back what render wrote; nullopt for anything else (the file is then begun anew).
std::optional<WorkMetrics> parse(std::string_view text);
// A label value as the text format escapes it: backslash, double quote and line feed.
std::string escape_label(std::string_view value);
// The file's name in the metrics folder: "tavrinex-" and the work folder's name with every
// byte outside [A-Za-z0-9._-] as %XX, then ".prom".
std::string file_name(std::string_view work);

// Each folds one run into the work folder's file in `folder` and replaces the file. Returns ""
// when it was written, else what went wrong (for the caller's log; it never fails a backup).
std::string record_backup(const std::string& folder, const BackupRun& run);
std::string record_offsite(const std::string& folder, const OffsiteRun& run);

// The metrics folder: `configured` (tavrinex.ini's [Metrics] Folder=) when not empty, else
// $TAVRINEX_METRICS_DIR; "" when neither is set (no metrics).
std::string metrics_folder(const std::string& configured);

}  // namespace tx::metrics
