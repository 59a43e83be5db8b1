// "tavrinex /s" as a scheduler runs it: no display, no window, one backup, and the backup's
// result as the exit status.

#include <QDir>
#include <QProcess>
#include <QTest>

#include "app/window_support.h"

using namespace tx::app;
using namespace tx::app::test;

namespace {

struct Run {
    int exit_code = -1;
    QString error_output;
};

// The program in the current folder with neither a display nor a chosen Qt platform.
Run run_program(const QStringList& arguments, const QString& com7 = {}) {
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QLatin1String(name));
    if (!com7.isEmpty()) env.insert(QStringLiteral("TAVRINEX_COM7"), com7);
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(TAVRINEX_APP), arguments);
    Run run;
    // A hang guard only: a backup of a small card takes a few seconds at most.
    if (!program.waitForFinished(120000)) {
        program.kill();
        program.waitForFinished();
        return run;
    }
    run.exit_code = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -2;
    run.error_output = QString::fromUtf8(program.readAllStandardError());
    return run;
}

}  // namespace

class SilentTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void success_exits_0_and_leaves_the_log_line() {
        InTempFolder here;
        SimulatedDevice device("stx-150", SimulatedDevice::Line::tcp);
        RecordingViewer viewer;
        write_all(here.file("tavrinex.ini"),
                  "[PARAMETERS]\nV30=1\nCONTYPE=2\nIP=127.0.0.1\nPORTTCP=" +
                      QByteArray::number(device.port()) + "\nDATA=" + here.path().toUtf8() +
                      "/kopie\nLUSTRANA=" + viewer.path().toUtf8() + "\n");
        const Run run = run_program({QStringLiteral("/s")});
        QCOMPARE(run.exit_code, 0);
        QVERIFY2(!run.error_output.contains(QStringLiteral("INFORMACJA")),
                 qPrintable(run.error_output));
        const QString log = QString::fromLatin1(read_all(here.file("tavrinex.log")));
        QCOMPARE(log.count(QStringLiteral("\r\n")), 1);
        QVERIFY2(log.contains(QStringLiteral("\tTAVRINEX:Poprawnie wykonano kopi")),
                 qPrintable(log));
        const QStringList record = viewer.record();
        QCOMPARE(record.value(0), viewer.folder());
        QVERIFY(record.value(1).startsWith("-path=" + here.path() + "/kopie/"));
    }

    void failure_exits_with_the_error_and_says_why() {
        InTempFolder here;
        write_all(here.file("tavrinex.ini"), "[PARAMETERS]\nCOM=7\n");
        const Run run = run_program({QStringLiteral("/S")}, QStringLiteral("/nonexistent/tty"));
        QCOMPARE(run.exit_code, 62);
        QVERIFY2(run.error_output.contains(
                     QStringLiteral("Błąd numer 62: nie można otworzyć portu szeregowego COM7")),
                 qPrintable(run.error_output));
        // The log is CP1250.
        QVERIFY(read_all(here.file("tavrinex.log"))
                    .endsWith("\tTAVRINEX:B\xb3\xb9"
                              "d numer 62: nie mo\xbfna otworzy\xe6 portu "
                              "szeregowego COM7\r\n"));
    }

    // Only "/s" or "/S" as the whole argument string selects the hidden backup; anything else
    // opens the window, which this run without a display cannot do.
    void other_arguments_do_not_select_it_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("/s and another") << QStringList{"/s", "x"};
        QTest::newRow("blank after") << QStringList{"/s "};
        QTest::newRow("blank before") << QStringList{" /s"};
        QTest::newRow("-s") << QStringList{"-s"};
    }
    void other_arguments_do_not_select_it() {
        QFETCH(QStringList, arguments);
        InTempFolder here;
        write_all(here.file("tavrinex.ini"), "[PARAMETERS]\nCOM=7\n");
        const Run run = run_program(arguments, QStringLiteral("/nonexistent/tty"));
        QVERIFY(run.exit_code != 62);
        QVERIFY(!QFileInfo::exists(here.file("tavrinex.log")));
        QVERIFY(!QFileInfo::exists(here.file("KONFIG.TXT")));
    }
};

QTEST_GUILESS_MAIN(SilentTest)
#include "silent_test.moc"
