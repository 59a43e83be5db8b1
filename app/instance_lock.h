// SPDX-License-Identifier: MIT
#pragma once
// One application per work folder: two of them (two windows, or a window and a scheduled
// "tavrinex /s") would rewrite each other's KONFIG.TXT, IN and serwer.txt in the middle of a
// command. A lock file in the folder says who works there; one left by a process that has died
// is taken over.

#include <QLockFile>
#include <QString>

namespace tx::app {

inline constexpr const char* kLockFileName = "tavrinex.lock";

class InstanceLock {
  public:
    explicit InstanceLock(const QString& folder);
    // True when this process now holds the folder; false when a live one does.
    bool acquire();
    // Why acquire() failed, in the application's words: the folder and the other process.
    QString refusal() const;

  private:
    QString folder_;
    QLockFile lock_;
};

// Qt's own texts (the Yes and No of a message box, the folder picker) in Polish, beside the
// program's. False when the translation is not installed.
bool install_polish_qt_texts();

}  // namespace tx::app
