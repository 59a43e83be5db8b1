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
#include <QEventLoop>
#include <QFileSystemWatcher>
#include <QProcess>
#include <QTest>
#include <QTimer>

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

// Waits until `path` exists, watching its folder; false after the hang guard.
bool wait_for_file(const QString& path) {
    QFileSystemWatcher watcher({QFileInfo(path).absolutePath()});
    QEventLoop loop;
    QObject::connect(&watcher, &QFileSystemWatcher::directoryChanged, &loop, [&] {
        if (QFileInfo::exists(path)) loop.quit();
    });
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    if (!QFileInfo::exists(path)) loop.exec();
    return QFileInfo::exists(path);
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
        QCOMPARE(raw.count("\r\n"), 1);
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

    // A window holds the work folder: a scheduled run there ends at once and says why. Once
    // the window's process has died, its lock no longer counts.
    void a_second_instance_on_one_work_folder_ends_with_its_message() {
        InTempFolder here;
        write_all(here.file("tavrinex.ini"), "[PARAMETERS]\nCOM=7\n");
        QProcess first;
        QProcessEnvironment env = scheduled(here.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        first.setProcessEnvironment(env);
        first.start(QStringLiteral(TAVRINEX_APP), QStringList{});
        QVERIFY(first.waitForStarted());
        QVERIFY(wait_for_file(here.file("tavrinex.lock")));

        const Run second = run_program({QStringLiteral("/s")}, QStringLiteral("/nonexistent/tty"));
        QCOMPARE(second.exit_code, 255);
        QVERIFY2(second.error_output.contains(
                     QStringLiteral("Tavrinex już działa w folderze roboczym %1 (proces %2)")
                         .arg(here.path())
                         .arg(first.processId())),
                 qPrintable(second.error_output));
        QVERIFY(!QFileInfo::exists(here.file("KONFIG.TXT")));
        QVERIFY(QString::fromLatin1(read_all(here.file("tavrinex.log")))
                    .contains(QStringLiteral("\tTAVRINEX:Tavrinex ju")));

        first.kill();  // SIGKILL: the lock file stays behind
        QVERIFY(first.waitForFinished());
        QVERIFY(QFileInfo::exists(here.file("tavrinex.lock")));
        const Run after = run_program({QStringLiteral("/s")}, QStringLiteral("/nonexistent/tty"));
        QCOMPARE(after.exit_code, 62);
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
                QFile::setPermissions(here.path(), QFileDevice::Permissions(0x7777));
                QFile::setPermissions(here.file("tavrinex.ini"), QFileDevice::Permissions(0x6666));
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
        if (reason == "permission")
            QVERIFY2(hint.contains(QStringLiteral("sudo usermod -aG ")) ||
                         hint.contains(QStringLiteral("ls -l ")),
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
        QCOMPARE(read_all(here.file("tavrinex.log")).count("\r\n"), 1);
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
    // ~/.local/share/tavrinex, created readable by its owner only.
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
        const Run run = run_in(start.path(), env, {"/s"});
        QVERIFY2(run.exit_code == 62, qPrintable(run.error_output));
        QVERIFY(QFileInfo::exists(folder + "/tavrinex.ini"));
        QVERIFY(QFileInfo::exists(folder + "/tavrinex.log"));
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
