// SPDX-License-Identifier: MIT
#include "app/backup_flow.h"

#include <QElapsedTimer>

#include "app/app_log.h"
#include "app/backup_metrics.h"
#include "app/port_failure.h"
#include "app/result_text.h"
#include "tavrinex/tavrinex.h"

namespace tx::app {

namespace {

constexpr int kRetriesOn64 = 5;  // runs after the first while the result is 64
constexpr int kModemAlreadyConnected = 29;

ActionMessage warning(const QString& text) {
    return {QString::fromLatin1(kCaptionWarning), text};
}

// The log holds one line per event.
QString log_line(const QString& prefix, const QString& text) {
    // Newlines become spaces so that one event stays one line of tavrinex.log. The returned text
    // is append_log's: empty when the line was written.
    QString line = prefix + text;
    return append_log(line.replace(u'\n', u' '));
}

// ModStart's kModemAlreadyConnected counts as a link that is up, just like 0, so an open link is
// reused rather than reported.
bool modem_link_up(int result) {
    return result == 0 || result == kModemAlreadyConnected;
}

}  // namespace

BackupFlow::BackupFlow(CommandRunner run, Steps steps)
    : run_(std::move(run)), steps_(std::move(steps)) {}

// Each run calls the attempt step first, then the backup command, and every result of 64 counts
// once. The loop goes on only while the result is 64 and the count is at most kRetriesOn64. So six
// 64s in a row end it: the sixth makes the count 6. Any other result stops at once, and the last
// result is returned.
int BackupFlow::backup_runs() const {
    int attempts = 0;
    int result = 0;
    do {
        if (steps_.attempt) steps_.attempt();
        result = run_(backup_command);
        if (result == 64) ++attempts;
    } while (result == 64 && attempts <= kRetriesOn64);
    return result;
}

// The order is: the record from the form, the set-up files, the running step, the server file, the
// modem, the backup runs, the message, the hang-up, the step after success, and then the log. A
// set-up file failure returns before any command, with result left at kNotStarted.
BackupOutcome BackupFlow::run(ConnectionForm& form, ConnectionRecord& record) const {
    const QString prefix = QStringLiteral("TAVRINEX:");
    BackupOutcome outcome;
    // Used only before any command has run, so outcome.result is still kNotStarted in the copy
    // returned.
    auto stopped = [&](const FileFailure& failure) {
        outcome.message = warning(setup_failure_text(failure));
        outcome.log_failure = log_line(prefix, outcome.message.text);
        return outcome;
    };
    record = connection_record(form, kBackupTimeout);
    if (auto failure = write_setup_files(form, record, 1)) return stopped(*failure);
    if (steps_.running) steps_.running();
    if (auto failure = write_server_file()) return stopped(*failure);
    const bool modem = record.link_type == link_type::kModem;
    QElapsedTimer took;
    // Started before ModStart, so the seconds recorded include bringing the modem link up.
    took.start();
    if (modem) {
        if (auto failure = write_modkonf()) return stopped(*failure);
        outcome.result = run_([] { return ModStart("in1"); });
        if (!modem_link_up(outcome.result)) {
            // A link that did not come up is still recorded in the metrics, with ModStart's result
            // as the backup's result.
            record_backup_metrics(outcome.result, took.nsecsElapsed() / 1e9);
            outcome.message = warning(with_hint(QString::fromUtf8(kNoConnection), last_outcome(),
                                                serial_device_of(record, form.values)));
            outcome.log_failure = log_line(QString(), outcome.message.text);
            return outcome;
        }
    }
    outcome.result = backup_runs();
    // Recorded before ModStop runs, so the hang-up is not part of the measured time.
    record_backup_metrics(outcome.result, took.nsecsElapsed() / 1e9);
    const CommandOutcome command = last_outcome();
    outcome.message = {
        QString::fromLatin1(kCaptionInformation),
        with_hint(backup_result_text(command), command, serial_device_of(record, form.values))};
    outcome.result_path = command.result_path;
    // ModStop's result is ignored, and outcome.result keeps the backup's result.
    if (modem) run_([] { return ModStop("in1"); });
    // The step after success runs only after result 0. Its text goes on a new line of the message
    // before the log line is written, so the log holds it too.
    if (outcome.result == 0 && steps_.after_success) {
        if (const auto after = steps_.after_success(outcome.result_path)) {
            outcome.message.text += u'\n' + after->text;
            outcome.after_failed = after->failed;
        }
    }
    outcome.log_failure = log_line(prefix, outcome.message.text);
    outcome.refresh_list = form.values.run_viewer && outcome.result == 0;
    return outcome;
}

ActionMessage test_connection(ConnectionForm& form, ConnectionRecord& record,
                              const CommandRunner& run) {
    const QString prefix = QStringLiteral("TEST POŁĄCZENIA: ");
    // The log failure text is dropped here, because the test returns only a message.
    auto failed = [&](const ActionMessage& message) {
        log_line(prefix, message.text);
        return message;
    };
    record = connection_record(form, kTestTimeout);
    if (auto failure = write_setup_files(form, record, 1))
        return failed(warning(setup_failure_text(*failure)));
    // The one text the test has for every failure, and below it what to do when that is known.
    auto no_connection = [&] {
        return warning(with_hint(QString::fromUtf8(kNoConnection), last_outcome(),
                                 serial_device_of(record, form.values)));
    };
    if (record.link_type == link_type::kModem) {
        if (auto failure = write_modkonf()) return failed(warning(setup_failure_text(*failure)));
        if (!modem_link_up(run([] { return ModStart("in1"); }))) return failed(no_connection());
    }
    // Any nonzero ONrKasy result gives the same no-connection message, and a modem link started
    // above stays up.
    if (run([] { return ONrKasy("in1", "out"); }) != 0) return failed(no_connection());
    log_line(prefix, QStringLiteral("OK"));
    return {QString::fromLatin1(kCaptionInformation), QStringLiteral("TEST POŁĄCZENIA : OK")};
}

}  // namespace tx::app
