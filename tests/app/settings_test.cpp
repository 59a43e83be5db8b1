// SPDX-License-Identifier: MIT
// tavrinex.ini: loading into the form with its defaults, the TONE write-back, saving, and the
// file's mode.

#include "app/settings.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTest>

#include "app/app_test_support.h"

using namespace tx::app;
using tx::app::test::InTempFolder;
using tx::app::test::read_all;
using tx::app::test::write_all;

namespace {

// Keeps only the permission bits, so 0600 compares equal whatever the file type bits are. The
// result of stat is not checked; the zero-initialised buffer makes a missing file read as mode 0.
mode_t mode_of(const QString& path) {
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 0777;
}

// Writes the given keys under the [PARAMETERS] section and loads them into a fresh form, so each
// case sees the defaults for every key it leaves out.
ConnectionForm loaded(const QByteArray& ini_body) {
    write_all(settings_path(), "[PARAMETERS]\n" + ini_body);
    ConnectionForm form;
    load_settings(form, settings_path());
    return form;
}

}  // namespace

class SettingsTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    // With no file present, load_settings returns false. The modem case below shows the same call
    // returning true when a warning is due.
    void first_start_shows_the_defaults_and_writes_only_tone() {
        InTempFolder here;
        ConnectionForm form;
        QVERIFY(!load_settings(form, settings_path()));
        const FormValues& v = form.values;
        QCOMPARE(v.port, 1);
        QCOMPARE(v.speed_entry, 3);  // 38400 b/s
        QCOMPARE(v.connection_kind, entry::kDirect);
        QCOMPARE(v.channel_entry, 0);
        QCOMPARE(v.dialling, entry::kTone);
        QCOMPARE(v.address, QString());
        QCOMPARE(v.password, QStringLiteral("KWTRPZQA"));
        QCOMPARE(v.connection_type, entry::kRs232);
        QCOMPARE(v.protocol, entry::kMirlo);
        QCOMPARE(v.tcp_port, 1001);
        QCOMPARE(v.device_type, entry::kDefaultDevice);
        QCOMPARE(v.data_folder, QDir::homePath() + "/Tavrinex");  // shown, not created
        QVERIFY(!QFileInfo::exists(v.data_folder) || QFileInfo(v.data_folder).isDir());
        QCOMPARE(v.viewer_path, QString());
        QVERIFY(v.run_viewer);
        // Loading writes back only TONE, so the new file holds just that key, and it is created
        // with owner-only permissions.
        QCOMPARE(read_all(settings_path()), QByteArray("[PARAMETERS]\nTONE=1\n"));
        QCOMPARE(mode_of(settings_path()), mode_t(0600));
    }

    void stored_values_data() {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("expected");
        // SPEED maps to an entry index. 9600 is 0 and 115200 is 5, and with the other tests 19200
        // is 1, 38400 is 3 and 57600 is 4. A value not in that list shows the 38400 default.
        QTest::newRow("SPEED 12345 shows 38400") << QByteArray("SPEED=12345\n") << "speed" << 3;
        QTest::newRow("SPEED 115200") << QByteArray("SPEED=115200\n") << "speed" << 5;
        QTest::newRow("SPEED 9600") << QByteArray("SPEED=9600\n") << "speed" << 0;
        // A MUX value outside the known kinds shows the direct connection, entry 0.
        QTest::newRow("MUX 7 is direct") << QByteArray("MUX=7\n") << "kind" << 0;
        QTest::newRow("MUX 3") << QByteArray("MUX=3\n") << "kind" << 3;
        // T40 and V30 pick the device type only when one alone is set. Both set gives the default
        // device, and V30 counts any non-zero value as set.
        QTest::newRow("T40 and V30 both true") << QByteArray("T40=1\nV30=1\n") << "device" << 0;
        QTest::newRow("T40 alone") << QByteArray("T40=1\nV30=0\n") << "device" << 1;
        QTest::newRow("V30 alone, any non-zero") << QByteArray("V30=5\n") << "device" << 2;
        // CHANNEL is stored one-based: 6 shows entry 5 and 0 selects no entry (-1). Past the list
        // of the 4-channel multiplexer (MUX 1), the value clamps to its last entry, 3.
        QTest::newRow("CHANNEL past the last entry")
            << QByteArray("MUX=1\nCHANNEL=20\n") << "channel" << 3;
        QTest::newRow("CHANNEL 0 selects none")
            << QByteArray("MUX=2\nCHANNEL=0\n") << "channel" << -1;
        QTest::newRow("CHANNEL 6 of 8") << QByteArray("MUX=2\nCHANNEL=6\n") << "channel" << 5;
        // Out-of-range values differ by key: CONTYPE leaves nothing selected, while COM falls back
        // to 1 and PORTTCP to 1001.
        QTest::newRow("CONTYPE out of range selects none")
            << QByteArray("CONTYPE=9\n") << "contype" << -1;
        QTest::newRow("PROTTYPE 2") << QByteArray("PROTTYPE=2\n") << "protocol" << 2;
        QTest::newRow("COM garbage") << QByteArray("COM=x7\n") << "port" << 1;
        QTest::newRow("COM out of range") << QByteArray("COM=150\n") << "port" << 1;
        QTest::newRow("COM 12") << QByteArray("COM=12\n") << "port" << 12;
        QTest::newRow("PORTTCP out of range") << QByteArray("PORTTCP=70000\n") << "tcp" << 1001;
        QTest::newRow("PORTTCP 9100") << QByteArray("PORTTCP=9100\n") << "tcp" << 9100;
        // Garbage in TONE or RUN_LUSTRANA gives the defaults, tone dialling (entry 0) and a
        // running viewer. TONE=0 is pulse, entry 1.
        QTest::newRow("TONE garbage") << QByteArray("TONE=yes\n") << "dialling" << 0;
        QTest::newRow("TONE 0 is pulse") << QByteArray("TONE=0\n") << "dialling" << 1;
        QTest::newRow("RUN_LUSTRANA 0") << QByteArray("RUN_LUSTRANA=0\n") << "viewer" << 0;
        QTest::newRow("RUN_LUSTRANA garbage") << QByteArray("RUN_LUSTRANA=?\n") << "viewer" << 1;
    }
    // The chained conditional maps a field name to a FormValues member. Any name not listed, here
    // viewer, reads run_viewer as 0 or 1.
    void stored_values() {
        QFETCH(QByteArray, ini);
        QFETCH(QString, field);
        QFETCH(int, expected);
        InTempFolder here;
        const FormValues v = loaded(ini).values;
        const int actual = field == "speed"      ? v.speed_entry
                           : field == "kind"     ? v.connection_kind
                           : field == "device"   ? v.device_type
                           : field == "channel"  ? v.channel_entry
                           : field == "contype"  ? v.connection_type
                           : field == "protocol" ? v.protocol
                           : field == "port"     ? v.port
                           : field == "tcp"      ? v.tcp_port
                           : field == "dialling" ? v.dialling
                                                 : int(v.run_viewer);
        QCOMPARE(actual, expected);
    }

    void a_garbage_file_loads_the_defaults() {
        InTempFolder here;
        // The explicit length of 20 takes the bytes up to COM and drops the final newline, so the
        // file ends mid-line on a key with no value. None of this may disturb the defaults.
        write_all(settings_path(), QByteArray("\x01\xff garbage\n[[[\n=\nCOM\n", 20));
        ConnectionForm form;
        load_settings(form, settings_path());
        QCOMPARE(form.values.port, 1);
        QCOMPARE(form.values.password, QStringLiteral("KWTRPZQA"));
        QCOMPARE(form.values.speed_entry, 3);
    }

    // Reading the file after a plain load shows that the TONE write-back keeps COM=4 beside the
    // rewritten TONE=0.
    void tone_is_written_back_at_once() {
        InTempFolder here;
        loaded("TONE=0\nCOM=4\n");
        const StoredSettings s = read_settings(settings_path());
        QVERIFY(!s.tone);
        QCOMPARE(s.com, 4);
    }

    // MUX=4 is the modem kind. Stored at 57600, it makes the load lower the speed to entry 0,
    // return true and switch the address caption to the phone-number caption.
    void a_stored_modem_at_a_fast_speed_is_warned_about() {
        InTempFolder here;
        write_all(settings_path(), "[PARAMETERS]\nMUX=4\nSPEED=57600\n");
        ConnectionForm form;
        QVERIFY(load_settings(form, settings_path()));
        QCOMPARE(form.values.speed_entry, 0);
        QCOMPARE(form.address_caption, QStringLiteral("Nr telefonu"));
    }

    // At start the connection-type rule acts on the stored type whatever the device type.
    void the_stored_connection_type_applies_at_start() {
        // The device type stays the default, so the visibility of the four fields checked below
        // follows from the stored CONTYPE=2 alone.
        InTempFolder here;
        const ConnectionForm form = loaded("CONTYPE=2\n");
        QCOMPARE(form.values.device_type, entry::kDefaultDevice);
        QVERIFY(!form.shown.connection_type);
        QVERIFY(!form.shown.serial_port);
        QVERIFY(form.shown.address && form.shown.tcp_port);
    }

    // select_connection_kind is called instead of assigning the value so that the form's rules run
    // for the 8-channel multiplexer. The other values are then set to odd inputs to check how each
    // one is saved.
    void saving_writes_every_key() {
        InTempFolder here;
        ConnectionForm form;
        load_settings(form, settings_path());
        FormValues& v = form.values;
        v.port = 7;
        form.select_connection_kind(entry::kMux8);
        v.channel_entry = 5;
        v.dialling = entry::kPulse;
        v.address = QStringLiteral("  10.0.0.5 ");
        v.password = QStringLiteral("\tABCDEFGH  ");
        v.connection_type = entry::kUsb;
        v.protocol = 2;
        v.tcp_port = 9100;
        v.speed_entry = 1;
        v.data_folder = QStringLiteral(" /srv/kopie, sklep");
        v.viewer_path = QStringLiteral("/opt/podgląd/viewer");
        v.run_viewer = false;
        v.device_type = entry::kV30;
        v.device = QStringLiteral(" /dev/serial/by-id/usb-FTDI_FT232R a, b ");
        save_settings(form, settings_path());

        const StoredSettings s = read_settings(settings_path());
        // Channel entry 5 is stored as 6, kMux8 as MUX 2, speed entry 1 as 19200, pulse as TONE=0
        // and kUsb as CONTYPE 1. Address, password and device are trimmed, while the data folder
        // keeps its leading space and comma.
        QCOMPARE(s.com, 7);
        QCOMPARE(s.channel, 6);
        QCOMPARE(s.mux, 2);
        QCOMPARE(s.ip, QStringLiteral("10.0.0.5"));
        QCOMPARE(s.password, QStringLiteral("ABCDEFGH"));
        QVERIFY(!s.tone);
        QCOMPARE(s.contype, 1);
        QCOMPARE(s.prottype, 2);
        QCOMPARE(s.porttcp, 9100);
        QCOMPARE(s.speed, 19200);
        QCOMPARE(s.data, QStringLiteral(" /srv/kopie, sklep"));
        QCOMPARE(s.lustrana, QStringLiteral("/opt/podgląd/viewer"));
        QVERIFY(!s.run_lustrana);
        QVERIFY(!s.t40);
        QVERIFY(s.v30);
        QCOMPARE(s.device, QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R a, b"));
        ConnectionForm again;
        load_settings(again, settings_path());
        QCOMPARE(again.values.device, s.device);
        QCOMPARE(again.values.port, 7);
        // Booleans are written as 0 and 1 in the raw file.
        const QByteArray raw = read_all(settings_path());
        QVERIFY(raw.contains("T40=0\n"));
        QVERIFY(raw.contains("V30=1\n"));
        QVERIFY(raw.contains("TONE=0\n"));
    }

    // DEVICE is the one key beside the program's old ones: a device path, empty (or missing)
    // for none.
    void the_device_key() {
        // An empty key and a missing key both give an empty device.
        InTempFolder here;
        QCOMPARE(loaded("").values.device, QString());
        QCOMPARE(loaded("COM=3\nDEVICE=/dev/ttyUSB0\n").values.device,
                 QStringLiteral("/dev/ttyUSB0"));
        QCOMPARE(loaded("DEVICE=\n").values.device, QString());
    }

    // speed_changed with kNone stands for a speed typed by hand. Saving then keeps the stored
    // 57600 instead of writing a speed of its own, while other keys such as COM=1 are still
    // written.
    void a_typed_speed_leaves_the_stored_speed() {
        InTempFolder here;
        ConnectionForm form = loaded("SPEED=57600\n");
        form.speed_changed(entry::kNone);
        save_settings(form, settings_path());
        QCOMPARE(read_settings(settings_path()).speed, 57600);
        QVERIFY(read_all(settings_path()).contains("COM=1\n"));
    }

    // A new file gets owner-only permissions. After it is widened to 0644, neither saving nor
    // loading narrows it again.
    void the_file_is_private_and_an_existing_mode_is_kept() {
        InTempFolder here;
        ConnectionForm form;
        save_settings(form, settings_path());
        QCOMPARE(mode_of(settings_path()), mode_t(0600));

        QFile::setPermissions(settings_path(), QFile::ReadOwner | QFile::WriteOwner |
                                                   QFile::ReadGroup | QFile::ReadOther);
        save_settings(form, settings_path());
        load_settings(form, settings_path());
        QCOMPARE(mode_of(settings_path()), mode_t(0644));
    }
};

QTEST_GUILESS_MAIN(SettingsTest)
#include "settings_test.moc"
