// SPDX-License-Identifier: MIT
#include "app/failure_notice.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>
#include <QVariantMap>

namespace tx::app {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

// The owner comes to the shop in the morning: the waiter outlives a night and a working day.
constexpr int kWaitLimitMs = 24 * 60 * 60 * 1000;

// Ends the waiter's event loop on the signals of its notice.
class ClickWaiter : public QObject {
    Q_OBJECT
  public:
    explicit ClickWaiter(uint id) : id_(id) {}

  public Q_SLOTS:
    void action_invoked(uint id, const QString& key) {
        if (id != id_) return;
        // The notice's body (and any button) opens the window of the same work folder: the
        // environment that named it is passed on.
        if (key == QLatin1String("default"))
            QProcess::startDetached(QCoreApplication::applicationFilePath(), {});
        QCoreApplication::quit();
    }
    void closed(uint id, uint) {
        if (id == id_) QCoreApplication::quit();
    }

  private:
    uint id_;
};

// Only a bus the session names: libdbus would otherwise launch one for whatever display the
// nightly run's environment still names, long gone or not.
bool session_bus_named() {
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"));
}

}  // namespace

uint send_failure_notice(QDBusConnection bus, const QString& text, int limit_ms) {
    if (!bus.isConnected()) return 0;
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue<uchar>(2));  // critical: stays
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("tavrinex"));
    const QString body = text + QStringLiteral(
                                    "\n\nKopia karty SD z tej nocy nie została zrobiona. Kliknij, "
                                    "aby otworzyć Tavrinex, sprawdzić połączenie z kasą "
                                    "(\"Test polaczenia\") i wykonać kopię ponownie.");
    call << QStringLiteral("Tavrinex") << uint(0) << QStringLiteral("tavrinex")
         << QStringLiteral("Nocna kopia karty SD nie udała się") << body
         << QStringList{QStringLiteral("default"), QStringLiteral("Otwórz Tavrinex")} << hints
         << int(0);  // no expiry: seen in the morning
    const QDBusMessage reply = bus.call(call, QDBus::Block, limit_ms);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return 0;
    return reply.arguments().first().toUInt();
}

void notify_failure(const QString& text) {
    if (!session_bus_named()) return;
    const uint id = send_failure_notice(QDBusConnection::sessionBus(), text);
    if (id == 0) return;
    QProcess::startDetached(QCoreApplication::applicationFilePath(),
                            {QString::fromLatin1(kNoticeWaitOption), QString::number(id)});
}

int wait_for_notice_click(int argc, char** argv, uint id) {
    QCoreApplication app(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || id == 0) return 1;
    ClickWaiter waiter(id);
    bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), &waiter,
                SLOT(action_invoked(uint, QString)));
    bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), &waiter,
                SLOT(closed(uint, uint)));
    // The session's end takes the bus and the notice with it.
    bus.connect(QString(), QStringLiteral("/org/freedesktop/DBus/Local"),
                QStringLiteral("org.freedesktop.DBus.Local"), QStringLiteral("Disconnected"), &app,
                SLOT(quit()));
    QTimer::singleShot(kWaitLimitMs, &app, &QCoreApplication::quit);
    return app.exec();
}

}  // namespace tx::app

#include "failure_notice.moc"
