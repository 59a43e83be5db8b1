// SPDX-License-Identifier: MIT
#include "common/read_only_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tx::common {

namespace {

QString system_error(const char* what) {
    return QString::fromUtf8(what) + QStringLiteral(": ") +
           QString::fromLocal8Bit(std::strerror(errno));
}

}  // namespace

ReadOnlyFile::ReadOnlyFile(const std::string& path) {
    // O_NOFOLLOW makes a symbolic link fail to open rather than be followed. O_NONBLOCK keeps the
    // open of a FIFO from blocking, so the regular-file check below can reject it.
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd_ < 0) {
        error_ = system_error("Nie można otworzyć pliku");
        return;
    }
    struct stat st;
    if (fstat(fd_, &st) != 0) {
        error_ = system_error("Nie można odczytać stanu pliku");
    } else if (!S_ISREG(st.st_mode)) {
        error_ = QStringLiteral("To nie jest zwykły plik");
    } else {
        size_ = static_cast<uint64_t>(st.st_size);
    }
}

ReadOnlyFile::~ReadOnlyFile() {
    if (fd_ >= 0) ::close(fd_);
}

std::string ReadOnlyFile::read(uint64_t offset, uint64_t count) {
    std::string bytes(count, '\0');
    // The string shrinks to the bytes actually read, so a short file or a read error leaves no
    // trailing zeros.
    bytes.resize(read_into(offset, bytes.data(), count));
    return bytes;
}

size_t ReadOnlyFile::read_into(uint64_t offset, char* out, size_t count) {
    if (!error_.isEmpty()) return 0;
    size_t done = 0;
    while (done < count) {
        // pread takes its offset on each call, so there is no shared file position to move. A call
        // interrupted by a signal is retried, and 0 means end of file.
        ssize_t n = pread(fd_, out + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error_ = system_error("Błąd odczytu pliku");
            break;
        }
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return done;
}

}  // namespace tx::common
