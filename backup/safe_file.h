// SPDX-License-Identifier: MIT
#pragma once
// A file that appears under its name only when it is complete. It is written in the work
// folder of the device folder (outside the copy of the card, so no card file can meet its
// name), flushed to disk, given its time and mode, and then renamed over the final name; until
// then the final name keeps whatever complete file it had. A file that is not committed is
// removed.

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

    // Creates the file that will become `path` in `work_folder`, on the same file system (one
    // file at a time: the name in the work folder is the final name's last part).
    bool create(const std::string& path, const std::string& work_folder);
    // Writes through the buffer; a writer that takes the descriptor writes past it (use one
    // or the other).
    bool write(const uint8_t* bytes, size_t count);
    int fd() const { return fd_; }

    enum class Failure { none, flush, time, read_only, rename };
    // Flushes, sets the access and modification time (when given) and the read-only mode
    // (when asked), and renames the file to its final name; `before_rename` (when given) runs
    // once the file is complete, just before. On failure the file is removed and the final name
    // is left as it was.
    Failure commit(std::optional<std::time_t> time, bool read_only,
                   const std::function<void()>& before_rename = {});

    // Removes the file.
    void abandon();

  private:
    bool flush_buffer();

    int fd_ = -1;
    std::string path_, temporary_;
    // Blocks are gathered and written in large pieces: one system call for many blocks.
    std::vector<uint8_t> buffer_;
};

// Clears every write bit of a file (read-only); true when it has none afterwards.
bool make_read_only(const std::string& path);

}  // namespace tx::backup
