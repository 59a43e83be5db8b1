// SPDX-License-Identifier: MIT
#pragma once
// "tavrinex /s", the nightly run: refuses a work folder that was never set up, waits a while for
// a command the window runs, backs up without any window, and leaves in tavrinex.log what the
// window shows the next morning when the night failed.

#include <QByteArray>
#include <QString>
#include <chrono>
#include <optional>

namespace tx::app {

// The exit status of a run in a work folder without saved settings (sysexits' EX_CONFIG; no
// Driver error has this number).
inline constexpr int kNotConfigured = 78;
// How long a nightly run waits for a command that the window runs in the same work folder.
inline constexpr std::chrono::minutes kNightlyLockWait{10};
// The log line a nightly run starts with; the next "TAVRINEX:" line is its result.
inline constexpr const char* kNightlyStart = "TAVRINEX /s: kopia nocna";

// True when `ini_path` holds settings that were saved: a key of "PARAMETERS" besides TONE, the
// one key that the window's first start writes by itself.
bool settings_saved(const QString& ini_path);

// "Tavrinex nie jest jeszcze skonfigurowany w folderze …: uruchom okno i zapisz ustawienia".
QString not_configured_text(const QString& folder);

// The banner for the last nightly run found in the log (CP1250), when it did not succeed:
// "Nocna kopia z <date and time> nie została wykonana: <why>"; nothing when it succeeded or
// there was none.
std::optional<QString> failed_night(const QByteArray& log);

// The whole nightly run in `folder` (not yet created or entered); returns the exit status.
int run_nightly(int argc, char** argv, const QString& folder);

}  // namespace tx::app
