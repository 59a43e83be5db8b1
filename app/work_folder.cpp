// SPDX-License-Identifier: MIT
#include "app/work_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>

namespace tx::app {

namespace {

QString environment(const char* name) {
    // An unset variable gives an empty string.
    return QFile::decodeName(qgetenv(name));
}

QString reason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// mkdir -p with mode 0700 for every part it creates.
int make_private_path(const QString& path) {
    // cleanPath drops repeated and trailing slashes, and starting at 1 skips a leading "/". So
    // "/a/b" makes "/a" then "/a/b", and "x/y" makes "x" then "x/y".
    const QString clean = QDir::cleanPath(path);
    qsizetype from = 1;
    for (;;) {
        const qsizetype slash = clean.indexOf(u'/', from);
        const QString part = slash < 0 ? clean : clean.left(slash);
        // A part that already exists is accepted as it stands. Only new parts get 0700, less the
        // umask.
        if (::mkdir(QFile::encodeName(part).constData(), 0700) != 0 && errno != EEXIST)
            return errno;
        if (slash < 0) return 0;
        from = slash + 1;
    }
}

}  // namespace

QString untrusted_reason(const QString& path) {
    // The folder entered, not the name: what a link or a rename points the name at afterwards
    // changes nothing.
    struct stat st {};
    if (::stat(".", &st) != 0)
        return QStringLiteral("Nie można sprawdzić folderu roboczego %1: %2")
            .arg(path, reason(errno));
    if (st.st_uid != ::geteuid())
        return QStringLiteral(
                   "Folder roboczy %1 należy do innego użytkownika (uid %2): program go nie "
                   "użyje, bo tamten mógłby podmienić jego pliki.")
            .arg(path)
            .arg(st.st_uid);
    // A mode of 0775 is refused and reported as "0775": the low twelve bits in octal, padded to
    // four digits.
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return QStringLiteral(
                   "Folder roboczy %1 mogą zmieniać inni użytkownicy (uprawnienia %2): program go "
                   "nie użyje, bo mogliby podmienić jego pliki. Odbierz im to prawo: chmod go-w %1")
            .arg(path)
            .arg(QString::number(st.st_mode & 07777, 8).rightJustified(4, u'0'));
    return {};
}

QString work_folder_path() {
    const QString home = environment("TAVRINEX_HOME");
    // A relative value is resolved against the current folder at call time, so the result differs
    // once enter_work_folder has changed that folder.
    if (!home.isEmpty()) return QDir::cleanPath(QDir::current().absoluteFilePath(home));
    const QString data = environment("XDG_DATA_HOME");
    // An empty or relative XDG_DATA_HOME fails isAbsolutePath and falls through to the home
    // default.
    if (QDir::isAbsolutePath(data)) return QDir::cleanPath(data + QStringLiteral("/tavrinex"));
    return QDir::homePath() + QStringLiteral("/.local/share/tavrinex");
}

QString enter_work_folder(const QString& path) {
    // A path that exists but is not a folder still reaches make_private_path. Its last mkdir gets
    // EEXIST and returns 0, and chdir then reports the error, e.g. ENOTDIR.
    if (!QFileInfo(path).isDir()) {
        if (const int error = make_private_path(path); error != 0)
            return QStringLiteral("Nie można utworzyć folderu roboczego %1: %2")
                .arg(path, reason(error));
    }
    if (::chdir(QFile::encodeName(path).constData()) != 0)
        return QStringLiteral("Nie można przejść do folderu roboczego %1: %2")
            .arg(path, reason(errno));
    // The check runs after chdir, so a refused folder is already the current one.
    return untrusted_reason(path);
}

QString default_data_folder() {
    return QDir::homePath() + QStringLiteral("/Tavrinex");
}

}  // namespace tx::app
