// SPDX-License-Identifier: MIT
// The show-and-hide rules of the main window's settings half, on the plain form.

#include "app/form.h"

#include <QTest>

using namespace tx::app;

namespace {

// A form with the modem chosen, so that a rule that goes back to a direct connection shows.
ConnectionForm modem_form() {
    // A fresh form starts on a direct connection. Rules run only when the entry changes, so
    // switching to the modem here runs the connection-kind rule.
    ConnectionForm form;
    form.select_connection_kind(entry::kModem);
    return form;
}

}  // namespace

class FormTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    // The entries are -1 for none, 0 for the default device, 1 for T40 and 2 for V30. T40 hides
    // the speed and forces 115200 b/s with a direct connection. V30 shows the connection type and
    // protocol, goes direct and switches the caption to "Adres IP". None and the default keep the
    // modem (kind 4) at 9600 b/s.
    void device_type_rule_data() {
        QTest::addColumn<int>("entry");
        QTest::addColumn<bool>("speed");
        QTest::addColumn<bool>("connection_type");
        QTest::addColumn<bool>("connection_kind");
        QTest::addColumn<bool>("protocol");
        QTest::addColumn<int>("kind_after");
        QTest::addColumn<int>("speed_value");
        QTest::addColumn<QString>("caption");
        // Each starts from a modem at 9600 b/s, whose caption is "Nr telefonu".
        QTest::newRow("none") << -1 << true << false << true << false << 4 << 9600 << "Nr telefonu";
        QTest::newRow("domyślne") << 0 << true << false << true << false << 4 << 9600
                                  << "Nr telefonu";
        QTest::newRow("T40") << 1 << false << false << false << false << 0 << 115200
                             << "Nr telefonu";
        QTest::newRow("V30") << 2 << true << true << false << true << 0 << 9600 << "Adres IP";
    }
    void device_type_rule() {
        QFETCH(int, entry);
        QFETCH(bool, speed);
        QFETCH(bool, connection_type);
        QFETCH(bool, connection_kind);
        QFETCH(bool, protocol);
        QFETCH(int, kind_after);
        QFETCH(int, speed_value);
        QFETCH(QString, caption);
        // Starting from the modem lets a switch to a direct connection, kind 0, be seen.
        ConnectionForm form = modem_form();
        form.device_type_changed(entry);
        QCOMPARE(form.values.device_type, entry);
        QCOMPARE(form.shown.speed, speed);
        QCOMPARE(form.shown.connection_type, connection_type);
        QCOMPARE(form.shown.connection_kind, connection_kind);
        QCOMPARE(form.shown.protocol, protocol);
        // In every row the serial port stays shown and the TCP port hidden, since the form's
        // connection type is still the default.
        QVERIFY(form.shown.serial_port);
        QVERIFY(!form.shown.tcp_port);
        QCOMPARE(form.values.connection_kind, kind_after);
        QCOMPARE(form.speed, speed_value);
        QCOMPARE(form.address_caption, caption);
        // Going back to a direct connection runs the connection-kind rule for it.
        const bool direct = kind_after == entry::kDirect;
        QCOMPARE(form.shown.dialling, !direct);
        QCOMPARE(form.shown.channels, !direct);
        QCOMPARE(form.shown.password, !direct);
    }

    // Where the device type shows the connection-type selector, the controls follow its
    // selection (V30 over WiFi/LAN, another type and back shows the address, not the serial
    // port); where it hides it, the device-type rule leaves the connection-type rule alone.
    void device_type_rule_and_the_selected_connection_type() {
        // WiFi is selected before V30 is chosen. The default device then hides the selector and
        // brings back the speed and serial port. Returning to V30 honours the WiFi selection
        // again, until RS232 is selected.
        ConnectionForm form;
        form.values.connection_type = entry::kWifi;
        form.device_type_changed(entry::kV30);
        QVERIFY(!form.shown.speed);
        QVERIFY(!form.shown.serial_port);
        QVERIFY(form.shown.address);
        QVERIFY(form.shown.tcp_port);
        form.device_type_changed(entry::kDefaultDevice);
        QVERIFY(form.shown.speed);
        QVERIFY(form.shown.serial_port);
        QVERIFY(!form.shown.tcp_port);
        form.device_type_changed(entry::kV30);
        QVERIFY(!form.shown.serial_port);
        QVERIFY(form.shown.tcp_port);
        form.values.connection_type = entry::kRs232;
        form.device_type_changed(entry::kV30);
        QVERIFY(form.shown.serial_port);
        QVERIFY(form.shown.protocol);
        QVERIFY(!form.shown.address);
    }

    // Device 2 is V30 and device 0 the default. Entries are 0 RS232, 1 USB or Bluetooth, 2
    // WiFi/LAN. Speed shows only on RS232, protocol only for V30 on RS232, and address and TCP
    // port only on WiFi/LAN.
    void connection_type_rule_data() {
        QTest::addColumn<int>("device");
        QTest::addColumn<int>("entry");
        QTest::addColumn<bool>("speed");
        QTest::addColumn<bool>("protocol");
        QTest::addColumn<bool>("serial_port");
        QTest::addColumn<bool>("address");
        QTest::addColumn<bool>("tcp_port");
        QTest::newRow("RS232, V30") << 2 << 0 << true << true << true << false << false;
        QTest::newRow("RS232, domyślne") << 0 << 0 << true << false << true << false << false;
        QTest::newRow("USB lub Bluetooth") << 2 << 1 << false << false << true << false << false;
        QTest::newRow("WiFi/LAN") << 2 << 2 << false << false << false << true << true;
        QTest::newRow("WiFi/LAN, domyślne") << 0 << 2 << false << false << false << true << true;
    }
    void connection_type_rule() {
        QFETCH(int, device);
        QFETCH(int, entry);
        QFETCH(bool, speed);
        QFETCH(bool, protocol);
        QFETCH(bool, serial_port);
        QFETCH(bool, address);
        QFETCH(bool, tcp_port);
        // Start from the opposite of every expected flag, so each one is seen to be set.
        ConnectionForm form;
        // The values are set directly, without device_type_changed, so only the connection-type
        // rule acts on the flags.
        form.values.device_type = device;
        form.values.connection_type = entry;
        form.shown.speed = !speed;
        form.shown.protocol = !protocol;
        form.shown.serial_port = !serial_port;
        form.shown.address = !address;
        form.shown.tcp_port = !tcp_port;
        form.shown.password = true;
        form.connection_type_changed();
        QCOMPARE(form.shown.speed, speed);
        QCOMPARE(form.shown.protocol, protocol);
        QCOMPARE(form.shown.serial_port, serial_port);
        QCOMPARE(form.shown.address, address);
        QCOMPARE(form.shown.tcp_port, tcp_port);
        QVERIFY(form.shown.password);  // not the rule's
    }

    // With kNone the rule must leave every flag as it was; the comparison uses Shown's ==.
    void connection_type_rule_without_a_selection_changes_nothing() {
        ConnectionForm form;
        form.shown.tcp_port = false;
        const Shown before = form.shown;
        form.values.connection_type = entry::kNone;
        form.connection_type_changed();
        QVERIFY(form.shown == before);
    }

    // Entries 0, 1, 2 and 4 are direct, the 4-channel and 8-channel multiplexers, and the modem.
    // Multiplexers and the modem set the channel count, reset the channel entry to 0 and enable
    // channels. Only the modem shows dialling, address and password, and changes the caption.
    void connection_kind_rule_data() {
        QTest::addColumn<int>("entry");
        QTest::addColumn<bool>("dialling");
        QTest::addColumn<int>("channels");  // 0: hidden
        QTest::addColumn<bool>("address_and_password");
        QTest::addColumn<bool>("serial_port");
        QTest::addColumn<QString>("caption");
        // Each starts from the LAN multiplexer with the caption set to "X".
        QTest::newRow("bezposrednie") << 0 << false << 0 << false << true << "X";
        QTest::newRow("multiplekser 4-kanalowy") << 1 << false << 4 << false << true << "X";
        QTest::newRow("multiplekser 8-kanalowy") << 2 << false << 8 << false << true << "X";
        QTest::newRow("modem") << 4 << true << 8 << true << true << "Nr telefonu";
    }
    void connection_kind_rule() {
        QFETCH(int, entry);
        QFETCH(bool, dialling);
        QFETCH(int, channels);
        QFETCH(bool, address_and_password);
        QFETCH(bool, serial_port);
        QFETCH(QString, caption);
        ConnectionForm form;
        form.select_connection_kind(entry::kLanMux);
        // Channel entry 2 is set so that the reset to 0 is visible.
        form.values.channel_entry = 2;
        form.address_caption = QStringLiteral("X");
        // select_connection_kind returns whether a speed warning was given. None is expected here,
        // because the form's speed entry is not a refused one.
        QVERIFY(!form.select_connection_kind(entry));
        QCOMPARE(form.shown.dialling, dialling);
        QCOMPARE(form.shown.channels, channels > 0);
        if (channels > 0) {
            QCOMPARE(form.values.channel_count, channels);
            QCOMPARE(form.values.channel_entry, 0);
            QVERIFY(form.values.channels_enabled);
        }
        QCOMPARE(form.shown.address, address_and_password);
        QCOMPARE(form.shown.password, address_and_password);
        QCOMPARE(form.shown.serial_port, serial_port);
        QCOMPARE(form.address_caption, caption);
    }

    // The LAN multiplexer is the one kind that hides the serial port. It shows 4 channels, the
    // address and the password, and switches the caption to "Adres IP".
    void lan_multiplexer_hides_the_serial_port() {
        ConnectionForm form;
        form.address_caption = QStringLiteral("Nr telefonu");
        form.select_connection_kind(entry::kLanMux);
        QVERIFY(!form.shown.dialling);
        QVERIFY(form.shown.channels);
        QCOMPARE(form.values.channel_count, 4);
        QVERIFY(form.shown.address && form.shown.password);
        QVERIFY(!form.shown.serial_port);
        QCOMPARE(form.address_caption, QStringLiteral("Adres IP"));
    }

    // The rule runs only when the entry changes.
    void selecting_the_same_connection_kind_runs_no_rule() {
        // A fresh form is already direct, so selecting direct changes nothing and the hidden
        // serial port stays hidden.
        ConnectionForm form;
        form.shown.serial_port = false;
        form.select_connection_kind(entry::kDirect);
        QVERIFY(!form.shown.serial_port);
    }

    // Speed entries are 1 for 19200, 2 for 28800, 3 for 38400, 4 for 57600 and 5 for 115200; -1 is
    // a typed speed. A modem with entry 2 to 5 warns and resets the entry to 0, whichever is
    // chosen first. 19200 b/s and a typed speed pass.
    void modem_speed_refused_data() {
        QTest::addColumn<bool>("modem_first");
        QTest::addColumn<int>("speed");
        QTest::addColumn<bool>("warned");
        QTest::addColumn<int>("speed_after");
        QTest::newRow("modem chosen at 38400") << false << 3 << true << 0;
        QTest::newRow("modem chosen at 28800") << false << 2 << true << 0;
        QTest::newRow("modem chosen at 19200") << false << 1 << false << 1;
        QTest::newRow("115200 chosen on a modem") << true << 5 << true << 0;
        QTest::newRow("57600 chosen on a modem") << true << 4 << true << 0;
        QTest::newRow("19200 chosen on a modem") << true << 1 << false << 1;
        QTest::newRow("typed speed on a modem") << true << -1 << false << -1;
    }
    void modem_speed_refused() {
        QFETCH(bool, modem_first);
        QFETCH(int, speed);
        QFETCH(bool, warned);
        QFETCH(int, speed_after);
        ConnectionForm form;
        bool warning = false;
        // Either order is covered. With the modem first, the warning comes from speed_changed.
        // With the speed first, it is accepted with no warning, and selecting the modem returns
        // the warning.
        if (modem_first) {
            QVERIFY(!form.select_connection_kind(entry::kModem));
            warning = form.speed_changed(speed);
        } else {
            QVERIFY(!form.speed_changed(speed));
            warning = form.select_connection_kind(entry::kModem);
        }
        QCOMPARE(warning, warned);
        QCOMPARE(form.values.speed_entry, speed_after);
    }

    // Without a modem, an 8-channel multiplexer keeps 115200 b/s (entry 5) and gives no warning.
    void fast_speeds_pass_without_a_modem() {
        ConnectionForm form;
        form.select_connection_kind(entry::kMux8);
        QVERIFY(!form.speed_changed(5));
        QCOMPARE(form.values.speed_entry, 5);
    }

    // The text is compared as UTF-8 bytes. The literal is split after a hex escape because a
    // following letter such as C is itself a hex digit and would be read into the escape. The
    // double space before "i" is part of the expected text.
    void warning_text_is_the_systems_own() {
        QCOMPARE(modem_speed_warning().toUtf8(),
                 QByteArray("PO\xc5\x81\xc4\x84"
                            "CZENIE MODEMOWE DLA SZYBK. 28800 b/s, 38400 b/s  "
                            "i 57600 b/s NIE JEST MO\xc5\xbbLIWE"));
    }
};

// The form is plain data, so no widgets and no QApplication are needed.
QTEST_GUILESS_MAIN(FormTest)
#include "form_test.moc"
