// SPDX-License-Identifier: MIT
// The metrics of "tavrinex /s": the folder from tavrinex.ini or the environment, the work
// folder's file with the run's result, and a folder that cannot be used noted once in the log
// without changing the run's result.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include "app/app_test_support.h"
#include "metrics/prom_file.h"

using namespace tx::app::test;

namespace {

// A run that fails at once: COM7 names no device.
int run_failing(const QString& work_folder, const QString& metrics_env) {
    // The child gets the tester's own environment minus the display and session-bus variables, so
    // it runs with no display or session bus and the test judges it only by its exit code and
    // files.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"})
        env.remove(QLatin1String(name));
    // TAVRINEX_HOME makes the given folder the work folder, and TAVRINEX_COM7 maps port 7 (COM=7
    // in every ini here) to a path with no device, which the tests expect to end with exit code
    // 62.
    env.insert(QStringLiteral("TAVRINEX_HOME"), work_folder);
    env.insert(QStringLiteral("TAVRINEX_COM7"), QStringLiteral("/nonexistent/tty"));
    // An empty value removes any TAVRINEX_METRICS_DIR inherited from the tester's shell, so
    // neither the ini row nor the quiet case can pass on a folder the test did not choose.
    if (metrics_env.isEmpty()) {
        env.remove(QStringLiteral("TAVRINEX_METRICS_DIR"));
    } else {
        env.insert(QStringLiteral("TAVRINEX_METRICS_DIR"), metrics_env);
    }
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(TAVRINEX_APP), {QStringLiteral("/s")});
    // After 60 seconds the child is killed and reaped and -1 is returned; no test expects -1, so a
    // hang fails a comparison instead of blocking the suite.
    if (!program.waitForFinished(60000)) {  // a hang guard only
        program.kill();
        program.waitForFinished();
        return -1;
    }
    // A crash gives -2 instead of whatever exitCode holds, so only a normal exit can match 62.
    return program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -2;
}

// file_name maps the work folder's name to the metrics file's name, and the optional comes back
// empty when parse rejects what was read.
std::optional<tx::metrics::WorkMetrics> metrics_of(const QString& folder, const QString& work) {
    return tx::metrics::parse(read_all(QDir(folder).filePath(QString::fromStdString(
                                           tx::metrics::file_name(work.toStdString()))))
                                  .toStdString());
}

}  // namespace

class MetricsHookTest : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    // In the true row the folder is only in tavrinex.ini and the variable is removed; in the false
    // row the ini has no [Metrics] section and the folder comes only from TAVRINEX_METRICS_DIR.
    void the_folder_comes_from_the_ini_or_the_environment_data() {
        QTest::addColumn<bool>("in_ini");
        QTest::newRow("tavrinex.ini [Metrics] Folder=") << true;
        QTest::newRow("TAVRINEX_METRICS_DIR") << false;
    }
    void the_folder_comes_from_the_ini_or_the_environment() {
        QFETCH(bool, in_ini);
        InTempFolder here;
        // The work folder's name holds a space and double quotes, so the metrics file is looked up
        // through the same file_name mapping the program uses.
        const QString work = here.file(QStringLiteral("kasa \"1\""));
        const QString metrics = here.file(QStringLiteral("metrics"));
        QVERIFY(QDir().mkpath(work) && QDir().mkpath(metrics));
        QByteArray ini = "[PARAMETERS]\nCOM=7\n";
        if (in_ini) ini += "[Metrics]\nFolder=" + QFile::encodeName(metrics) + "\n";
        write_all(QDir(work).filePath(QStringLiteral("tavrinex.ini")), ini);
        // The exit code and the metrics file's result must both be 62, so the file records the
        // run's own result.
        QCOMPARE(run_failing(work, in_ini ? QString() : metrics), 62);
        const auto m = metrics_of(metrics, QStringLiteral("kasa \"1\""));
        QVERIFY(m.has_value());
        QCOMPARE(m->result, 62);
        // In a fresh work folder no run has ever succeeded, so last_success stays 0, while this
        // run sets last_run.
        QCOMPARE(m->last_success, int64_t(0));
        QVERIFY(m->last_run > 0);
    }

    void a_folder_that_cannot_be_used_is_logged_once_and_fails_nothing() {
        InTempFolder here;
        write_all(here.file(QStringLiteral("tavrinex.ini")), "[PARAMETERS]\nCOM=7\n");
        // The folder does not exist, yet the exit code stays 62, the same as with no metrics at
        // all.
        QCOMPARE(run_failing(here.path(), here.file(QStringLiteral("no-such-folder"))), 62);
        const QByteArray log = read_all(here.file(QStringLiteral("tavrinex.log")));
        // The message must appear exactly once and must name the unusable folder; the whole log is
        // printed if the path is missing.
        QCOMPARE(log.count("metryki nie zapisane"), 1);
        QVERIFY2(log.contains(QFile::encodeName(here.file(QStringLiteral("no-such-folder")))),
                 log.constData());
        // Without a folder nothing is written and nothing said.
        InTempFolder quiet;
        // A second, separate work folder with neither an ini folder nor the variable.
        write_all(quiet.file(QStringLiteral("tavrinex.ini")), "[PARAMETERS]\nCOM=7\n");
        QCOMPARE(run_failing(quiet.path(), QString()), 62);
        QVERIFY(!read_all(quiet.file(QStringLiteral("tavrinex.log"))).contains("metryki"));
    }
};

QTEST_GUILESS_MAIN(MetricsHookTest)
#include "metrics_hook_test.moc"
