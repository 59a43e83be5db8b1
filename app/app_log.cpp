// SPDX-License-Identifier: MIT
#include "app/app_log.h"

#include <QFile>
#include <QLocale>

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

void append_log(const QString& text) {
    QFile file(QStringLiteral("tavrinex.log"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) return;
    file.write(log_line(QDateTime::currentDateTime(), text));
}

}  // namespace tx::app
