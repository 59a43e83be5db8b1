// SPDX-License-Identifier: MIT
#pragma once
// tavrinex.log in the current folder: one appended line per event, the system's short date and
// long time, a tab and the text, in CP1250 with CR LF. The log is never reached through a link,
// and is never writable by others whatever the umask.

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace tx::app {

QByteArray log_line(const QDateTime& when, const QString& text);

// AppendLog. Empty when the line was written, else why not, naming the file: the window has
// nowhere better to say it, "tavrinex /s" says it on standard error.
QString append_log(const QString& text);

}  // namespace tx::app
