// SPDX-License-Identifier: MIT
#include "app/work_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/ascii.h"
#include "platform/files.h"

namespace tx::app {

// Found as the Driver finds it, so that both name the same file.
QString work_file_path(const QString& name) {
    // The name is made absolute against the current folder and encoded to the system's bytes, so
    // platform::resolve works on stored names; its result is decoded back.
    const QByteArray path = QFile::encodeName(QDir::current().filePath(name));
    return QFile::decodeName(QByteArray::fromStdString(platform::resolve(path.toStdString())));
}

namespace {

FileFailure failure(const QString& path, int error) {
    return {path, QString::fromLocal8Bit(std::strerror(error))};
}

// write() may take fewer bytes than asked, so the loop resumes at `done`. For example, 10 bytes
// taken as 4 and then 6 end with done = 10.
bool write_all(int fd, const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        // An interrupted call wrote nothing and is retried.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A zero-byte write sets no errno, so EIO gives the caller a reason.
            if (n == 0) errno = EIO;
            return false;
        }
        done += n;
    }
    return true;
}

}  // namespace

std::optional<FileFailure> write_work_file(const QString& name, const QByteArray& bytes) {
    const QString path = work_file_path(name);
    const QByteArray native = QFile::encodeName(path);
    // O_NOFOLLOW refuses a link at the final name and O_TRUNC empties an existing file. The 0600
    // mode applies only when the file is created, hence the fchmod below.
    const int fd =
        ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return failure(path, errno);
    if (::fchmod(fd, 0600) != 0 || !write_all(fd, bytes)) {
        // errno is saved first, because close() may overwrite it.
        const int error = errno;
        ::close(fd);
        return failure(path, error);
    }
    // The descriptor is gone whatever close() says; a failure still means lost bytes.
    if (::close(fd) != 0) return failure(path, errno);
    return std::nullopt;
}

void delete_work_files() {
    static const char* const kNames[] = {"ECRTBUF.TXT", "IN",         "RAPORT.TXT", "IN1",
                                         "OUT",         "KONFIG.TXT", "SERWER.TXT", "MODKONF.TXT"};
    for (const char* name : kNames)
        delete_work_file(QString::fromLatin1(name));
}

void delete_work_file(const QString& name) {
    const QString path = work_file_path(name);
    // A folder of the same name is left alone. A link is removed itself, not its target.
    if (QFileInfo(path).isFile() || QFileInfo(path).isSymLink()) QFile::remove(path);
}

void delete_text_files() {
    const QDir here = QDir::current();
    constexpr std::string_view kKept = "KONFIG.TXT", kExtension = ".TXT";
    for (const QFileInfo& entry : here.entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
        const std::string name = QFile::encodeName(entry.fileName()).toStdString();
        // The size test keeps substr in range. "a.tx" is skipped, "notes.txt" and "NOTES.Txt" are
        // deleted, and "Konfig.txt" is kept.
        if (platform::equal_ignoring_case(name, kKept) || name.size() < kExtension.size() ||
            !platform::equal_ignoring_case(
                std::string_view(name).substr(name.size() - kExtension.size()), kExtension))
            continue;
        // A link goes, never the permissions of what it points to.
        if (!entry.isSymLink())
            QFile::setPermissions(entry.filePath(), entry.permissions() | QFile::WriteOwner);
        QFile::remove(entry.filePath());
    }
    // "in" has no .txt extension, so the loop skipped it; delete_work_file finds it in any case.
    delete_work_file(QStringLiteral("in"));
}

}  // namespace tx::app
