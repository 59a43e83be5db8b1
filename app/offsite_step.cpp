// SPDX-License-Identifier: MIT
#include "app/offsite_step.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSettings>

#include "app/backup_metrics.h"
#include "app/backup_worker.h"
#include "app/settings.h"

namespace tx::app {

// The work folder is the process's current directory, in the local file-name encoding.
offsite::WorkFolder work_folder() {
    return {QFile::encodeName(QDir::currentPath()).toStdString()};
}

// Read again on every call, so a value just written by save_offsite_settings is seen.
offsite::OffsiteSettings offsite_settings() {
    return offsite::read_offsite_settings(work_folder().ini());
}

// Writes only Enabled (1 or 0), Repository and TimeLimit under [Offsite]. It syncs before
// narrowing the file to owner read and write, so the permissions apply to the written file.
void save_offsite_settings(const offsite::OffsiteSettings& s) {
    QSettings file(settings_path(), QSettings::IniFormat);
    file.beginGroup(QStringLiteral("Offsite"));
    file.setValue(QStringLiteral("Enabled"), s.enabled ? 1 : 0);
    file.setValue(QStringLiteral("Repository"), QString::fromStdString(s.repository));
    file.setValue(QStringLiteral("TimeLimit"), s.time_limit_minutes);
    file.endGroup();
    file.sync();
    QFile::setPermissions(settings_path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// run_on_worker expects a result, so the action is wrapped to return 0. `action` is captured by
// reference and must stay valid until run_on_worker returns.
void run_offsite_on_worker(const std::function<void()>& action) {
    run_on_worker([&action] {
        action();
        return 0;
    });
}

// An empty `show` gives an empty callback, so the core gets none. Otherwise each percent is
// posted, queued, to the application object and runs later in its event loop rather than on the
// worker.
std::function<void(int)> progress_on_this_thread(std::function<void(int)> show) {
    if (!show) return {};
    QObject* const receiver = QCoreApplication::instance();
    return [receiver, show = std::move(show)](int percent) {
        QMetaObject::invokeMethod(
            receiver, [show, percent] { show(percent); }, Qt::QueuedConnection);
    };
}

QString offsite_copy_text(const offsite::CopyOutcome& outcome) {
    const QString text = QString::fromStdString(outcome.text());
    const QString caption = QString::fromLatin1(kOffsiteCaption);
    return outcome.ok() ? caption + QStringLiteral(": ") + text
                        : caption + QStringLiteral(" NIE ZROBIONA: ") + text;
}

std::function<std::optional<AfterBackup>(const QString&)> offsite_step(
    std::function<void(int)> progress) {
    // The progress callback is wrapped once, when the step is made, not on every backup.
    return [progress = progress_on_this_thread(std::move(progress))](
               const QString& backup_folder) -> std::optional<AfterBackup> {
        const offsite::OffsiteSettings settings = offsite_settings();
        // With the copy switched off there is no step after the backup at all.
        if (!settings.enabled) return std::nullopt;
        const QFileInfo backup(backup_folder);
        // The device is the backup folder's parent and the name is its last part: "/dane/A/kopia1"
        // gives device "/dane/A" and name "kopia1".
        const std::string device = QFile::encodeName(backup.absolutePath()).toStdString();
        const std::string name = QFile::encodeName(backup.fileName()).toStdString();
        const offsite::Options options = offsite::options_from(work_folder(), settings);
        offsite::CopyOutcome outcome;
        run_offsite_on_worker(
            [&] { outcome = offsite::send_copy(options, device, name, progress); });
        // The metric is 0 for a successful copy, otherwise the failure's number.
        record_offsite_metrics(outcome.ok() ? 0 : static_cast<int>(outcome.failure));
        // The flag is true exactly when the copy failed.
        return AfterBackup{offsite_copy_text(outcome), !outcome.ok()};
    };
}

// Any failed step after the backup counts as the offsite failure kOther. Otherwise only the
// backup's result decides.
int silent_exit_status(const BackupOutcome& outcome) {
    offsite::Outcome offsite;
    if (outcome.after_failed) offsite.failure = offsite::Failure::kOther;
    return offsite::silent_status(outcome.result, &offsite);
}

}  // namespace tx::app
