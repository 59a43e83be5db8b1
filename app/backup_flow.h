// SPDX-License-Identifier: MIT
#pragma once
// The actions behind the main window's buttons, without the window: the backup (the set-up
// files, the modem link around it, the command on the worker with its repeats on error 64, the
// message and the log line) and the connection test. The window binds its controls
// to them; "tavrinex /s" runs the backup with no window at all. Every Driver command runs on the
// runner given (the worker thread in the program), so that the caller's thread stays free.

#include <QString>
#include <functional>
#include <optional>

#include "app/backup_worker.h"
#include "app/form.h"
#include "app/setup_files.h"

namespace tx::app {

inline constexpr const char* kCaptionWarning = "UWAGA";
inline constexpr const char* kCaptionInformation = "INFORMACJA";
inline constexpr const char* kNoConnection = "BRAK POŁĄCZENIA Z URZĄDZENIEM";

struct ActionMessage {
    QString caption;
    QString text;
};

// A step after a backup that ended with 0 (the off-site copy): its text joins the message and
// the log line; a failure leaves the backup made.
struct AfterBackup {
    QString text;
    bool failed = false;
};

struct BackupOutcome {
    // The command's error number (0 = success), ModStart's when the modem link did not come
    // up, or kNotStarted when a set-up file stopped the action before any command.
    int result = kNotStarted;
    ActionMessage message;
    QString result_path;  // the new backup folder on success
    // A success with the viewer on: the window lists the new backup and opens it in the viewer
    // (a nightly run never starts the viewer: nobody is there to look at it).
    bool refresh_list = false;
    QString log_failure;        // why the log line could not be written; empty when it was
    bool after_failed = false;  // the step after the backup failed
};

class BackupFlow {
  public:
    // What a window shows on the way: `running` once the files are written (the status line,
    // the buttons disabled), `attempt` before each run of the backup command (the bar).
    struct Steps {
        std::function<void()> running;
        std::function<void()> attempt;
        std::function<std::optional<AfterBackup>(const QString& backup_folder)> after_success;
    };

    explicit BackupFlow(CommandRunner run, Steps steps = {});

    // bBackupClick: fills `record` from the form (the report path starts from it), writes the
    // files, starts a modem link, runs X000034X up to six times while it ends with 64, hangs
    // the modem up and appends the log line. The message, and the viewer after a success with
    // the viewer on, are left to the caller, shown after all of that.
    BackupOutcome run(ConnectionForm& form, ConnectionRecord& record) const;

  private:
    int backup_runs() const;

    CommandRunner run_;
    Steps steps_;
};

// bTestPolaczeniaClick: the set-up files, a modem link when chosen (left up), ONrKasy; the log
// line is written, the message returned.
ActionMessage test_connection(ConnectionForm& form, ConnectionRecord& record,
                              const CommandRunner& run);

}  // namespace tx::app
