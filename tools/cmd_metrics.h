// SPDX-License-Identifier: MIT
#pragma once
// tavrinex-cmd's backups report to the metrics folder ($TAVRINEX_METRICS_DIR) like the
// application's: the work folder is the folder the command runs in.

#include <string>

namespace tx::cmd {

// Runs X000034X with `input`, then writes the work folder's metrics when a metrics folder is
// set; a metrics folder that cannot be written is said once on standard error and changes
// nothing else. Returns the command's result.
int backup_with_metrics(const char* input);

// Records the off-site copy of the backups of the work folder named `work` that just ended with
// `result` (0 for success) when a metrics folder is set, saying on standard error when it cannot.
void record_offsite_metrics(const std::string& work, int result);

}  // namespace tx::cmd
