// SPDX-License-Identifier: MIT
#pragma once
// tavrinex-cmd's backups report to the metrics folder ($TAVRINEX_METRICS_DIR) like the
// application's: the work folder is the folder the command runs in.

namespace tx::cmd {

// Runs X000034X with `input`, then writes the work folder's metrics when a metrics folder is
// set; a metrics folder that cannot be written is said once on standard error and changes
// nothing else. Returns the command's result.
int backup_with_metrics(const char* input);

// Records the off-site copy of this work folder's backups that just ended with `result` (0 for
// success) when a metrics folder is set, saying on standard error when it cannot.
void record_offsite_metrics(int result);

}  // namespace tx::cmd
