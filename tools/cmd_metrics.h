// SPDX-License-Identifier: MIT
#pragma once
// tavrinex-cmd's backups report to the metrics folder ($TAVRINEX_METRICS_DIR) like the
// application's: the work folder is the folder the command runs in.

namespace tx::cmd {

// Runs X000034X with `input`, then writes the work folder's metrics when a metrics folder is
// set; a metrics folder that cannot be written is said once on standard error and changes
// nothing else. Returns the command's result.
int backup_with_metrics(const char* input);

}  // namespace tx::cmd
