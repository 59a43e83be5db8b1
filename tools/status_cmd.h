// SPDX-License-Identifier: MIT
#pragma once
// tavrinex-cmd --status DATA_FOLDER [--json] [--full]: every device folder of a data folder
// with its last backup and whether that backup still matches its checksums.

namespace tx::cmd {

// argv[1] is "--status". Exit status: 0 every device's last backup checks, 1 one does not,
// 2 the data folder cannot be read, 255 a bad call.
int status(int argc, char** argv);

}  // namespace tx::cmd
