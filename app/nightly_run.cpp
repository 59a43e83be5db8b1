// SPDX-License-Identifier: MIT
#include "app/nightly_run.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSocketNotifier>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "app/app_log.h"
#include "app/backup_flow.h"
#include "app/cp1250.h"
#include "app/failure_notice.h"
#include "app/instance_lock.h"
#include "app/offsite_step.h"
#include "app/settings.h"
#include "app/work_folder.h"

namespace tx::app {

namespace {

// Marks a log line as the outcome of a run. failed_night looks for it after the start line, and
// the signal handler writes it too.
constexpr const char* kResultPrefix = "TAVRINEX:";
// Only a prefix: failed_night counts the night as done when the text after kResultPrefix begins
// with it.
constexpr const char* kSuccess = "Poprawnie wykonano kop";

void print_error(const QString& text) {
    std::fprintf(stderr, "tavrinex: %s\n", text.toUtf8().constData());
}

// A shutdown or "systemctl stop" ends the run with a signal: the log says so before the process
// ends as the signal ends it, so that the service manager sees the signal too.
int signal_pipe[2] = {-1, -1};

// Runs inside the signal handler, so it only writes the number as one byte into the non-blocking
// pipe. The logging happens later in the event loop. A failed write is ignored.
extern "C" void note_signal(int number) {
    const unsigned char byte = static_cast<unsigned char>(number);
    [[maybe_unused]] const ssize_t written = ::write(signal_pipe[1], &byte, 1);
}

// Returns an empty name for any other number; only these three get the handler.
const char* signal_name(int number) {
    switch (number) {
        case SIGTERM:
            return "SIGTERM (zamykanie systemu albo systemctl stop)";
        case SIGINT:
            return "SIGINT (Ctrl+C)";
        case SIGHUP:
            return "SIGHUP (koniec sesji)";
        default:
            return "";
    }
}

void log_signals_on_exit(QObject* owner) {
    // If the pipe cannot be made, no handler is installed and the signals keep their default
    // action.
    if (::pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    auto* notifier = new QSocketNotifier(signal_pipe[0], QSocketNotifier::Read, owner);
    // Runs in owner's event loop: it logs the signal as a result line, then ends the process with
    // that same signal.
    QObject::connect(notifier, &QSocketNotifier::activated, owner, [] {
        unsigned char number = 0;
        if (::read(signal_pipe[0], &number, 1) != 1) return;
        append_log(QString::fromLatin1(kResultPrefix) +
                   QStringLiteral("Kopia przerwana: program zakończony sygnałem %1.")
                       .arg(QString::fromUtf8(signal_name(number))));
        // Without restoring SIG_DFL first, raise would only call note_signal again and the process
        // would go on.
        std::signal(number, SIG_DFL);
        std::raise(number);
    });
    struct sigaction action {};
    action.sa_handler = note_signal;
    sigemptyset(&action.sa_mask);
    for (int number : {SIGTERM, SIGINT, SIGHUP})
        sigaction(number, &action, nullptr);
}

}  // namespace

// A folder counts as set up only when PARAMETERS holds a key other than TONE. For example, keys
// {TONE} give false and {TONE, PORT} give true; a missing file gives false.
bool settings_saved(const QString& ini_path) {
    if (!QFile::exists(ini_path)) return false;
    QSettings ini(ini_path, QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("PARAMETERS"));
    const QStringList keys = ini.childKeys();
    return std::any_of(keys.begin(), keys.end(),
                       [](const QString& key) { return key != QLatin1String("TONE"); });
}

QString not_configured_text(const QString& folder) {
    return QStringLiteral(
               "Tavrinex nie jest jeszcze skonfigurowany w folderze %1: uruchom okno i zapisz "
               "ustawienia")
        .arg(folder);
}

std::optional<QString> failed_night(const QByteArray& log) {
    const QList<QByteArray> lines = log.split('\n');
    qsizetype start = -1;
    // Searches from the end for the last start line, which is a tab and then kNightlyStart, with
    // or without a trailing \r.
    for (qsizetype i = lines.size() - 1; i >= 0 && start < 0; --i) {
        if (lines[i].endsWith(QByteArray("\t") + kNightlyStart + "\r") ||
            lines[i].endsWith(QByteArray("\t") + kNightlyStart))
            start = i;
    }
    if (start < 0) return std::nullopt;
    // The start line's text before its first tab is shown as the time of the run.
    const QString when = from_cp1250(lines[start].left(lines[start].indexOf('\t')));
    QString why = QStringLiteral("program nie zapisał wyniku (został zatrzymany?)");
    for (qsizetype i = start + 1; i < lines.size(); ++i) {
        // A line without a tab gives indexOf -1, so mid(0) takes the whole line.
        const QString text = from_cp1250(lines[i].mid(lines[i].indexOf('\t') + 1)).trimmed();
        // Only the first result line after the start decides. If there is none, the default reason
        // stands.
        if (!text.startsWith(QLatin1String(kResultPrefix))) continue;
        why = text.mid(int(std::strlen(kResultPrefix)));
        if (why.startsWith(QString::fromUtf8(kSuccess))) return std::nullopt;
        break;
    }
    return QStringLiteral("Nocna kopia z %1 nie została wykonana: %2").arg(when, why);
}

int run_nightly(int argc, char** argv, const QString& folder) {
    QCoreApplication app(argc, argv);
    // Nothing is created before the folder is known to be set up: a mistyped timer instance
    // must not back up whatever sits on /dev/ttyS0 with the defaults.
    if (!settings_saved(QDir(folder).filePath(QStringLiteral("tavrinex.ini")))) {
        print_error(not_configured_text(folder));
        return kNotConfigured;
    }
    if (const QString error = enter_work_folder(folder); !error.isEmpty()) {
        print_error(error);
        return kNotStarted;
    }
    log_signals_on_exit(&app);
    // A run whose lines are not in the log is not reported as a success: the log is where the
    // user (and the window's banner) looks the next morning.
    QString log_failure = append_log(QString::fromLatin1(kNightlyStart));
    InstanceLock lock(folder);
    // Waits up to kNightlyLockWait for another run to let go of the folder. A refusal goes to
    // stderr, the log and notify_failure.
    if (!lock.acquire_within(kNightlyLockWait)) {
        print_error(lock.refusal());
        if (const QString failure = append_log(QString::fromLatin1(kResultPrefix) + lock.refusal());
            !failure.isEmpty())
            print_error(failure);
        notify_failure(lock.refusal());
        return kNotStarted;
    }
    ConnectionForm form;
    // A true return only adds the modem speed warning; the run goes on with the loaded settings.
    if (load_settings(form, settings_path())) print_error(modem_speed_warning());
    ConnectionRecord record;
    BackupFlow::Steps steps;
    steps.after_success = offsite_step({});
    const BackupOutcome outcome = BackupFlow(run_on_worker, steps).run(form, record);
    const int status = silent_exit_status(outcome);
    if (status != 0) {
        print_error(outcome.message.text);
        notify_failure(outcome.message.text);
    }
    // The start line's append failure, when there was one, takes precedence over the one from the
    // backup.
    if (log_failure.isEmpty()) log_failure = outcome.log_failure;
    if (!log_failure.isEmpty()) {
        print_error(log_failure);
        // A successful backup whose log lines could not be written exits with kNotStarted rather
        // than success. A failed backup keeps its own status.
        if (status == 0) return kNotStarted;
    }
    return status;
}

}  // namespace tx::app
