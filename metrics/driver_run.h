// SPDX-License-Identifier: MIT
#pragma once
// A backup run as the Driver reports it, for the metrics file: the window, "tavrinex /s" and
// tavrinex-cmd read the same figures the same way.

#include <cstdint>
#include <string>

#include "metrics/prom_file.h"

namespace tx::metrics {

// The X000034X that just ended in this process with `result`, after `seconds`, in the work
// folder named `work`, at `time` (seconds since the epoch).
BackupRun last_backup_run(std::string work, int64_t time, int result, double seconds);

}  // namespace tx::metrics
