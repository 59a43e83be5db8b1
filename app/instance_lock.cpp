// SPDX-License-Identifier: MIT
#include "app/instance_lock.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace tx::app {

InstanceLock::InstanceLock(const QString& folder)
    : folder_(folder), lock_(QDir(folder).filePath(QLatin1String(kLockFileName))) {
    // Held for the whole run, however long: only a dead holder makes it stale.
    lock_.setStaleLockTime(0);
}

bool InstanceLock::acquire() {
    return lock_.tryLock(0);
}

QString InstanceLock::refusal() const {
    if (lock_.error() != QLockFile::LockFailedError)
        return QStringLiteral("Nie można utworzyć pliku blokady %1 w folderze roboczym %2.")
            .arg(QLatin1String(kLockFileName), folder_);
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
