// SPDX-License-Identifier: MIT
// The backup and the connection test without a window: what the flow runs, in which order, on
// which thread, and what it leaves (message, log line), as both the window and
// "tavrinex /s" use it.

#include "app/backup_flow.h"

#include <QDir>
#include <QFileSystemWatcher>
#include <QTest>
#include <thread>
#include <vector>

#include "app/cp1250.h"
#include "app/settings.h"
#include "app/window_support.h"

using namespace tx::app;
using namespace tx::app::test;

namespace {

// Gives the scripted results in turn without running anything: the order of the flow's
// commands, not the Driver's, is under test.
struct ScriptedRunner {
    std::vector<int> results;
    size_t calls = 0;
    CommandRunner runner() {
        return [this](const std::function<int()>&) {
            const int result = calls < results.size() ? results[calls] : 0;
            ++calls;
            return result;
        };
    }
};

ConnectionForm form_from(const QByteArray& ini_lines) {
    write_all(QStringLiteral("tavrinex.ini"), "[PARAMETERS]\n" + ini_lines);
    ConnectionForm form;
    load_settings(form, QStringLiteral("tavrinex.ini"));
    return form;
}

QString log_text() {
    return from_cp1250(read_all(QStringLiteral("tavrinex.log")));
}

}  // namespace

class BackupFlowTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    // Against the simulator: every command on a thread of its own, the caller's thread free. The
    // viewer is the window's to start (a nightly run starts none): the flow only says so.
    void a_backup_runs_on_the_worker_and_leaves_the_viewer_to_the_window() {
        InTempFolder here;
        SimulatedDevice device("stx-150", SimulatedDevice::Line::tcp);
        RecordingViewer viewer;
        ConnectionForm form = form_from(
            "V30=1\nCONTYPE=2\nIP=127.0.0.1\nPORTTCP=" + QByteArray::number(device.port()) +
            "\nDATA=" + here.file("kopie").toUtf8() + "\nLUSTRANA=" + viewer.path().toUtf8() +
            "\n");
        const auto caller = std::this_thread::get_id();
        int elsewhere = 0, runs = 0;
        CommandRunner counted = [&](const std::function<int()>& command) {
            ++runs;
            return run_on_worker([&] {
                elsewhere += std::this_thread::get_id() != caller;
                return command();
            });
        };
        int running = 0, attempts = 0;
        ConnectionRecord record;
        const BackupOutcome outcome =
            BackupFlow(counted, {[&] { ++running; }, [&] { ++attempts; }}).run(form, record);
        QCOMPARE(outcome.result, 0);
        QCOMPARE(runs, 1);
        QCOMPARE(elsewhere, 1);
        QCOMPARE(running, 1);
        QCOMPARE(attempts, 1);
        QCOMPARE(record.timeout, kBackupTimeout);
        QCOMPARE(outcome.message.caption, QStringLiteral("INFORMACJA"));
        QVERIFY(outcome.message.text.endsWith(outcome.result_path));
        QVERIFY(outcome.result_path.startsWith(here.file("kopie/")));
        QVERIFY(outcome.refresh_list);
        QVERIFY(log_text().endsWith("\tTAVRINEX:" + outcome.message.text + "\r\n"));
        QVERIFY(!viewer.ran());
    }

    // Error 64 is repeated up to six runs in all; anything else ends the repeats.
    void error_64_is_repeated_data() {
        QTest::addColumn<std::vector<int>>("results");
        QTest::addColumn<int>("runs");
        QTest::addColumn<int>("result");
        QTest::newRow("64 every time") << std::vector<int>{64, 64, 64, 64, 64, 64, 0} << 6 << 64;
        QTest::newRow("64, then a success") << std::vector<int>{64, 64, 0} << 3 << 0;
        QTest::newRow("64, then 21") << std::vector<int>{64, 21} << 2 << 21;
        QTest::newRow("21 is not repeated") << std::vector<int>{21} << 1 << 21;
    }
    void error_64_is_repeated() {
        QFETCH(std::vector<int>, results);
        QFETCH(int, runs);
        QFETCH(int, result);
        InTempFolder here;
        ConnectionForm form = form_from("RUN_LUSTRANA=0\nDATA=" + here.path().toUtf8() + "\n");
        ScriptedRunner script{results};
        int attempts = 0;
        ConnectionRecord record;
        const BackupOutcome outcome =
            BackupFlow(script.runner(), {{}, [&] { ++attempts; }}).run(form, record);
        QCOMPARE(int(script.calls), runs);
        QCOMPARE(attempts, runs);
        QCOMPARE(outcome.result, result);
        QVERIFY(!outcome.refresh_list);
    }

    // A modem link: ModStart first (29 is a link still up), the backup, ModStop after it; a
    // link that does not come up stops the action before the backup.
    void the_modem_link_around_the_backup_data() {
        QTest::addColumn<std::vector<int>>("results");
        QTest::addColumn<int>("calls");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("log");
        QTest::newRow("started") << std::vector<int>{0, 0, 0} << 3 << 0 << "TAVRINEX:";
        QTest::newRow("still up") << std::vector<int>{29, 21, 0} << 3 << 21 << "TAVRINEX:";
        QTest::newRow("no link") << std::vector<int>{30} << 1 << 30
                                 << "BRAK POŁĄCZENIA Z URZĄDZENIEM";
    }
    void the_modem_link_around_the_backup() {
        QFETCH(std::vector<int>, results);
        QFETCH(int, calls);
        QFETCH(int, result);
        QFETCH(QString, log);
        InTempFolder here;
        ConnectionForm form =
            form_from("MUX=4\nSPEED=9600\nRUN_LUSTRANA=0\nDATA=" + here.path().toUtf8() + "\n");
        ScriptedRunner script{results};
        ConnectionRecord record;
        const BackupOutcome outcome = BackupFlow(script.runner()).run(form, record);
        QCOMPARE(int(script.calls), calls);
        QCOMPARE(outcome.result, result);
        QCOMPARE(read_all(here.file("MODKONF.TXT")), modkonf_text());
        QVERIFY2(log_text().contains(u'\t' + log), qPrintable(log_text()));
        if (result == 30) {
            QCOMPARE(outcome.message.caption, QStringLiteral("UWAGA"));
            QCOMPARE(outcome.message.text, QStringLiteral("BRAK POŁĄCZENIA Z URZĄDZENIEM"));
        }
    }

    // The device is unplugged in the middle of the backup (its terminal closes): the backup
    // ends without waiting out every limit, naming the device that is gone.
    void a_device_that_disappears_is_named() {
        InTempFolder here;
        SimulatedDevice device("classic-116", SimulatedDevice::Line::pty);
        device.add_fault("stall:*:*:40");  // slow enough to be caught part-way
        const QString link = here.file("ttyUSB0");
        QVERIFY(QFile::link(QString::fromStdString(device.pty()), link));
        ConnectionForm form =
            form_from("COM=3\nSPEED=9600\nRUN_LUSTRANA=0\nDEVICE=" + link.toUtf8() +
                      "\nDATA=" + here.path().toUtf8() + "\n");
        // Unplugged once the copy has begun: the device folder appears in the data folder.
        bool unplugged = false;
        QFileSystemWatcher watcher({here.path()});
        connect(&watcher, &QFileSystemWatcher::directoryChanged, this, [&] {
            if (unplugged || !QFileInfo::exists(here.file("ABC12345678"))) return;
            device.stop();
            unplugged = true;
        });
        ConnectionRecord record;
        const BackupOutcome outcome = BackupFlow(run_on_worker).run(form, record);
        QVERIFY(unplugged);
        QVERIFY(outcome.result != 0);
        QVERIFY2(outcome.message.text.endsWith(
                     "\nUrządzenie " + link +
                     " zniknęło: zostało odłączone w trakcie pracy. Podłącz je ponownie i "
                     "powtórz polecenie; pliki skopiowane dotąd zostały zachowane."),
                 qPrintable(outcome.message.text));
    }

    // A set-up file that cannot be written: no command runs, the result is 255.
    void a_set_up_file_stops_it_before_any_command() {
        InTempFolder here;
        QVERIFY(QDir(here.path()).mkdir(QStringLiteral("serwer.txt")));
        ConnectionForm form = form_from("DATA=" + here.path().toUtf8() + "\n");
        ScriptedRunner script;
        int running = 0;
        ConnectionRecord record;
        const BackupOutcome outcome =
            BackupFlow(script.runner(), {[&] { ++running; }, {}}).run(form, record);
        QCOMPARE(outcome.result, kNotStarted);
        QCOMPARE(int(script.calls), 0);
        QCOMPARE(running, 1);  // serwer.txt comes after the window shows the backup running
        QVERIFY(outcome.message.text.contains(here.file("serwer.txt")));
        QVERIFY(log_text().endsWith("\tTAVRINEX:" + outcome.message.text + "\r\n"));
    }

    void the_connection_test_data() {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<std::vector<int>>("results");
        QTest::addColumn<int>("calls");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("log");
        QTest::newRow("answers") << QByteArray() << std::vector<int>{0} << 1 << "INFORMACJA"
                                 << "TEST POŁĄCZENIA : OK"
                                 << "TEST POŁĄCZENIA: OK";
        QTest::newRow("does not answer") << QByteArray() << std::vector<int>{21} << 1 << "UWAGA"
                                         << "BRAK POŁĄCZENIA Z URZĄDZENIEM"
                                         << "TEST POŁĄCZENIA: BRAK POŁĄCZENIA Z URZĄDZENIEM";
        QTest::newRow("modem up") << QByteArray("MUX=4\nSPEED=9600\n") << std::vector<int>{29, 0}
                                  << 2 << "INFORMACJA"
                                  << "TEST POŁĄCZENIA : OK"
                                  << "TEST POŁĄCZENIA: OK";
        QTest::newRow("modem down")
            << QByteArray("MUX=4\nSPEED=9600\n") << std::vector<int>{30} << 1 << "UWAGA"
            << "BRAK POŁĄCZENIA Z URZĄDZENIEM"
            << "TEST POŁĄCZENIA: BRAK POŁĄCZENIA Z URZĄDZENIEM";
    }
    void the_connection_test() {
        QFETCH(QByteArray, settings);
        QFETCH(std::vector<int>, results);
        QFETCH(int, calls);
        QFETCH(QString, caption);
        QFETCH(QString, text);
        QFETCH(QString, log);
        InTempFolder here;
        ConnectionForm form = form_from(settings);
        ScriptedRunner script{results};
        ConnectionRecord record;
        const ActionMessage message = test_connection(form, record, script.runner());
        QCOMPARE(int(script.calls), calls);
        QCOMPARE(record.timeout, kTestTimeout);
        QCOMPARE(message.caption, caption);
        // What follows the text on failure comes from the Driver's last command, which the
        // script did not run.
        QVERIFY(message.text.startsWith(text));
        QVERIFY(log_text().contains(u'\t' + log));
    }
};

QTEST_GUILESS_MAIN(BackupFlowTest)
#include "backup_flow_test.moc"
