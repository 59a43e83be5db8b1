// SPDX-License-Identifier: MIT
#include "app/backup_metrics.h"

#include <QDateTime>
#include <QDir>
#include <QSettings>

#include "app/app_log.h"
#include "app/settings.h"
#include "metrics/driver_run.h"

namespace tx::app {

namespace {

// The ini is read again on every call. The configured folder is converted to file-system bytes,
// and metrics::metrics_folder decides the final folder. An empty result turns the metrics off.
std::string metrics_folder() {
    const QSettings ini(settings_path(), QSettings::IniFormat);
    return metrics::metrics_folder(
        QFile::encodeName(ini.value(QStringLiteral("Metrics/Folder")).toString()).toStdString());
}

// The last part of the current folder's path, for example "shop1" for "/srv/shop1".
std::string work_name() {
    return QFile::encodeName(QDir::current().dirName()).toStdString();
}

// An empty error means the metrics were written. If the log line cannot be written either, that is
// ignored.
void log_failure(const std::string& error) {
    if (!error.empty())
        append_log(QStringLiteral("TAVRINEX: metryki nie zapisane: ") +
                   QString::fromLocal8Bit(error.c_str()));
}

}  // namespace

// Nothing is measured or written when no metrics folder is set. The run is stamped with the
// current time in whole seconds since the epoch.
void record_backup_metrics(int result, double seconds) {
    const std::string folder = metrics_folder();
    if (folder.empty()) return;
    const metrics::BackupRun run =
        metrics::last_backup_run(work_name(), QDateTime::currentSecsSinceEpoch(), result, seconds);
    log_failure(metrics::record_backup(folder, run));
}

void record_offsite_metrics(int result) {
    const std::string folder = metrics_folder();
    if (folder.empty()) return;
    log_failure(
        metrics::record_offsite(folder, {work_name(), QDateTime::currentSecsSinceEpoch(), result}));
}

}  // namespace tx::app
