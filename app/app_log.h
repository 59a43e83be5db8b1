// SPDX-License-Identifier: MIT
#pragma once
// tavrinex.log in the current folder: one appended line per event, the system's short date and
// long time, a tab and the text, in CP1250 with CR LF. Failing to write is silent.

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace tx::app {

QByteArray log_line(const QDateTime& when, const QString& text);

// AppendLog.
void append_log(const QString& text);

}  // namespace tx::app
