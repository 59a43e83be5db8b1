// SPDX-License-Identifier: MIT
#pragma once
// The off-site copy's three actions through restic: preparing the repository, sending a device
// folder as a snapshot, and the restore check that restores the latest snapshot of each device
// folder and checks its backups against their checksum manifests. Every result says what went
// wrong in the user's words; nothing here touches the local backup.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "offsite/offsite_settings.h"
#include "offsite/restic_process.h"

namespace tx::offsite {

// tavrinex /s: the backup was made and counts, the off-site copy that was on was not made.
// No text of the Driver's error table stands under 90, and it is below the statuses shells and
// systemd give meanings to (126 and over, 200 and over).
inline constexpr int kOffsiteFailedStatus = 90;

enum class Failure {
    kNone,
    kNotInstalled,  // restic is not on PATH
    kNotSetUp,      // no repository named or no password file
    kTimeLimit,     // the time limit passed; restic was stopped
    kWrongPassword,
    kLocked,        // another restic holds an exclusive lock
    kNoRepository,  // nothing prepared at that place
    kUnreachable,   // the server or disk does not answer
    kDiskFull,
    kNotWritable,
    kSourceUnreadable,  // restic could not read every file of the device folder
    kOther,
};

// The failure that restic's exit and standard error show.
Failure classify(const ResticExit& exit);

// The user's words for a failure (UTF-8, Polish).
std::string failure_text(Failure failure);

// restic's own reason: its last "Fatal:" line or, without one, its last line of standard error.
std::string restic_reason(const std::string& errors);

struct Options {
    WorkFolder work;
    std::string repository;
    std::chrono::seconds time_limit{kDefaultTimeLimitMinutes * 60};
};

Options options_from(const WorkFolder& work, const OffsiteSettings& settings);

struct Outcome {
    Failure failure = Failure::kNone;
    std::string reason;  // restic's words for a failure
    bool ok() const { return failure == Failure::kNone; }
    // "powód: reason"
    std::string text() const;
};

// tavrinex /s's exit status: the backup's result when it failed, else 0 when the off-site copy
// succeeded or is off (`offsite` null), else kOffsiteFailedStatus whatever the copy's failure.
int silent_status(int backup_result, const Outcome* offsite);

struct PrepareOutcome : Outcome {
    bool created = false;       // a new repository, else an existing one opened with the password
    bool new_password = false;  // the password file was written now: show the password once
    std::string password;
};

// "Przygotuj repozytorium": keeps the work folder's password (or `password` when given, or a new
// one), opens the repository with it, and initialises it when nothing is there yet. The password
// file is written only once the repository has accepted the password.
PrepareOutcome prepare_repository(const Options& options, const std::string& password);

struct CopyOutcome : Outcome {
    std::string snapshot_id;
    uint64_t files_new = 0;
    uint64_t files_changed = 0;
    uint64_t files_unmodified = 0;
    uint64_t bytes_added = 0;
    // "snapshot 1a2b3c4d: 3 nowe pliki, 1 zmieniony, 4096 B dodane" or the failure
    std::string text() const;
};

// Sends `device_folder` as a snapshot tagged with its name (the device's unique number) and
// `backup_name`; `progress` gets whole percents as restic reports them.
CopyOutcome send_copy(const Options& options, const std::string& device_folder,
                      const std::string& backup_name,
                      const std::function<void(int percent)>& progress = {});

// Sends every device folder of `data_folder` (tavrinex-cmd --offsite): one outcome per folder.
struct FolderCopy {
    std::string device_folder;
    CopyOutcome outcome;
};
std::vector<FolderCopy> send_data_folder(const Options& options, const std::string& data_folder,
                                         const std::function<void(int percent)>& progress = {});

struct DeviceCheck {
    std::string device_folder;  // the path the snapshot holds
    std::string snapshot_id;    // empty: no snapshot of this device folder
    std::string snapshot_time;
    std::string restore_errors;  // what restic said when it could not restore every file
    unsigned backups = 0, matching = 0, changed = 0, missing = 0, not_listed = 0, unreadable = 0,
             bad_lines = 0, without_manifest = 0;
    std::vector<std::string> problems;  // "CHANGED path", "MISSING path", ...
    bool ok() const;
};

struct CheckOutcome : Outcome {
    std::vector<DeviceCheck> devices;
    bool all_match() const;
};

// The restore check: the latest snapshot of each device folder of this work folder's host (and
// of each local device folder of `data_folder`, so a snapshot that is gone is named) is restored
// into a private temporary folder, every backup folder in it is checked against its manifest,
// then the temporary folder is deleted.
CheckOutcome restore_check(const Options& options, const std::string& data_folder,
                           const std::function<void(int percent)>& progress = {});

// The log's and tavrinex-cmd's words for one device's check.
std::string check_text(const DeviceCheck& device);

}  // namespace tx::offsite
