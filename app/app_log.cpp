// SPDX-License-Identifier: MIT
#include "app/app_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QLocale>
#include <cerrno>
#include <cstring>

#include "app/cp1250.h"

namespace tx::app {

namespace {

// The long time without a time zone, as the system shows a clock.
QString long_time(const QLocale& locale, const QTime& time) {
    QString format = locale.timeFormat(QLocale::LongFormat);
    format.remove(QLatin1Char('t'));
    return locale.toString(time, format.trimmed());
}

}  // namespace

QByteArray log_line(const QDateTime& when, const QString& text) {
    const QLocale locale = QLocale::system();
    const QString stamp =
        locale.toString(when.date(), QLocale::ShortFormat) + u' ' + long_time(locale, when.time());
    return to_cp1250(stamp + u'\t' + text) + "\r\n";
}

QString append_log(const QString& text) {
    const char* name = "tavrinex.log";
    int fd;
    do {
        // O_NONBLOCK: a FIFO in the log's place must not hold the run up; it is refused below.
        fd =
            ::open(name, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    int error = fd < 0 ? errno : 0;
    struct stat st {};
    if (error == 0 && ::fstat(fd, &st) != 0) error = errno;
    if (error == 0 && !S_ISREG(st.st_mode)) error = EINVAL;
    // Never writable by others, whatever the umask it was made under.
    if (error == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) != 0 &&
        ::fchmod(fd, st.st_mode & 07755) != 0)
        error = errno;
    if (error == 0) {
        const QByteArray line = log_line(QDateTime::currentDateTime(), text);
        qsizetype done = 0;
        while (error == 0 && done < line.size()) {
            const ssize_t n = ::write(fd, line.constData() + done, size_t(line.size() - done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0)
                error = n < 0 ? errno : EIO;
            else
                done += n;
        }
    }
    if (fd >= 0 && ::close(fd) != 0 && error == 0) error = errno;
    if (error == 0) return {};
    return QStringLiteral("Nie można zapisać wiersza w %1: %2")
        .arg(QDir::current().absoluteFilePath(QString::fromLatin1(name)),
             QString::fromLocal8Bit(std::strerror(error)));
}

}  // namespace tx::app
