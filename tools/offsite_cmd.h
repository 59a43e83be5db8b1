// SPDX-License-Identifier: MIT
#pragma once
// tavrinex-cmd --offsite WORK_FOLDER and --offsite-check WORK_FOLDER: the off-site copy of a work
// folder's data folder sent by hand, and its restore check.

namespace tx::cmd {

// Exit status 0: every device folder sent; 1: a copy failed; 2: none could be tried.
int offsite_send(const char* work_folder);

// Exit status 0: every device folder restores to what its checksums say; 1: something differs
// or has no snapshot; 2: no check was possible.
int offsite_check(const char* work_folder);

}  // namespace tx::cmd
