// SPDX-License-Identifier: MIT
#include "app/instance_lock.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileSystemWatcher>
#include <QLibraryInfo>
#include <QLocale>
#include <QTimer>
#include <QTranslator>
#include <cerrno>
#include <cstring>

namespace tx::app {

namespace {

// QLockFile says only that it failed: the folder tells why a file cannot be made there.
QString system_reason(const QString& folder) {
    const QByteArray path = QFile::encodeName(folder);
    int error = 0;
    struct statvfs fs {};
    if (::access(path.constData(), W_OK) != 0)
        error = errno;
    else if (::statvfs(path.constData(), &fs) == 0 && (fs.f_bavail == 0 || fs.f_favail == 0))
        error = ENOSPC;
    if (error == 0) return {};
    return QString::fromLocal8Bit(std::strerror(error));
}

}  // namespace

InstanceLock::InstanceLock(const QString& folder)
    : folder_(folder), lock_(QDir(folder).filePath(QLatin1String(kLockFileName))) {
    // Held for a whole command, however long: only a dead holder makes it stale.
    lock_.setStaleLockTime(0);
}

bool InstanceLock::acquire() {
    return lock_.tryLock(0);
}

bool InstanceLock::acquire_within(std::chrono::milliseconds bound) {
    const QDeadlineTimer deadline(bound);
    // Watched before each try: a release between the try and the wait still wakes the loop.
    QFileSystemWatcher watcher({folder_});
    QEventLoop loop;
    QObject::connect(&watcher, &QFileSystemWatcher::directoryChanged, &loop, &QEventLoop::quit);
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    while (true) {
        if (lock_.tryLock(0)) return true;
        if (lock_.error() != QLockFile::LockFailedError || deadline.hasExpired()) return false;
        limit.start(std::chrono::milliseconds(deadline.remainingTime()));
        loop.exec();
    }
}

QString InstanceLock::refusal() const {
    if (lock_.error() != QLockFile::LockFailedError) {
        QString text = QStringLiteral("Nie można utworzyć pliku blokady %1 w folderze roboczym %2")
                           .arg(QLatin1String(kLockFileName), folder_);
        const QString reason = system_reason(folder_);
        return text +
               (reason.isEmpty() ? QStringLiteral(".") : QStringLiteral(" (%1).").arg(reason));
    }
    QString text = QStringLiteral("Tavrinex już działa w folderze roboczym %1").arg(folder_);
    qint64 pid = 0;
    QString host, application;
    if (lock_.getLockInfo(&pid, &host, &application))
        text += QStringLiteral(" (proces %1)").arg(pid);
    return text + QStringLiteral(". Zamknij tamten program albo poczekaj, aż skończy pracę.");
}

bool install_polish_qt_texts() {
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QLocale(QLocale::Polish), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

}  // namespace tx::app
