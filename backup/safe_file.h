// SPDX-License-Identifier: MIT
#pragma once
// A file that appears under its name only when it is complete. It is written in the work
// folder of the device folder (outside the copy of the card, so no card file can meet its
// name), flushed to disk, given its time and mode, and then renamed over the final name; until
// then the final name keeps whatever complete file it had. A file that is not committed is
// removed.

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tx::backup {

class SafeFile {
  public:
    SafeFile() = default;
    ~SafeFile();
    SafeFile(const SafeFile&) = delete;
    SafeFile& operator=(const SafeFile&) = delete;

    // Creates the file that will be named `name` in the open folder `work_folder` (on the same
    // file system as its final folder; one file at a time: the name there is the final name).
    // `mode` is what it is made with, under the umask.
    bool create(int work_folder, const std::string& name, mode_t mode = 0644);
    // Writes through the buffer; a writer that takes the descriptor writes past it (use one
    // or the other).
    bool write(const uint8_t* bytes, size_t count);
    int fd() const { return fd_; }

    enum class Failure { none, flush, time, read_only, rename, not_a_file };
    // Flushes, sets the access and modification time (when given) and the read-only mode
    // (when asked), and renames the file to `name` in the open folder `folder`; `before_rename`
    // (when given) runs once the file is complete, just before. What stands under that name must
    // be a regular file: a link or anything else there is left alone (not_a_file). On failure
    // the file is removed and the final name is left as it was.
    Failure commit(std::optional<std::time_t> time, bool read_only, int folder,
                   const std::string& name, const std::function<void()>& before_rename = {});

    // Removes the file.
    void abandon();

  private:
    bool flush_buffer();

    int fd_ = -1;
    int work_folder_ = -1;  // not owned
    std::string temporary_;
    // Blocks are gathered and written in large pieces: one system call for many blocks.
    std::vector<uint8_t> buffer_;
};

// Clears every write bit of the regular file `name` in the open folder `folder`, never through
// a link; true when it has none afterwards.
bool make_read_only(int folder, const std::string& name);

// What stands under `name` in the open folder `folder`, the name itself looked at (a link is a
// link): false with errno when nothing does or it cannot be looked at.
bool look_at(int folder, const std::string& name, struct stat& st);

}  // namespace tx::backup
