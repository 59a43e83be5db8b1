// SPDX-License-Identifier: MIT
#pragma once
// The application's backups report to the metrics folder (metrics/prom_file.h): tavrinex.ini's
// [Metrics] Folder=, else $TAVRINEX_METRICS_DIR. The work folder is the current folder.

namespace tx::app {

// Records the backup command that just ended with `result` after `seconds`; a metrics folder
// that cannot be written is noted in tavrinex.log and changes nothing else.
void record_backup_metrics(int result, double seconds);

// Records the off-site copy of this work folder's backups that just ended with `result` (0 for
// success) the same way.
void record_offsite_metrics(int result);

}  // namespace tx::app
