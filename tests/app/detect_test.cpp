// SPDX-License-Identifier: MIT
// "Wykryj": the settings a device found puts into the form, the messages, and the window's
// button against the simulator: found devices pass the connection test, and a detection on a
// silent port stops when asked.

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstring>

#include "app/detect_flow.h"
#include "app/window_support.h"

using namespace tx::app;
using namespace tx::app::test;

namespace {

using Line = SimulatedDevice::Line;

// Builds a result reporting a found device with the given protocol kind, TCP flag, speed and
// parity. The {} start zeroes every field not set here. The tab-separated konfig_line holds
// "COM1:9600:MUX6:1", which the classic-over-TCP case expects to see quoted.
TavrinexDetectResult found(uint8_t protocol, uint8_t tcp, uint32_t speed, uint8_t parity) {
    TavrinexDetectResult r{};
    r.found = 1;
    r.protocol_kind = protocol;
    r.tcp = tcp;
    r.speed = speed;
    r.parity = parity;
    r.type_code = 150;
    r.version = 1;
    r.tries = 1;
    std::strcpy(r.model, "Vorta");
    std::strcpy(r.unique_number, "EFG99887766");
    std::strcpy(r.konfig_line, "$1\tCOM1:9600:MUX6:1\t5\tMIRLO\tAnyString:3001:h:1:HDNVXLYE:10:3");
    return r;
}

// The lookup uses the object name, so renaming the button in the window breaks every test that
// uses it.
QPushButton* detect_button(TfParametryPolaczenia& w) {
    return w.findChild<QPushButton*>(QStringLiteral("bWykryj"));
}

}  // namespace

class DetectTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    // When a device path is set, it is the port and the number travels as com. When the path is
    // empty, the port falls back to "COM" plus the number: port 3 gives "COM3".
    void what_is_detected_follows_the_form() {
        ConnectionForm form;
        form.values.port = 3;
        form.values.device = QStringLiteral("/dev/ttyUSB0");
        auto r = detect_request(form);
        QCOMPARE(r.port, QStringLiteral("/dev/ttyUSB0"));
        QCOMPARE(r.com, 3);
        QVERIFY(!r.tcp);
        form.values.device.clear();
        QCOMPARE(detect_request(form).port, QStringLiteral("COM3"));
        form.device_type_changed(entry::kV30);
        form.values.connection_type = entry::kWifi;
        // connection_type_changed runs after the type is set, so the form's rules see WiFi/LAN.
        form.connection_type_changed();
        form.values.address = QStringLiteral(" 10.0.0.5 ");
        form.values.tcp_port = 1001;
        r = detect_request(form);
        QVERIFY(r.tcp);
        QCOMPARE(r.port, QStringLiteral("10.0.0.5:1001"));
    }

    // The text is "Próba index z count", then the speed and the protocol name. Protocol kind 2 is
    // named MIRLO at parity 2 and MIRLOSTX at parity 0. With tcp set, "TCP/IP" replaces the speed,
    // and kind 0 is named classic.
    void a_try_is_named_as_the_window_names_its_settings() {
        TavrinexDetectTry t{};
        t.index = 5;
        t.count = 18;
        t.protocol_kind = 2;
        t.parity = 2;
        t.speed = 57600;
        QCOMPARE(try_text(t), QStringLiteral("Próba 5 z 18: 57600 b/s, protokół MIRLO"));
        t.parity = 0;
        QCOMPARE(try_text(t), QStringLiteral("Próba 5 z 18: 57600 b/s, protokół MIRLOSTX"));
        t.protocol_kind = 0;
        t.tcp = 1;
        t.count = 2;
        t.index = 2;
        QCOMPARE(try_text(t), QStringLiteral("Próba 2 z 2: TCP/IP, protokół klasyczny"));
    }

    // Every case starts from a 4-channel multiplexer over RS232, and apply_detection must always
    // leave a direct connection. A -2 in a case means that field is not checked.
    void found_settings_go_into_the_form() {
        struct Case {
            TavrinexDetectResult result;
            int device_type, connection_type, protocol, speed_entry;
        };
        // Kind 0 maps to the default device and kind 2 to V30. A TCP result maps to WiFi/LAN.
        // Parity 2 gives kMirlo, parity 0 protocol 1. Speeds map to entries: 19200 to 1, 38400 to
        // 3, 115200 to 5.
        const Case cases[] = {
            {found(0, 0, 38400, 2), entry::kDefaultDevice, entry::kRs232, -2, 3},
            {found(2, 0, 115200, 0), entry::kV30, entry::kRs232, 1, 5},
            {found(2, 0, 19200, 2), entry::kV30, entry::kRs232, entry::kMirlo, 1},
            {found(2, 1, 0, 0), entry::kV30, entry::kWifi, -2, -2},
        };
        for (const Case& c : cases) {
            ConnectionForm form;
            form.values.connection_kind = entry::kMux4;
            form.values.connection_type = entry::kRs232;
            QVERIFY(apply_detection(form, c.result));
            QCOMPARE(form.values.device_type, c.device_type);
            QCOMPARE(form.values.connection_type, c.connection_type);
            QCOMPARE(form.values.connection_kind, entry::kDirect);
            if (c.protocol != -2) QCOMPARE(form.values.protocol, c.protocol);
            if (c.speed_entry != -2) {
                QCOMPARE(form.values.speed_entry, c.speed_entry);
                // form.speed carries the numeric speed alongside the chosen list entry.
                QCOMPARE(form.speed, int(c.result.speed));
            }
        }
        // The window has no way to a classic device over TCP/IP: the line is shown instead.
        ConnectionForm form;
        DetectOutcome o;
        o.result = found(0, 1, 0, 2);
        // apply_detection returns false when the form cannot take the result. Here the connection
        // line is quoted in the message instead, which needs no request.
        QVERIFY(!apply_detection(form, o.result));
        o.message = detection_message({}, o);
        QVERIFY(o.message.text.contains(QStringLiteral("Tego połączenia nie da się wybrać")));
        QVERIFY(o.message.text.contains(QStringLiteral("COM1:9600:MUX6:1")));
    }

    void not_found_says_what_was_tried_and_what_to_check() {
        // A device that is there (one gone would be said to be unplugged).
        DetectRequest request;
        // /dev/null exists and never answers, so the message reports silence rather than an
        // unplugged device.
        request.port = QStringLiteral("/dev/null");
        request.serial_device = request.port;
        DetectOutcome o;
        o.result.error = 21;
        o.result.tries = 18;
        o.result.elapsed_ms = 15800;
        o.tally.silence = 18;
        auto m = detection_message(request, o);
        QCOMPARE(m.caption, QStringLiteral("UWAGA"));
        QVERIFY(m.text.startsWith(QStringLiteral(
            "NIE ZNALEZIONO URZĄDZENIA\nSprawdzono port /dev/null: szybkości 115200")));
        QVERIFY(
            m.text.contains(QStringLiteral("(18 prób w 15.8 s: bez odpowiedzi 18, "
                                           "zakłócenia 0, odmowy 0)")));
        QVERIFY(m.text.contains(QStringLiteral("Urządzenie /dev/null nie odpowiada")));
        o.tally = {12, 6, 0};
        // Once some tries get something other than silence, the remedy changes to saying that
        // something answers.
        QVERIFY(detection_message(request, o).text.contains(QStringLiteral("Coś odpowiada")));

        // A port that does not open: its reason and remedy, nothing about speeds.
        o = {};
        // Error 62 is a port that does not open. The device named in the message comes from the
        // detail text ("/dev/ttyUSB0"), not from the request's port.
        o.result.error = 62;
        o.result.tries = 1;
        std::strcpy(o.result.detail, "/dev/ttyUSB0: No such file or directory");
        m = detection_message(request, o);
        QVERIFY(
            m.text.startsWith(QStringLiteral("NIE ZNALEZIONO URZĄDZENIA\nUrządzenie "
                                             "/dev/ttyUSB0 nie istnieje")));
        QVERIFY(!m.text.contains(QStringLiteral("szybkości")));
    }

    // A classic device on COM7 at 38400 b/s, the window set to 9600 b/s and a multiplexer: the
    // detection sets a direct connection at 38400, and the test passes with it.
    void classic_device_found_then_the_test_passes() {
        InTempFolder here;
        // The simulator serves a pty at 38400 b/s, and TAVRINEX_COM7 points the window's COM7 at
        // that pty's path.
        SimulatedDevice device("classic-116", Line::pty, nullptr, {}, 38400);
        setenv("TAVRINEX_COM7", device.pty().c_str(), 1);
        WindowUnderTest w(here, "COM=7\nSPEED=9600\nMUX=1\n");
        QVERIFY(detect_button(w.window())->isVisible() || !w.window().isVisible());
        // The click returns only once the detection has ended, so its message is already recorded
        // on the next line.
        w.window().bWykryjClick();
        QCOMPARE(w.messages().size(), 1);
        QCOMPARE(w.messages()[0].caption, QStringLiteral("INFORMACJA"));
        QVERIFY2(w.messages()[0].text.startsWith(QStringLiteral("ZNALEZIONO URZĄDZENIE: Ovu")),
                 qPrintable(w.messages()[0].text));
        // Entry 3 is 38400 b/s, the simulator's speed, replacing the 9600 from the settings.
        QCOMPARE(w.window().form().values.speed_entry, 3);
        QCOMPARE(w.window().form().values.connection_kind, entry::kDirect);
        // The connection test runs with the settings the detection left, so passing it shows they
        // reach the device.
        w.window().bTestPolaczeniaClick();
        QCOMPARE(w.messages().value(1).text, QStringLiteral("TEST POŁĄCZENIA : OK"));
    }

    void mirlostx_device_over_tcp_found_then_the_test_passes() {
        InTempFolder here;
        SimulatedDevice device("stx-150", Line::tcp);
        // CONTYPE=2 selects WiFi/LAN, and the TCP port is the one the simulator listens on.
        WindowUnderTest w(here, "V30=1\nCONTYPE=2\nIP=127.0.0.1\nPORTTCP=" +
                                    QByteArray::number(device.port()) + "\n");
        w.window().bWykryjClick();
        QVERIFY2(w.messages().value(0).text.startsWith(QStringLiteral("ZNALEZIONO")),
                 qPrintable(w.messages().value(0).text));
        w.window().bTestPolaczeniaClick();
        QCOMPARE(w.messages().value(1).text, QStringLiteral("TEST POŁĄCZENIA : OK"));
    }

    // Nothing answers; the button, now "Przerwij", stops the detection after the try under way,
    // and the bar and the status line showed the tries meanwhile.
    void a_detection_stops_when_asked() {
        // A pty master that is never read or written: its slave end, reached through
        // TAVRINEX_COM7, opens but stays silent on every try.
        const int master = posix_openpt(O_RDWR | O_NOCTTY);
        QVERIFY(master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0);
        setenv("TAVRINEX_COM7", ptsname(master), 1);
        InTempFolder here;
        WindowUnderTest w(here, "COM=7\n");
        w.window().show();
        QString status;
        int bar_maximum = 0;
        // The single shot can fire only while the blocking click keeps the event loop running
        // between tries. It records the in-progress state, then clicks again to ask for the stop.
        // A failing QVERIFY here returns from the lambda only, though QTest still records the
        // failure.
        QTimer::singleShot(1500, this, [&] {
            QVERIFY(w.window().detecting());
            QCOMPARE(detect_button(w.window())->text(), QStringLiteral("Przerwij"));
            QVERIFY(!w.window().findChild<QPushButton*>("bTestPolaczenia")->isEnabled());
            // The form is frozen, "Przerwij" alone takes a click: the port cannot change under
            // the detection.
            for (const char* name : {"csPort", "cbUrzadzenie", "cbSpeed", "cbTypUrzadzenia",
                                     "GrupaMux", "bKatalog", "cbViewer"}) {
                const auto* control = w.window().findChild<QWidget*>(QLatin1String(name));
                QVERIFY2(control && !control->isEnabled(), name);
            }
            QVERIFY(detect_button(w.window())->isEnabled());
            status = w.window().findChild<QPlainTextEdit*>("Memo1")->toPlainText();
            // The maximum of 18 equals the number of tries for a serial port.
            bar_maximum = w.window().progress_bar()->maximum();
            w.window().bWykryjClick();
        });
        QElapsedTimer timer;
        timer.start();
        w.window().bWykryjClick();
        // The master is closed only after the detection has stopped, so the port stays silent
        // rather than vanishing mid-try.
        close(master);
        QVERIFY(status.startsWith(QStringLiteral("Próba ")));
        QCOMPARE(bar_maximum, 18);
        QVERIFY(timer.elapsed() < 10000);
        QCOMPARE(w.messages().size(), 1);
        QVERIFY2(w.messages()[0].text.startsWith(QStringLiteral("Wykrywanie przerwane")),
                 qPrintable(w.messages()[0].text));
        // After the stop, the button text, the connection test and the form controls are all
        // restored.
        QVERIFY(!w.window().detecting());
        QCOMPARE(detect_button(w.window())->text(), QStringLiteral("Wykryj"));
        QVERIFY(w.window().findChild<QPushButton*>("bTestPolaczenia")->isEnabled());
        QVERIFY(w.window().findChild<QWidget*>("csPort")->isEnabled());
    }
};

QTEST_MAIN(DetectTest)
#include "detect_test.moc"
