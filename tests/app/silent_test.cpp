// SPDX-License-Identifier: MIT
// "tavrinex /s" as a scheduler runs it: no display, no window, one backup, and the backup's
// result as the exit status.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLockFile>
#include <QProcess>
#include <QSysInfo>
#include <QTest>
#include <QTimer>

#include "app/instance_lock.h"
#include "app/nightly_run.h"
#include "app/window_support.h"
#include "tavrinex_version.h"

using namespace tx::app;
using namespace tx::app::test;

namespace {

struct Run {
    int exit_code = -1;
    QString output;
    QString error_output;
};

// The environment of a scheduled run: neither a display nor a chosen Qt platform, the work
// folder given, COM7 on `com7` when given.
QProcessEnvironment scheduled(const QString& work_folder, const QString& com7 = {}) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QLatin1String(name));
    env.insert(QStringLiteral("TAVRINEX_HOME"), work_folder);
    if (!com7.isEmpty()) env.insert(QStringLiteral("TAVRINEX_COM7"), com7);
    return env;
}

Run run_in(const QString& start_folder, const QProcessEnvironment& env, const QString& name,
           const QStringList& arguments) {
    QProcess program;
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(start_folder);
    program.start(name, arguments);
    Run run;
    // A hang guard only: a backup of a small card takes a few seconds at most.
    if (!program.waitForFinished(120000)) {
        program.kill();
        program.waitForFinished();
        return run;
    }
    run.exit_code = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -2;
    run.output = QString::fromUtf8(program.readAllStandardOutput());
    run.error_output = QString::fromUtf8(program.readAllStandardError());
    return run;
}

Run run_in(const QString& start_folder, const QProcessEnvironment& env,
           const QStringList& arguments) {
    return run_in(start_folder, env, QStringLiteral(TAVRINEX_APP), arguments);
}

// A process id that no process has any more.
pid_t dead_pid() {
    const pid_t pid = fork();
    if (pid == 0) _exit(0);
    waitpid(pid, nullptr, 0);
    return pid;
}

// Started in the current folder, which is also its work folder.
Run run_program(const QStringList& arguments, const QString& com7 = {}) {
    return run_in(QDir::currentPath(), scheduled(QDir::currentPath(), com7), arguments);
}

// Every entry under `folder`, hidden ones included, with its size.
QStringList tree(const QString& folder) {
    QStringList entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        entries.append(it.filePath() + u' ' + QString::number(it.fileInfo().size()));
    }
    entries.sort();
    return entries;
}

}  // namespace

class SilentTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    // The viewer flag on, as the window saves it by default: the nightly run opens no viewer
    // (nobody looks at it, and without a display it would abort).
    void success_exits_0_and_leaves_the_log_line() {
        InTempFolder here;
        SimulatedDevice device("stx-150", SimulatedDevice::Line::tcp);
        RecordingViewer viewer;
        write_all(here.file("tavrinex.ini"),
                  "[PARAMETERS]\nV30=1\nCONTYPE=2\nIP=127.0.0.1\nPORTTCP=" +
                      QByteArray::number(device.port()) + "\nDATA=" + here.path().toUtf8() +
                      "/kopie\nLUSTRANA=" + viewer.path().toUtf8() + "\nRUN_LUSTRANA=1\n");
        const Run run = run_program({QStringLiteral("/s")});
        QCOMPARE(run.exit_code, 0);
        QVERIFY2(!run.error_output.contains(QStringLiteral("INFORMACJA")),
                 qPrintable(run.error_output));
        const QString log = QString::fromLatin1(read_all(here.file("tavrinex.log")));
        const QStringList lines = log.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines[0].endsWith(QStringLiteral("\tTAVRINEX /s: kopia nocna")), qPrintable(log));
        QVERIFY2(lines[1].contains(QStringLiteral("\tTAVRINEX:Poprawnie wykonano kopi")),
                 qPrintable(log));
        QVERIFY(!QDir(here.file("kopie")).isEmpty());
        QVERIFY(!viewer.ran());
        QVERIFY(!failed_night(read_all(here.file("tavrinex.log"))));
    }

    // The off-site copy after the backup: its result beside the backup's in the log line, and
    // the exit status 90 whatever made it fail; the backup stays made.
    void the_offsite_copy_decides_between_0_and_90_data() {
        QTest::addColumn<QByteArray>("offsite");
        QTest::addColumn<bool>("prepared");
        QTest::addColumn<bool>("restic_on_path");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("logged");
        QTest::newRow("off") << QByteArray("Enabled=0") << false << true << 0 << QString();
        QTest::newRow("sent") << QByteArray("Enabled=1") << true << true << 0
                              << QStringLiteral("Kopia poza sklepem: snapshot ");
        QTest::newRow("not prepared") << QByteArray("Enabled=1") << false << true << 90
                                      << QStringLiteral("Kopia poza sklepem NIE ZROBIONA: ");
        QTest::newRow("restic missing") << QByteArray("Enabled=1") << true << false << 90
                                        << QStringLiteral("restic nie jest zainstalowany");
    }
    void the_offsite_copy_decides_between_0_and_90() {
        QFETCH(QByteArray, offsite);
        QFETCH(bool, prepared);
        QFETCH(bool, restic_on_path);
        QFETCH(int, status);
        QFETCH(QString, logged);
        InTempFolder here;
        SimulatedDevice device("stx-150", SimulatedDevice::Line::tcp);
        const QByteArray repository = here.path().toUtf8() + "/repo";
        write_all(here.file("tavrinex.ini"),
                  "[PARAMETERS]\nV30=1\nCONTYPE=2\nIP=127.0.0.1\nPORTTCP=" +
                      QByteArray::number(device.port()) + "\nDATA=" + here.path().toUtf8() +
                      "/kopie\nRUN_LUSTRANA=0\n\n[Offsite]\n" + offsite +
                      "\nRepository=" + repository + "\n");
        QProcessEnvironment env = scheduled(QDir::currentPath());
        env.insert(QStringLiteral("XDG_CACHE_HOME"), here.path() + QStringLiteral("/cache"));
        if (prepared) {
            write_all(here.file("offsite-password"), "haslo-testowe\n");
            QProcess init;
            init.setProcessEnvironment(env);
            init.setProcessChannelMode(QProcess::MergedChannels);
            QProcessEnvironment restic_env = env;
            restic_env.insert(QStringLiteral("RESTIC_REPOSITORY"), QString::fromUtf8(repository));
            restic_env.insert(QStringLiteral("RESTIC_PASSWORD_FILE"),
                              here.file("offsite-password"));
            init.setProcessEnvironment(restic_env);
            init.start(QStringLiteral("restic"), {QStringLiteral("init")});
            QVERIFY(init.waitForFinished(120000));
            QCOMPARE(init.exitCode(), 0);
        }
        if (!restic_on_path)
            env.insert(QStringLiteral("PATH"), here.path() + QStringLiteral("/empty"));
        const Run run = run_in(QDir::currentPath(), env, {QStringLiteral("/s")});
        QCOMPARE(run.exit_code, status);
        // The backup is made whatever the off-site copy did.
        QVERIFY(!QDir(here.path() + QStringLiteral("/kopie"))
                     .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                     .isEmpty());
        const QByteArray raw = read_all(here.file("tavrinex.log"));
        QCOMPARE(raw.count("\r\n"), 2);  // the nightly run's start line and its result
        QVERIFY2(raw.contains("TAVRINEX:Poprawnie wykonano kopi"), raw.constData());
        if (logged.isEmpty()) {
            QVERIFY2(!raw.contains("Kopia poza sklepem"), raw.constData());
        } else {
            QVERIFY2(raw.contains(logged.toLatin1()), raw.constData());
        }
        if (status != 0) QVERIFY2(run.error_output.contains(logged), qPrintable(run.error_output));
    }

    void failure_exits_with_the_error_and_says_why() {
        InTempFolder here;
        write_all(here.file("tavrinex.ini"), "[PARAMETERS]\nCOM=7\n");
        const Run run = run_program({QStringLiteral("/S")}, QStringLiteral("/nonexistent/tty"));
        QCOMPARE(run.exit_code, 62);
        QVERIFY2(run.error_output.contains(
                     QStringLiteral("Błąd numer 62: nie można otworzyć portu szeregowego COM7")),
                 qPrintable(run.error_output));
        // The log is CP1250, one line: the hint follows after a blank.
        QVERIFY(read_all(here.file("tavrinex.log"))
                    .endsWith("\tTAVRINEX:B\xb3\xb9"
                              "d numer 62: nie mo\xbfna otworzy\xe6 portu "
                              "szeregowego COM7 Urz\xb9"
                              "dzenie /nonexistent/tty nie istnieje (No "
                              "such file or directory): nie jest pod\xb3\xb9"
                              "czone. Pod\xb3\xb9"
                              "cz je i "
                              "wybierz port z listy.\r\n"));
    }

    // A work folder that others may write is refused before anything is written there: a link
    // planted in place of the log leads nowhere.
    void a_work_folder_others_may_write_is_refused() {
        InTempFolder here;
        const QString folder = here.file("praca");
        QVERIFY(QDir(here.path()).mkdir(QStringLiteral("praca")));
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0777), 0);
        write_all(here.file("moj-plik"), "moje");
        QVERIFY(QFile::link(here.file("moj-plik"), folder + "/tavrinex.log"));
        write_all(folder + "/tavrinex.ini", "[PARAMETERS]\nCOM=7\n");
        const QStringList before = tree(here.path());
        const Run run = run_in(here.path(), scheduled(folder), {QStringLiteral("/s")});
        QCOMPARE(run.exit_code, kNotStarted);
        QVERIFY2(run.error_output.contains(QStringLiteral("Folder roboczy ") + folder +
                                           QStringLiteral(" mogą zmieniać inni użytkownicy")),
                 qPrintable(run.error_output));
        QCOMPARE(tree(here.path()), before);
        QCOMPARE(read_all(here.file("moj-plik")), QByteArray("moje"));
    }

    // Under umask 000 nothing the run makes is writable by others, and what holds the
    // connection settings is its owner's alone.
    void umask_000_leaves_nothing_writable_by_others() {
        InTempFolder here;
        SimulatedDevice device("stx-150", SimulatedDevice::Line::tcp);
        write_all(here.file("tavrinex.ini"),
                  "[PARAMETERS]\nV30=1\nCONTYPE=2\nIP=127.0.0.1\nPORTTCP=" +
                      QByteArray::number(device.port()) + "\nDATA=" + here.path().toUtf8() +
                      "/kopie\n");
        const mode_t previous = ::umask(0);
        const Run run = run_program({QStringLiteral("/s")});
        ::umask(previous);
        QCOMPARE(run.exit_code, 0);
        QDirIterator it(here.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        int seen = 0;
        while (it.hasNext()) {
            const QString path = it.next();
            struct stat st {};
            QCOMPARE(::lstat(QFile::encodeName(path).constData(), &st), 0);
            QVERIFY2((st.st_mode & (S_IWGRP | S_IWOTH)) == 0, qPrintable(path));
            const QString name = it.fileName();
            if (name == u"KONFIG.TXT" || name == u"STATUS.TXT")
                QVERIFY2((st.st_mode & 077) == 0, qPrintable(path));
            ++seen;
        }
        QVERIFY(seen > 5);
        QVERIFY(QFileInfo::exists(here.file("tavrinex.log")));
        QVERIFY(QFileInfo::exists(here.file("RAPORT.TXT")));
    }

    // A log line that cannot be written is said on standard error, and the run does not end
    // with 0.
    void a_log_line_that_cannot_be_written_is_no_success() {
        InTempFolder here;
        SimulatedDevice device("stx-150", SimulatedDevice::Line::tcp);
        write_all(here.file("tavrinex.ini"),
                  "[PARAMETERS]\nV30=1\nCONTYPE=2\nIP=127.0.0.1\nPORTTCP=" +
                      QByteArray::number(device.port()) + "\nDATA=" + here.path().toUtf8() +
                      "/kopie\n");
        QVERIFY(QDir(here.path()).mkdir(QStringLiteral("tavrinex.log")));
        const Run run = run_program({QStringLiteral("/s")});
        QCOMPARE(run.exit_code, kNotStarted);
        QVERIFY2(run.error_output.contains(QStringLiteral("Nie można zapisać wiersza w ") +
                                           here.file("tavrinex.log") + ": "),
                 qPrintable(run.error_output));
    }

    // An idle window leaves the work folder free: the nightly run beside it backs up. A run
    // that meets a command in progress waits for its end, then runs; a lock left by a process
    // that has died does not count.
    void the_nightly_run_works_beside_the_window() {
        InTempFolder here;
        SimulatedDevice device("stx-150", SimulatedDevice::Line::tcp);
        write_all(here.file("tavrinex.ini"),
                  "[PARAMETERS]\nV30=1\nCONTYPE=2\nIP=127.0.0.1\nPORTTCP=" +
                      QByteArray::number(device.port()) +
                      "\nRUN_LUSTRANA=0\nDATA=" + here.path().toUtf8() + "/kopie\n");
        QProcess window;
        QProcessEnvironment env = scheduled(here.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        window.setProcessEnvironment(env);
        window.start(QStringLiteral(TAVRINEX_APP), QStringList{});
        QVERIFY(window.waitForStarted());
        const Run beside = run_program({QStringLiteral("/s")});
        QVERIFY2(beside.exit_code == 0, qPrintable(beside.error_output));
        QCOMPARE(window.state(), QProcess::Running);

        // A command in progress: the lock held as the window holds it while a command runs.
        QLockFile command(here.file("tavrinex.lock"));
        QVERIFY(command.tryLock(0));
        constexpr int kCommandMs = 1500;
        QProcess nightly;
        nightly.setProcessEnvironment(scheduled(here.path()));
        QElapsedTimer elapsed;
        elapsed.start();
        nightly.start(QStringLiteral(TAVRINEX_APP), {QStringLiteral("/s")});
        QVERIFY(nightly.waitForStarted());
        QTimer::singleShot(kCommandMs, [&] { command.unlock(); });
        QVERIFY(QTest::qWaitFor([&] { return nightly.state() == QProcess::NotRunning; }, 120000));
        QVERIFY2(nightly.exitCode() == 0, nightly.readAllStandardError().constData());
        QVERIFY(elapsed.elapsed() >= kCommandMs);
        window.kill();
        QVERIFY(window.waitForFinished());

        // A holder that has died: its lock file stays behind and is taken over.
        QProcess dead;
        dead.setProcessEnvironment(env);
        dead.start(QStringLiteral(TAVRINEX_APP), QStringList{});
        QVERIFY(dead.waitForStarted());
        write_all(here.file("tavrinex.lock"), QByteArray::number(qlonglong(dead_pid())) +
                                                  "\ntavrinex\n" +
                                                  QSysInfo::machineHostName().toUtf8() + "\n");
        dead.kill();
        QVERIFY(dead.waitForFinished());
        const Run after = run_program({QStringLiteral("/s")});
        QVERIFY2(after.exit_code == 0, qPrintable(after.error_output));
    }

    // The wait has a bound: past it the run ends with 255 and says who holds the folder; it is
    // woken by the holder's release, not by a clock.
    void the_wait_for_the_work_folder_is_bounded() {
        InTempFolder here;
        QLockFile holder(here.file("tavrinex.lock"));
        QVERIFY(holder.tryLock(0));
        InstanceLock lock(here.path());
        QElapsedTimer elapsed;
        elapsed.start();
        QVERIFY(!lock.acquire_within(std::chrono::milliseconds(300)));
        QVERIFY(elapsed.elapsed() >= 300);
        QVERIFY2(lock.refusal().startsWith(
                     QStringLiteral("Tavrinex już działa w folderze roboczym %1 (proces %2)")
                         .arg(here.path())
                         .arg(QCoreApplication::applicationPid())),
                 qPrintable(lock.refusal()));
        QTimer::singleShot(200, [&] { holder.unlock(); });
        elapsed.restart();
        QVERIFY(lock.acquire_within(std::chrono::seconds(60)));
        QVERIFY(elapsed.elapsed() >= 200);
    }

    // A work folder that was never set up (no tavrinex.ini, or only what the window's first
    // start writes): refused at once with 78, nothing created, not even the folder.
    void an_unconfigured_work_folder_is_refused_data() {
        QTest::addColumn<QByteArray>("ini");
        QTest::newRow("no folder") << QByteArray("-");
        QTest::newRow("no tavrinex.ini") << QByteArray();
        QTest::newRow("the first start's file") << QByteArray("[PARAMETERS]\nTONE=1\n");
    }
    void an_unconfigured_work_folder_is_refused() {
        QFETCH(QByteArray, ini);
        QTemporaryDir home;
        const QString folder = home.filePath("kasa3");
        if (ini != "-") QVERIFY(QDir().mkdir(folder));
        if (!ini.isEmpty() && ini != "-") write_all(folder + "/tavrinex.ini", ini);
        const QStringList before = tree(home.path());
        InTempFolder start;
        const Run run = run_in(start.path(), scheduled(folder, "/nonexistent/tty"), {"/s"});
        QCOMPARE(run.exit_code, 78);
        QCOMPARE(run.error_output,
                 "tavrinex: Tavrinex nie jest jeszcze skonfigurowany w folderze " + folder +
                     ": uruchom okno i zapisz ustawienia\n");
        QCOMPARE(tree(home.path()), before);
        QVERIFY(tree(start.path()).isEmpty());
    }

    // The window shows the last nightly run when it failed, from the log.
    void the_last_failed_night_is_found_in_the_log_data() {
        QTest::addColumn<QByteArray>("log");
        QTest::addColumn<QString>("banner");
        const QByteArray start = "13.12.2026 02:00:01\tTAVRINEX /s: kopia nocna\r\n";
        const QByteArray ok =
            "13.12.2026 02:00:09\tTAVRINEX:Poprawnie wykonano kopi\xea bezpiecze\xf1stwa\r\n";
        const QByteArray failed =
            "13.12.2026 02:00:05\tTAVRINEX:B\xb3\xb9"
            "d numer 62: nie mo\xbfna otworzy\xe6 "
            "portu szeregowego COM7\r\n";
        const QString why =
            QStringLiteral("Błąd numer 62: nie można otworzyć portu szeregowego COM7");
        QTest::newRow("no night") << QByteArray("12.12.2026 10:00:00\tTAVRINEX:x\r\n") << QString();
        QTest::newRow("success") << start + ok << QString();
        QTest::newRow("failure") << start + failed
                                 << "Nocna kopia z 13.12.2026 02:00:01 nie została wykonana: " +
                                        why;
        QTest::newRow("a failure, then a good night") << start + failed + start + ok << QString();
        QTest::newRow("a window's failure later") << start + ok +
                                                         "13.12.2026 09:00:00\tTAVRINEX:B\xb3\xb9"
                                                         "d\r\n"
                                                  << QString();
        QTest::newRow("ended by a signal")
            << start +
                   "13.12.2026 02:00:03\tTAVRINEX:Kopia przerwana: program zako\xf1"
                   "czony "
                   "sygna\xb3"
                   "em SIGTERM (zamykanie systemu albo systemctl stop).\r\n"
            << QStringLiteral(
                   "Nocna kopia z 13.12.2026 02:00:01 nie została wykonana: Kopia przerwana: "
                   "program zakończony sygnałem SIGTERM (zamykanie systemu albo systemctl stop).");
        QTest::newRow("no result") << start
                                   << QStringLiteral(
                                          "Nocna kopia z 13.12.2026 02:00:01 nie została "
                                          "wykonana: program nie zapisał wyniku (został "
                                          "zatrzymany?)");
    }
    void the_last_failed_night_is_found_in_the_log() {
        QFETCH(QByteArray, log);
        QFETCH(QString, banner);
        QCOMPARE(failed_night(log).value_or(QString()), banner);
    }

    // Ended by SIGTERM (a shutdown, "systemctl stop") while it waits: a log line says so, and
    // the process ends as the signal ends it.
    void a_signal_leaves_a_log_line() {
        InTempFolder here;
        write_all(here.file("tavrinex.ini"), "[PARAMETERS]\nCOM=7\n");
        QLockFile holder(here.file("tavrinex.lock"));
        QVERIFY(holder.tryLock(0));
        QProcess nightly;
        nightly.setProcessEnvironment(scheduled(here.path(), "/nonexistent/tty"));
        nightly.start(QStringLiteral(TAVRINEX_APP), {QStringLiteral("/s")});
        QVERIFY(nightly.waitForStarted());
        // Its first line is written before it waits for the folder.
        QVERIFY(QTest::qWaitFor([&] { return read_all(here.file("tavrinex.log")).contains("/s:"); },
                                60000));
        nightly.terminate();
        QVERIFY(nightly.waitForFinished(60000));
        QCOMPARE(nightly.exitStatus(), QProcess::CrashExit);
        const QString log = QString::fromLatin1(read_all(here.file("tavrinex.log")));
        QVERIFY2(log.contains(QStringLiteral("\tTAVRINEX:Kopia przerwana: program zako")) &&
                     log.contains(QStringLiteral("SIGTERM")),
                 qPrintable(log));
    }

    // The device chosen in the window (DEVICE), COM left at 3 and TAVRINEX_COM3 unset: the
    // hidden backup copies the card from it, through a name with blanks too.
    void the_chosen_device_is_backed_up_data() {
        QTest::addColumn<bool>("blanks");
        QTest::newRow("the pty") << false;
        QTest::newRow("a link with blanks in its name") << true;
    }
    void the_chosen_device_is_backed_up() {
        QFETCH(bool, blanks);
        InTempFolder here;
        SimulatedDevice device("classic-116", SimulatedDevice::Line::pty);
        QString path = QString::fromStdString(device.pty());
        if (blanks) {
            QVERIFY(QFile::link(path, here.file("port kasy 1")));
            path = here.file("port kasy 1");
        }
        write_all(here.file("tavrinex.ini"),
                  "[PARAMETERS]\nCOM=3\nSPEED=9600\nDEVICE=" + path.toUtf8() +
                      "\nRUN_LUSTRANA=0\nDATA=" + here.path().toUtf8() + "/kopie\n");
        QProcessEnvironment env = scheduled(here.path());
        env.remove(QStringLiteral("TAVRINEX_COM3"));
        const Run run = run_in(here.path(), env, {"/s"});
        QVERIFY2(run.exit_code == 0, qPrintable(run.error_output));
        QVERIFY(!QDir(here.file("kopie/ABC12345678/EJ_20240102_0001")).isEmpty());
        QVERIFY(read_all(here.file("KONFIG.TXT")).startsWith("$1\tCOM3:9600:"));
    }

    // A port that cannot be opened, for each reason: 62, and a message naming the device, the
    // system's reason and the remedy, from /s and from tavrinex-cmd alike. A UUCP lock file of a
    // process that has died does not block.
    void a_port_that_cannot_be_opened_says_why_data() {
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing") << "missing";
        QTest::newRow("permission denied") << "permission";
        QTest::newRow("held through flock") << "flock";
        QTest::newRow("UUCP lock of a live process") << "uucp";
        QTest::newRow("UUCP lock of a dead process") << "stale";
    }
    void a_port_that_cannot_be_opened_says_why() {
        QFETCH(QString, reason);
        InTempFolder here;
        SimulatedDevice device("classic-116", SimulatedDevice::Line::pty);
        const QString pty = QString::fromStdString(device.pty());
        // The device as a user names it, and the folder of UUCP locks.
        const QString node = here.file("ttyUSB3");
        QVERIFY(QFile::link(reason == "missing" ? here.file("unplugged") : pty, node));
        QDir(here.path()).mkdir(QStringLiteral("lock"));
        write_all(here.file("tavrinex.ini"),
                  "[PARAMETERS]\nCOM=3\nSPEED=9600\nDEVICE=" + node.toUtf8() +
                      "\nRUN_LUSTRANA=0\nDATA=" + here.path().toUtf8() + "/kopie\n");
        // tavrinex-cmd knows no DEVICE setting: COM3 is the device through its variable.
        QProcessEnvironment env = scheduled(here.path());
        env.insert(QStringLiteral("TAVRINEX_LOCK_DIR"), here.file("lock"));
        env.insert(QStringLiteral("TAVRINEX_COM3"), node);
        QStringList prefix;  // a user outside the device's group, when the test runs as root
        int held = -1;
        if (reason == "permission") {
            if (geteuid() == 0) {
                prefix = QStringList{"--reuid=65534", "--regid=65534", "--clear-groups", "--"};
                // The work folder is that user's own: one owned by another is refused.
                for (const QString& path : {here.path(), here.file("tavrinex.ini")})
                    QCOMPARE(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
                QFile::setPermissions(here.file("lock"), QFileDevice::Permissions(0x7777));
                env.insert(QStringLiteral("HOME"), here.path());
            } else {
                QVERIFY(QFile::setPermissions(pty, {}));
            }
        } else if (reason == "flock") {
            held = ::open(QFile::encodeName(pty).constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
            QVERIFY(held >= 0 && ::flock(held, LOCK_EX | LOCK_NB) == 0);
        } else if (reason == "uucp" || reason == "stale") {
            const long pid = reason == "uucp" ? long(getpid()) : long(dead_pid());
            write_all(here.file("lock/LCK..ttyUSB3"),
                      QByteArray::number(qlonglong(pid)).rightJustified(10, ' ') + "\n");
        }

        auto run_as = [&](const QString& program, const QStringList& arguments) {
            if (prefix.isEmpty()) return run_in(here.path(), env, program, arguments);
            return run_in(here.path(), env, QStringLiteral("setpriv"),
                          prefix + QStringList{program} + arguments);
        };
        // The hidden backup first: it leaves the KONFIG.TXT and IN1 that tavrinex-cmd runs on.
        const Run app = run_as(QStringLiteral(TAVRINEX_APP), {"/s"});
        const Run cmd = run_as(QStringLiteral(TAVRINEX_CMD), {"ONrKasy", "IN1", "out"});
        if (held >= 0) ::close(held);
        if (reason == "stale") {
            QVERIFY2(app.exit_code == 0, qPrintable(app.error_output));
            QCOMPARE(cmd.exit_code, 0);
            return;
        }
        QVERIFY2(app.exit_code == 62, qPrintable(app.error_output));
        QCOMPARE(cmd.exit_code, 62);
        const QStringList lines = app.error_output.split(u'\n');
        QCOMPARE(
            lines.value(0),
            QStringLiteral("tavrinex: Błąd numer 62: nie można otworzyć portu szeregowego COM3"));
        const QString hint = lines.value(1);
        QVERIFY2(hint.contains(node), qPrintable(hint));
        const QString own = QString::number(getpid());
        const QMap<QString, QStringList> expected = {
            {"missing", {"No such file or directory", "nie jest podłączone"}},
            {"permission", {"Permission denied", "Brak dostępu do urządzenia"}},
            {"flock",
             {"Device or resource busy (held by process " + own + ")",
              "jest zajęte przez inny program (silent_test, proces " + own + ")"}},
            {"uucp",
             {"Device or resource busy (locked by process " + own + " in " +
                  here.file("lock/LCK..ttyUSB3") + ")",
              "Zamknij ten program"}},
        };
        for (const QString& part : expected[reason])
            QVERIFY2(hint.contains(part), qPrintable(hint + " / " + part));
        // A pty belongs to group tty, which no user is to join: the administrator's remedy.
        if (reason == "permission")
            QVERIFY2(hint.contains(QStringLiteral("Dostęp musi nadać administrator")) &&
                         !hint.contains(QStringLiteral("usermod")),
                     qPrintable(hint));
        QCOMPARE(cmd.error_output,
                 "tavrinex-cmd: " + node + ": " + expected[reason].value(0) + "\n");
    }

    // A display that does not exist (a stale DISPLAY in a timer's environment) and no
    // XDG_RUNTIME_DIR: nothing is shown or waited for, and cron gets only the failure's text.
    void a_stale_display_neither_aborts_nor_waits_data() {
        QTest::addColumn<bool>("succeeds");
        QTest::newRow("success") << true;
        QTest::newRow("failure") << false;
    }
    void a_stale_display_neither_aborts_nor_waits() {
        QFETCH(bool, succeeds);
        InTempFolder here;
        SimulatedDevice device("stx-150", SimulatedDevice::Line::tcp);
        const QByteArray settings =
            succeeds
                ? "V30=1\nCONTYPE=2\nIP=127.0.0.1\nPORTTCP=" + QByteArray::number(device.port()) +
                      "\nRUN_LUSTRANA=0\n"
                : QByteArray("COM=7\n");
        write_all(here.file("tavrinex.ini"),
                  "[PARAMETERS]\n" + settings + "DATA=" + here.path().toUtf8() + "/kopie\n");
        QProcessEnvironment env = scheduled(here.path(), "/nonexistent/tty");
        env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":987"));
        env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        const Run run = run_in(here.path(), env, {"/s"});
        QCOMPARE(run.exit_code, succeeds ? 0 : 62);
        if (succeeds) {
            QCOMPARE(run.error_output, QString());
        } else {
            QVERIFY2(run.error_output.startsWith(QStringLiteral(
                         "tavrinex: Błąd numer 62: nie można otworzyć portu szeregowego COM7")),
                     qPrintable(run.error_output));
            QVERIFY(!run.error_output.contains(QStringLiteral("XDG_RUNTIME_DIR")));
        }
        QCOMPARE(read_all(here.file("tavrinex.log")).count("\r\n"), 2);  // its start, its result
    }

    // Started from cron in a folder of the user's: everything happens in the work folder, and
    // the folder it started in keeps its files, read-only ones included.
    void a_run_leaves_the_folder_it_started_in_alone() {
        InTempFolder start;
        QTemporaryDir work;
        write_all(start.file("notes.txt"), "mine");
        write_all(start.file("Faktury-2026.TXT"), "mine too");
        QFile::setPermissions(start.file("Faktury-2026.TXT"), QFile::ReadOwner);
        write_all(work.filePath("tavrinex.ini"), "[PARAMETERS]\nCOM=7\n");
        const QStringList before = tree(start.path());
        const Run run = run_in(start.path(), scheduled(work.path(), "/nonexistent/tty"), {"/s"});
        QCOMPARE(run.exit_code, 62);
        QCOMPARE(tree(start.path()), before);
        QVERIFY(QFileInfo::exists(work.filePath("tavrinex.log")));
        QVERIFY(QFileInfo::exists(work.filePath("KONFIG.TXT")));
    }

    // Without TAVRINEX_HOME the work folder is $XDG_DATA_HOME/tavrinex, else
    // ~/.local/share/tavrinex, created readable by its owner only by the window's first start
    // (the nightly run finds it there; it never creates one).
    void the_work_folder_is_made_private_data() {
        QTest::addColumn<bool>("xdg");
        QTest::newRow("XDG_DATA_HOME") << true;
        QTest::newRow("home") << false;
    }
    void the_work_folder_is_made_private() {
        QFETCH(bool, xdg);
        InTempFolder start;
        QTemporaryDir home;
        QProcessEnvironment env = scheduled(QString());
        env.insert(QStringLiteral("TAVRINEX_COM1"), QStringLiteral("/nonexistent/tty"));
        env.remove(QStringLiteral("TAVRINEX_HOME"));
        env.remove(QStringLiteral("XDG_DATA_HOME"));
        env.insert(QStringLiteral("HOME"), home.path());
        if (xdg) env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath("data"));
        const QString folder =
            xdg ? home.filePath("data/tavrinex") : home.filePath(".local/share/tavrinex");
        QVERIFY(run_in(start.path(), env, {"/s"}).exit_code == 78);
        QVERIFY(!QFileInfo::exists(folder));
        QProcess window;
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        window.setProcessEnvironment(env);
        window.setWorkingDirectory(start.path());
        window.start(QStringLiteral(TAVRINEX_APP), QStringList{});
        QVERIFY(window.waitForStarted());
        QVERIFY(
            QTest::qWaitFor([&] { return QFileInfo::exists(folder + "/tavrinex.ini"); }, 60000));
        window.kill();
        QVERIFY(window.waitForFinished());
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(folder).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, mode_t(0700));
        QVERIFY(tree(start.path()).isEmpty());
    }

    // --help and --version print and create nothing anywhere, with no display.
    void help_and_version_create_nothing_data() {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("output");
        QTest::newRow("--help") << "--help"
                                << "Użycie: tavrinex [/s | --help | --version]\n";
        QTest::newRow("--version") << "--version"
                                   << "tavrinex (Tavrinex) " TAVRINEX_VERSION "\n";
    }
    void help_and_version_create_nothing() {
        QFETCH(QString, argument);
        QFETCH(QString, output);
        InTempFolder start;
        QTemporaryDir home;
        QProcessEnvironment env = scheduled(QString());
        for (const char* name : {"TAVRINEX_HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"})
            env.remove(QLatin1String(name));
        env.insert(QStringLiteral("HOME"), home.path());
        const Run run = run_in(start.path(), env, {argument});
        QCOMPARE(run.exit_code, 0);
        QVERIFY2(run.output.startsWith(output), qPrintable(run.output));
        QCOMPARE(run.error_output, QString());
        QVERIFY(tree(start.path()).isEmpty());
        QVERIFY(tree(home.path()).isEmpty());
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
