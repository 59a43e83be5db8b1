// SPDX-License-Identifier: MIT
#pragma once
// File calls of this test program failed on purpose. The program is linked with --wrap for
// each call below, so every call that the Driver's code (and the simulator's) makes reaches a
// wrapper first. While a FailingCalls lives, its call fails with its errno on any file whose
// path holds its text (for openat and renameat, the folder's path joined with the name); every
// other call passes through untouched. A failed close() still closes, as on Linux.

#include <cerrno>
#include <string>

namespace tx::backup::test {

enum class FileCall { open, write, fsync, close, futimens, fchmod, chmod, rename, openat, read };

const char* file_call_name(FileCall call);

struct FileFault {
    FileCall call = FileCall::write;
    std::string path_part;  // a part of the path of the file the call is about
    int error = EIO;
    int passing = 0;  // matching calls let through before the first that fails
};

class FailingCalls {
  public:
    explicit FailingCalls(FileFault fault);
    ~FailingCalls();
    FailingCalls(const FailingCalls&) = delete;
    FailingCalls& operator=(const FailingCalls&) = delete;

    // How many calls it failed.
    int failed() const;
};

}  // namespace tx::backup::test
