// SPDX-License-Identifier: MIT
#pragma once
// The off-site copy in the application: its settings in tavrinex.ini's [Offsite] (written
// through QSettings, read by the core), and the step after a backup that ended with 0, run on a
// worker thread while the caller's events go on. The restic work itself is offsite/'s.

#include <QString>
#include <functional>
#include <optional>

#include "app/backup_flow.h"
#include "offsite/offsite_run.h"

namespace tx::app {

inline constexpr const char* kOffsiteCaption = "Kopia poza sklepem";

// The work folder (the current folder) and its settings.
offsite::WorkFolder work_folder();
offsite::OffsiteSettings offsite_settings();
void save_offsite_settings(const offsite::OffsiteSettings& settings);

// Runs `action` on a worker thread; the calling thread processes its events meanwhile.
void run_offsite_on_worker(const std::function<void()>& action);

// The progress callback of the core, carried to the calling thread's event loop.
std::function<void(int)> progress_on_this_thread(std::function<void(int)> show);

// BackupFlow's step after a successful backup: nothing when the copy is off, else the copy of
// the backup's device folder and its text for the message and the log line.
std::function<std::optional<AfterBackup>(const QString& backup_folder)> offsite_step(
    std::function<void(int)> progress);

// "Kopia poza sklepem: snapshot ...", or "... NIE ZROBIONA: reason".
QString offsite_copy_text(const offsite::CopyOutcome& outcome);

// tavrinex /s's exit status for a backup's outcome.
int silent_exit_status(const BackupOutcome& outcome);

}  // namespace tx::app
