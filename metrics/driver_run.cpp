// SPDX-License-Identifier: MIT
#include "metrics/driver_run.h"

#include <utility>

#include "tavrinex/tavrinex.h"

namespace tx::metrics {

// Reads the Driver's last command result and last backup figures through the Tavrinex library,
// then adds the caller's work name, end time, result and duration to them, giving the BackupRun
// that record_backup folds into the metrics file.
BackupRun last_backup_run(std::string work, int64_t time, int result, double seconds) {
    TavrinexCommandResult last;
    TxLastCommandResult(&last);
    TavrinexBackupFigures figures{};
    // The struct is zero-initialised and its size is filled in before the call, so any field the
    // call does not fill stays 0.
    figures.size = sizeof figures;
    TxLastBackupFigures(&figures);
    BackupRun run;
    // An empty number here makes record_backup keep the device that the file already has.
    run.device = figures.unique_number;
    run.work = std::move(work);
    run.time = time;
    run.result = result;
    run.extended = last.extended;
    run.copied_files = figures.copied_files;
    run.copied_bytes = figures.copied_bytes;
    run.card_files = figures.card_files;
    run.card_bytes = figures.card_bytes;
    run.duration_seconds = seconds;
    return run;
}

}  // namespace tx::metrics
