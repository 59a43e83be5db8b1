// SPDX-License-Identifier: MIT
#pragma once
// The work folder's lock: taken while the set-up files (KONFIG.TXT, IN, serwer.txt) are written
// and a command runs on them, so that a window and a scheduled "tavrinex /s" never rewrite each
// other's files in the middle of a command. Between commands nobody holds it: an open window
// leaves the folder free for the nightly run. A lock file says who works there; one left by a
// process that has died is taken over.

#include <QLockFile>
#include <QString>
#include <chrono>

namespace tx::app {

inline constexpr const char* kLockFileName = "tavrinex.lock";

class InstanceLock {
  public:
    explicit InstanceLock(const QString& folder);
    // True when this process now holds the folder; false when a live one does, or the lock file
    // cannot be made.
    bool acquire();
    // The same, waiting up to `bound` for the holder to let go: woken by the folder's changes,
    // not by a clock. Needs a running Qt application object.
    bool acquire_within(std::chrono::milliseconds bound);
    void release() { lock_.unlock(); }
    // Why acquiring failed, in the application's words: the folder and the other process, or
    // the system's reason the lock file cannot be made (a full disk, no write access).
    QString refusal() const;

  private:
    QString folder_;
    QLockFile lock_;
};

// Qt's own texts (the Yes and No of a message box, the folder picker) in Polish, beside the
// program's. False when the translation is not installed.
bool install_polish_qt_texts();

}  // namespace tx::app
