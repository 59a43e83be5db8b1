// SPDX-License-Identifier: MIT
// The desktop notice of a failed "tavrinex /s", against a notification server of the test's own
// on a private session bus (a real dbus-daemon started here): what it says, that its click opens
// the window, and that neither a missing bus nor a server that never answers holds the run.

#include <signal.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QThread>
#include <QVariantMap>

#include "app/app_test_support.h"
#include "app/failure_notice.h"

using namespace tx::app;
using namespace tx::app::test;

namespace {

struct Notice {
    QString app, icon, summary, body;
    QStringList actions;
    QVariantMap hints;
    int expire = -1;
};

// org.freedesktop.Notifications as a desktop's server offers it, on a thread of its own so
// that a blocking call from the test's thread reaches it. `silent` takes calls and never
// answers them.
class NotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
  public:
    bool silent = false;

    QList<Notice> notices() {
        QMutexLocker hold(&mutex_);
        return notices_;
    }

  public Q_SLOTS:
    uint Notify(const QString& app, uint, const QString& icon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints,
                int expire, const QDBusMessage& message) {
        if (silent) {
            message.setDelayedReply(true);
            held_.append(message);
            return 0;
        }
        QMutexLocker hold(&mutex_);
        notices_.append({app, icon, summary, body, actions, hints, expire});
        return static_cast<uint>(notices_.size()) + 40;
    }
    QStringList GetCapabilities() { return {QStringLiteral("actions"), QStringLiteral("body")}; }

  private:
    QMutex mutex_;
    QList<Notice> notices_;
    QList<QDBusMessage> held_;
};

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

// A running window (the application without arguments) whose work folder is `folder`: its
// process is found through /proc, as the window holds nothing while it is idle.
pid_t window_of(const QString& folder) {
    const QString program = QFileInfo(QStringLiteral(TAVRINEX_APP)).canonicalFilePath();
    const QByteArray home = "TAVRINEX_HOME=" + QFile::encodeName(folder);
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& pid : pids) {
        bool number = false;
        const pid_t id = static_cast<pid_t>(pid.toInt(&number));
        if (!number) continue;
        const QString proc = QStringLiteral("/proc/") + pid;
        if (QFileInfo(proc + QStringLiteral("/exe")).symLinkTarget() != program) continue;
        QFile cmdline(proc + QStringLiteral("/cmdline")),
            environ(proc + QStringLiteral("/environ"));
        if (!cmdline.open(QIODevice::ReadOnly) || !environ.open(QIODevice::ReadOnly)) continue;
        if (cmdline.readAll().split('\0').count() != 2) continue;  // the program's name and ""
        if (environ.readAll().split('\0').contains(home)) return id;
    }
    return 0;
}

}  // namespace

class NoticeTest : public QObject {
    Q_OBJECT

    QProcess bus_daemon_;
    QString address_;
    QThread server_thread_;
    NotificationServer* server_ = nullptr;

    QDBusConnection connect(const QString& name) {
        return QDBusConnection::connectToBus(address_, name);
    }

    // The environment of a scheduled run on a desktop: the private bus, the work folder.
    QProcessEnvironment desktop(const QString& work_folder) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TAVRINEX_HOME"), work_folder);
        env.insert(QStringLiteral("TAVRINEX_COM7"), QStringLiteral("/nonexistent/tty"));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address_);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        return env;
    }

    static int run_failing(const QProcessEnvironment& env, qint64* took = nullptr) {
        QProcess program;
        program.setProcessEnvironment(env);
        QElapsedTimer clock;
        clock.start();
        program.start(QStringLiteral(TAVRINEX_APP), {QStringLiteral("/s")});
        if (!program.waitForFinished(60000)) {  // a hang guard only
            program.kill();
            program.waitForFinished();
            return -1;
        }
        if (took) *took = clock.elapsed();
        return program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -2;
    }

  private Q_SLOTS:
    void initTestCase() {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
            QSKIP("dbus-daemon is not installed (Debian's dbus; scripts/deps installs it)");
        bus_daemon_.start(QStringLiteral("dbus-daemon"),
                          {QStringLiteral("--session"), QStringLiteral("--nofork"),
                           QStringLiteral("--print-address=1")});
        QVERIFY(bus_daemon_.waitForStarted());
        QDeadlineTimer deadline(20000);
        while (!bus_daemon_.canReadLine() && !deadline.hasExpired())
            bus_daemon_.waitForReadyRead(int(deadline.remainingTime()));
        address_ = QString::fromUtf8(bus_daemon_.readLine()).trimmed();
        QVERIFY2(!address_.isEmpty(), "dbus-daemon gave no address");

        server_ = new NotificationServer;
        server_->moveToThread(&server_thread_);
        server_thread_.start();
        QDBusConnection bus = connect(QStringLiteral("server"));
        QVERIFY(bus.isConnected());
        QVERIFY(bus.registerObject(kPath, server_, QDBusConnection::ExportAllSlots));
        QVERIFY(bus.registerService(kService));
    }

    void cleanupTestCase() {
        server_thread_.quit();
        server_thread_.wait();
        delete server_;
        if (bus_daemon_.state() != QProcess::NotRunning) {
            bus_daemon_.terminate();
            bus_daemon_.waitForFinished(10000);
        }
    }

    void the_notice_says_what_failed_and_what_to_do() {
        QDBusConnection client = connect(QStringLiteral("client"));
        const int before = server_->notices().size();
        const uint id = send_failure_notice(
            client, QStringLiteral("Błąd numer 62: nie można otworzyć portu szeregowego COM7"));
        QVERIFY(id != 0);
        const QList<Notice> notices = server_->notices();
        QCOMPARE(notices.size(), before + 1);
        const Notice& n = notices.last();
        QCOMPARE(n.app, QStringLiteral("Tavrinex"));
        QCOMPARE(n.icon, QStringLiteral("tavrinex"));
        QCOMPARE(n.summary, QStringLiteral("Nocna kopia karty SD nie udała się"));
        QVERIFY(n.body.startsWith(
            QStringLiteral("Błąd numer 62: nie można otworzyć portu szeregowego COM7\n\n")));
        QVERIFY(n.body.contains(QStringLiteral("Kliknij, aby otworzyć Tavrinex")));
        QCOMPARE(n.actions.value(0), QStringLiteral("default"));
        QCOMPARE(n.hints.value(QStringLiteral("urgency")).toInt(), 2);
        QCOMPARE(n.hints.value(QStringLiteral("desktop-entry")).toString(),
                 QStringLiteral("tavrinex"));
        QCOMPARE(n.expire, 0);
    }

    // The nightly run itself: it fails, the server gets its notice, and a click on it opens
    // the window of the same work folder.
    void a_failed_run_notifies_and_the_click_opens_the_window() {
        InTempFolder here;
        write_all(here.file("tavrinex.ini"), "[PARAMETERS]\nCOM=7\n");
        const int before = server_->notices().size();
        QCOMPARE(run_failing(desktop(here.path())), 62);
        const QList<Notice> notices = server_->notices();
        QCOMPARE(notices.size(), before + 1);
        QVERIFY2(notices.last().body.contains(QStringLiteral("Błąd numer 62")),
                 qPrintable(notices.last().body));
        const uint id = static_cast<uint>(notices.size()) + 40;

        // The waiter may still be subscribing: the click is repeated until a window of this
        // work folder runs (the waiter starts it and ends).
        QDBusConnection bus = QDBusConnection(QStringLiteral("server"));
        pid_t window_pid = 0;
        QDeadlineTimer deadline(30000);
        while (!deadline.hasExpired()) {
            QDBusMessage click =
                QDBusMessage::createSignal(kPath, kService, QStringLiteral("ActionInvoked"));
            click << id << QStringLiteral("default");
            bus.send(click);
            if ((window_pid = window_of(here.path())) > 0) break;
            QTest::qWait(100);
        }
        QVERIFY2(window_pid > 0, "no window of the work folder started after the click");
        ::kill(window_pid, SIGTERM);
    }

    void without_a_session_bus_the_run_neither_waits_nor_fails() {
        InTempFolder here;
        write_all(here.file("tavrinex.ini"), "[PARAMETERS]\nCOM=7\n");
        QProcessEnvironment env = desktop(here.path());
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                   QStringLiteral("unix:path=") + here.path() + QStringLiteral("/no-bus"));
        env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        QCOMPARE(run_failing(env), 62);
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        QCOMPARE(run_failing(env), 62);
    }

    // A server that takes the call and never answers costs the call's limit, no more.
    void a_server_that_never_answers_costs_the_limit_only() {
        server_->silent = true;
        QDBusConnection client = connect(QStringLiteral("client-silent"));
        QElapsedTimer clock;
        clock.start();
        const uint id = send_failure_notice(client, QStringLiteral("x"), 500);
        const qint64 took = clock.elapsed();
        server_->silent = false;
        QCOMPARE(id, 0u);
        QVERIFY2(took >= 450, qPrintable(QString::number(took)));
        QVERIFY2(took < 20000, qPrintable(QString::number(took)));  // a hang guard only
    }
};

QTEST_GUILESS_MAIN(NoticeTest)
#include "notice_test.moc"
