// SPDX-License-Identifier: MIT
#pragma once
// A card file opened for reading only. Nothing but a regular file is read: a FIFO or a device
// under a backup folder would block or never end, and a link could lead out of the backup.

#include <QString>
#include <cstdint>
#include <string>

namespace tx::common {

class ReadOnlyFile {
  public:
    explicit ReadOnlyFile(const std::string& path);
    ~ReadOnlyFile();
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    // Empty while the file is open and every read so far succeeded.
    const QString& error() const { return error_; }
    uint64_t size() const { return size_; }

    // Up to `count` bytes from `offset`; fewer at the end of the file or after a read error.
    std::string read(uint64_t offset, uint64_t count);
    // The same into `out`; returns how many bytes were read.
    size_t read_into(uint64_t offset, char* out, size_t count);

  private:
    int fd_ = -1;
    uint64_t size_ = 0;
    QString error_;
};

}  // namespace tx::common
