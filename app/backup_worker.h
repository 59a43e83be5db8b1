// SPDX-License-Identifier: MIT
#pragma once
// The tx32 worker: one backup command on a thread of its own while the GUI thread keeps
// running its event loop (painting, progress reports) without polling.

#include <cstdint>
#include <functional>

namespace tx::app {

// X000034X("in;serwer.txt").
int backup_command();

// Runs one Driver command and gives its result: on the worker thread in the program, in place in
// some tests.
using CommandRunner = std::function<int(const std::function<int()>& command)>;

// Runs the command on a worker thread and returns its result (low 8 bits). The calling thread
// processes its events until the worker has stored the result and cleared its busy flag, then
// waits for the thread to end. Needs a Qt application object on the calling thread.
uint8_t run_on_worker(const std::function<int()>& command);

}  // namespace tx::app
