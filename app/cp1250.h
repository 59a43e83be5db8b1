// SPDX-License-Identifier: MIT
#pragma once
// The system's texts travel as CP1250 bytes (the Driver's detail texts, tavrinex.log); the
// window shows them through Qt in Unicode.

#include <QByteArray>
#include <QString>

namespace tx::app {

QString from_cp1250(const QByteArray& bytes);

// Characters that CP1250 cannot hold become "?"; the five unassigned bytes read as U+FFFD.
QByteArray to_cp1250(const QString& text);

}  // namespace tx::app
