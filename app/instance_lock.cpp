// SPDX-License-Identifier: MIT
#include "app/instance_lock.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileSystemWatcher>
#include <QTimer>

#include "app/port_failure.h"
#include "common/polish_qt.h"

namespace tx::app {

// The lock file lies inside the folder, so every process working in the same folder meets the same
// file.
InstanceLock::InstanceLock(const QString& folder)
    : folder_(folder), lock_(QDir(folder).filePath(QLatin1String(kLockFileName))) {
    // Held for a whole command, however long: only a dead holder makes it stale.
    lock_.setStaleLockTime(0);
}

bool InstanceLock::acquire() {
    return lock_.tryLock(0);
}

// Each pass tries once, then sleeps until the folder changes or the deadline's remaining time runs
// out. Any change in the folder wakes it, so a pass may find the lock still held and wait again.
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
        // Only a lock held by another process is worth waiting for. Any other error, such as a
        // file that cannot be created, ends the wait at once.
        if (lock_.error() != QLockFile::LockFailedError || deadline.hasExpired()) return false;
        limit.start(std::chrono::milliseconds(deadline.remainingTime()));
        loop.exec();
    }
}

QString InstanceLock::refusal() const {
    // Any error other than a held lock means the file itself could not be made. The system's
    // reason follows in parentheses when there is one.
    if (lock_.error() != QLockFile::LockFailedError) {
        QString text = QStringLiteral("Nie można utworzyć pliku blokady %1 w folderze roboczym %2")
                           .arg(QLatin1String(kLockFileName), folder_);
        const QString reason = write_refusal_reason(folder_);
        return text +
               (reason.isEmpty() ? QStringLiteral(".") : QStringLiteral(" (%1).").arg(reason));
    }
    QString text = QStringLiteral("Tavrinex już działa w folderze roboczym %1").arg(folder_);
    qint64 pid = 0;
    QString host, application;
    // The holder's process id is added only when the lock file can be read.
    if (lock_.getLockInfo(&pid, &host, &application))
        text += QStringLiteral(" (proces %1)").arg(pid);
    return text + QStringLiteral(". Zamknij tamten program albo poczekaj, aż skończy pracę.");
}

bool install_polish_qt_texts() {
    return common::install_polish_qt_texts();
}

}  // namespace tx::app
