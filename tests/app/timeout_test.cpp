// SPDX-License-Identifier: MIT
// Backups that time out: error 64 repeated up to six runs, and the two texts of error 21. Each
// waits out the Driver's time limits, so these run in a program of their own.

#include <QTest>

#include "app/window_support.h"

using namespace tx::app;
using namespace tx::app::test;

namespace {

// What a device that does not answer leaves the user to check.
const QString kCheck = QStringLiteral(
    "Sprawdź, czy urządzenie jest włączone, czy kabel lub sieć są podłączone i czy ustawienia "
    "portu (port, szybkość, adres IP) zgadzają się z ustawieniami urządzenia.");

}  // namespace

// Each test gives the simulated device a stall fault, so the link opens but no answer ever
// arrives. It then checks the error number, how many times the backup command was started, and the
// exact message and log texts that follow.
class TimeoutTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    // Runs after every test function and every data row. The pty row sets TAVRINEX_COM7 to a
    // pseudo-terminal path that disappears with its device, so removing the variable keeps a stale
    // path from reaching the next test.
    void cleanup() { unsetenv("TAVRINEX_COM7"); }

    // Over TCP a stall ends in error 64. The backup command X000034X is started six times before
    // the window gives up, yet the user still gets a single message box.
    void error_64_runs_the_backup_six_times() {
        InTempFolder here;
        SimulatedDevice device("stx-150", SimulatedDevice::Line::tcp);
        device.add_fault("stall:*:*");  // connected, but no answer ever comes
        // Created before the window so that TAVRINEX_MIRLO_DIR already points at its folder when
        // the first command runs; starts() later reads TRANS.TXT from there.
        CommandLog commands;
        WindowUnderTest w(here, "V30=1\nCONTYPE=2\nIP=127.0.0.1\nPORTTCP=" +
                                    QByteArray::number(device.port()) + "\n");
        w.window().bBackupClick();
        QCOMPARE(w.window().backup_result(), 64);
        QCOMPARE(commands.starts("X000034X"), 6);
        QCOMPARE(w.messages().size(), 1);
        // The message box puts the remedy on a second line, while the log line joins the same two
        // parts with a space and ends in CRLF.
        QCOMPARE(w.messages()[0].text, "Błąd numer 64\n" + kCheck);
        QVERIFY(w.log().endsWith("\tTAVRINEX:Błąd numer 64 " + kCheck + "\r\n"));
    }

    // Each row pairs a device profile and its extra settings with the exact error 21 text. The
    // same stall gives a different explanation for a MirloSTX device than for the classic one.
    void error_21_reads_by_protocol_data() {
        QTest::addColumn<QString>("profile");
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<QString>("text");
        QTest::newRow("MirloSTX")
            << "stx-150" << QByteArray("V30=1\nCONTYPE=0\nPROTTYPE=1\n")
            << "Błąd numer 21: timeout odbierania - kasa/drukarka nie jest podłączona do "
               "komputera, jest podłączona do innego portu, nie jest włączona lub nie odesłała "
               "wszystkich wymaganych danych";
        QTest::newRow("classic")
            << "classic-116" << QByteArray("SPEED=9600\n")
            << "Błąd numer 21: timeout odbierania - inna szybkość transmisji ustawiona w "
               "kasie/drukarce a inna w programie";
    }
    void error_21_reads_by_protocol() {
        QFETCH(QString, profile);
        QFETCH(QByteArray, settings);
        QFETCH(QString, text);
        InTempFolder here;
        // Served on a pseudo-terminal, so the window reaches the device through COM7, which is
        // mapped to that terminal by the variable set below.
        SimulatedDevice device(profile.toLatin1().constData(), SimulatedDevice::Line::pty);
        device.add_fault("stall:*:*");
        setenv("TAVRINEX_COM7", device.pty().c_str(), 1);
        CommandLog commands;
        WindowUnderTest w(here, "COM=7\n" + settings);
        w.window().bBackupClick();
        QCOMPARE(w.window().backup_result(), 21);
        // Unlike error 64 over TCP, error 21 leaves the backup command started only once.
        QCOMPARE(commands.starts("X000034X"), 1);
        // value(0) returns an empty Message when no box was recorded, so a missing message fails
        // this comparison instead of reading past the list.
        QCOMPARE(w.messages().value(0).text, text + "\nUrządzenie " +
                                                 QString::fromStdString(device.pty()) +
                                                 " nie odpowiada. " + kCheck);
    }
};

// Creates the application object and runs every private slot of TimeoutTest, with its _data rows.
// The moc include that follows supplies the Q_OBJECT code.
QTEST_MAIN(TimeoutTest)
#include "timeout_test.moc"
