// SPDX-License-Identifier: MIT
// The Driver's set-up files byte for byte, from the window's values.

#include "app/setup_files.h"

#include <sys/stat.h>

#include <QDir>
#include <QTest>

#include "app/app_test_support.h"
#include "app/work_files.h"
#include "tavrinex/tavrinex.h"

using namespace tx::app;
using tx::app::test::InTempFolder;
using tx::app::test::read_all;
using tx::app::test::write_all;

namespace {

// Plain values of the window's fields, with the defaults of an unchanged window; form_of turns
// them into a ConnectionForm.
struct Window {
    int device = entry::kDefaultDevice;
    int contype = entry::kRs232;
    int protocol = entry::kMirlo;
    int kind = entry::kDirect;
    int port = 1;
    int speed_entry = 0;
    int channel_entry = 0;
    int dialling = entry::kTone;
    QString address;
    QString password;
    int tcp_port = 1001;
};

// The kind and the device type go through the form's change handlers first so that their rules
// run. The raw values assigned afterwards overwrite anything those rules set, so the form ends up
// holding exactly the window's values.
ConnectionForm form_of(const Window& w) {
    ConnectionForm form;
    form.select_connection_kind(w.kind);
    form.device_type_changed(w.device);
    FormValues& v = form.values;
    v.connection_type = w.contype;
    v.protocol = w.protocol;
    v.port = w.port;
    v.speed_entry = w.speed_entry;
    v.channel_entry = w.channel_entry;
    v.dialling = w.dialling;
    v.address = w.address;
    v.password = w.password;
    v.tcp_port = w.tcp_port;
    return form;
}

}  // namespace

class SetupFilesTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    // The columns are the Window fields, then the timeout and the expected KONFIG.TXT line. In the
    // first row, port 3 gives COM3 and speed entry 1 gives 19200. The direct kind gives MUX0 and
    // channel 1, although entry 4 is chosen, and timeout 5 follows the first tab.
    void konfig_line_data() {
        QTest::addColumn<int>("device");
        QTest::addColumn<int>("contype");
        QTest::addColumn<int>("protocol");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("port");
        QTest::addColumn<int>("speed_entry");
        QTest::addColumn<int>("channel_entry");
        QTest::addColumn<int>("dialling");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("timeout");
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("backup, COM3, 19200, direct")
            << 0 << 0 << 0 << 0 << 3 << 1 << 4 << 0 << ""
            << "" << 5 << QByteArray("$1\tCOM3:19200:MUX0:1\t5\tMIRLO");
        // Device 2 with connection type 2 writes STX6 and adds a tail with the address and TCP
        // port 1001. An empty password still yields a fixed text in that tail.
        QTest::newRow("test, V30 over WiFi/LAN")
            << 2 << 2 << 0 << 0 << 1 << 0 << 0 << 0 << "10.0.0.5"
            << "" << 2
            << QByteArray(
                   "$1\tCOM1:9600:STX6:1\t2\tMIRLO\tAnyString:3001:10.0.0.5:1001:HDNVXLYE:10:3");
        // The T40 device replaces the window's speed with 115200 and, like the V30 rows, writes
        // STX0 instead of a MUX field.
        QTest::newRow("T40 runs at 115200 whatever the window shows")
            << 1 << 0 << 0 << 0 << 4 << 1 << 0 << 0 << ""
            << "" << 5 << QByteArray("$1\tCOM4:115200:STX0:1\t5\tMIRLO");
        // Only V30 over RS232 with protocol 0 gets the :E suffix; another protocol or USB leaves
        // it off.
        QTest::newRow("V30, RS232, MIRLO: even parity")
            << 2 << 0 << 0 << 0 << 2 << 0 << 0 << 0 << ""
            << "" << 5 << QByteArray("$1\tCOM2:9600:STX0:1:E\t5\tMIRLO");
        QTest::newRow("V30, RS232, MIRLOSTX")
            << 2 << 0 << 1 << 0 << 2 << 0 << 0 << 0 << ""
            << "" << 5 << QByteArray("$1\tCOM2:9600:STX0:1\t5\tMIRLO");
        QTest::newRow("V30, RS232, THERMAL")
            << 2 << 0 << 2 << 0 << 2 << 0 << 0 << 0 << ""
            << "" << 5 << QByteArray("$1\tCOM2:9600:STX0:1\t5\tMIRLO");
        QTest::newRow("V30, USB: no parity")
            << 2 << 1 << 0 << 0 << 2 << 0 << 0 << 0 << ""
            << "" << 5 << QByteArray("$1\tCOM2:9600:STX0:1\t5\tMIRLO");
        // Kind 4, the modem, writes MUX2 with the channel entry plus one, so entry 2 gives 3. The
        // tail starts with T for tone or P for pulse, then the number and then the password.
        QTest::newRow("modem, tone")
            << 0 << 0 << 0 << 4 << 1 << 1 << 2 << 0 << "123456"
            << "ABCDEFGH" << 5
            << QByteArray("$1\tCOM1:19200:MUX2:3\t5\tMIRLO\tT123456:ABCDEFGH:50:10:3");
        QTest::newRow("modem, pulse")
            << 0 << 0 << 0 << 4 << 1 << 1 << 2 << 1 << "123456"
            << "ABCDEFGH" << 5
            << QByteArray("$1\tCOM1:19200:MUX2:3\t5\tMIRLO\tP123456:ABCDEFGH:50:10:3");
        // The kind index is not the MUX number: kind 3 writes MUX5, kind 1 writes MUX1 and kind 2
        // writes MUX4. Each is followed by the one-based channel, so entry 1 gives 2 here.
        QTest::newRow("LAN multiplexer, channel 2")
            << 0 << 0 << 0 << 3 << 5 << 3 << 1 << 0 << "192.168.1.7"
            << "QWERTYUI" << 5
            << QByteArray(
                   "$1\tCOM5:38400:MUX5:2\t5\tMIRLO\tAnyString:3001:192.168.1.7:1001:"
                   "QWERTYUI:10:3");
        QTest::newRow("4-channel multiplexer")
            << 0 << 0 << 0 << 1 << 1 << 0 << 3 << 0 << ""
            << "" << 2 << QByteArray("$1\tCOM1:9600:MUX1:4\t2\tMIRLO");
        QTest::newRow("8-channel multiplexer")
            << 0 << 0 << 0 << 2 << 1 << 0 << 7 << 0 << ""
            << "" << 2 << QByteArray("$1\tCOM1:9600:MUX4:8\t2\tMIRLO");
        QTest::newRow("direct forces channel 1")
            << 0 << 0 << 0 << 0 << 1 << 0 << 6 << 0 << ""
            << "" << 2 << QByteArray("$1\tCOM1:9600:MUX0:1\t2\tMIRLO");
    }
    // The row's kind is applied only after form_of, so the form's rules ran for the default direct
    // kind. konfig_line gets the record, the number 1 that becomes $1, and the form's values.
    void konfig_line() {
        QFETCH(int, device);
        QFETCH(int, contype);
        QFETCH(int, protocol);
        QFETCH(int, kind);
        QFETCH(int, port);
        QFETCH(int, speed_entry);
        QFETCH(int, channel_entry);
        QFETCH(int, dialling);
        QFETCH(QString, address);
        QFETCH(QString, password);
        QFETCH(int, timeout);
        QFETCH(QByteArray, line);
        Window w;
        w.device = device;
        w.contype = contype;
        w.protocol = protocol;
        w.port = port;
        w.speed_entry = speed_entry;
        w.channel_entry = channel_entry;
        w.dialling = dialling;
        w.address = address;
        w.password = password;
        ConnectionForm form = form_of(w);
        form.values.connection_kind = kind;  // as the window left it, rules aside
        QCOMPARE(tx::app::konfig_line(connection_record(form, timeout), 1, form.values), line);
    }

    // The first call records speed entry 4 as 57600. With kNone, meaning a typed speed, the next
    // record reuses that last speed, so the order of the two calls matters.
    void a_typed_speed_keeps_the_last_speed() {
        ConnectionForm form;
        form.values.speed_entry = 4;
        connection_record(form, kBackupTimeout);
        form.values.speed_entry = entry::kNone;
        QCOMPARE(connection_record(form, kBackupTimeout).speed, 57600);
    }

    // A longer address or password is cut to its first 99 characters, so 150 and 120 characters
    // both become 99.
    void long_address_and_password_are_cut_to_99() {
        Window w;
        w.kind = entry::kLanMux;
        w.address = QString(150, u'a');
        w.password = QString(120, u'p');
        ConnectionForm form = form_of(w);
        const ConnectionRecord r = connection_record(form, kBackupTimeout);
        QCOMPARE(r.address, QString(99, u'a'));
        QCOMPARE(r.password, QString(99, u'p'));
    }

    // The number argument sets the first line, #1 or #7. The parity word is NONE only at 9600;
    // 115200 gives MARK.
    void in1_carries_none_only_at_9600() {
        ConnectionRecord r;
        r.speed = 9600;
        QCOMPARE(in1_text(r, 1), QByteArray("#1\r\n#\r\n#\r\n$NONE\t0"));
        r.speed = 115200;
        QCOMPARE(in1_text(r, 7), QByteArray("#7\r\n#\r\n#\r\n$MARK\t0"));
    }

    // Default window values apart from port 3 and speed entry 1, so KONFIG.TXT reads COM3 at 19200
    // and IN1 carries MARK.
    void written_files_and_an_empty_data_folder() {
        InTempFolder here;
        Window w;
        w.port = 3;
        w.speed_entry = 1;
        ConnectionForm form = form_of(w);
        write_setup_files(form, connection_record(form, kBackupTimeout), 1);
        QCOMPARE(read_all(here.file("KONFIG.TXT")), QByteArray("$1\tCOM3:19200:MUX0:1\t5\tMIRLO"));
        QCOMPARE(read_all(here.file("IN1")), QByteArray("#1\r\n#\r\n#\r\n$MARK\t0"));
        // The work folder is no place for backups: ~/Tavrinex, which the backup creates.
        QCOMPARE(form.values.data_folder, QDir::homePath() + "/Tavrinex");
        // IN holds the data folder after $ and ends with a tab and 0, like IN1.
        QCOMPARE(read_all(here.file("IN")),
                 "#1\r\n#\r\n#\r\n$" + QDir::homePath().toUtf8() + "/Tavrinex\t0");
    }

    // KONFIG.TXT holds the password of the line: private when new, and made private when an
    // older copy was not.
    void set_up_files_are_readable_by_their_owner_only() {
        // An older IN1 that group and others can read must still end up 0600. Each writer returns
        // an empty result on success, hence the negated checks.
        InTempFolder here;
        write_all(here.file("IN1"), "old");
        QFile::setPermissions(here.file("IN1"), QFile::ReadOwner | QFile::WriteOwner |
                                                    QFile::ReadGroup | QFile::ReadOther);
        ConnectionForm form;
        form.values.connection_kind = entry::kLanMux;
        form.values.password = QStringLiteral("QWERTYUI");
        QVERIFY(!write_setup_files(form, connection_record(form, kBackupTimeout), 1));
        QVERIFY(!write_server_file());
        QVERIFY(!write_modkonf());
        // All five files are checked for exactly 0600, including serwer.txt and MODKONF.TXT from
        // the two separate writers.
        for (const char* name : {"KONFIG.TXT", "IN1", "IN", "serwer.txt", "MODKONF.TXT"}) {
            struct stat st {};
            QVERIFY2(::stat(QFile::encodeName(here.file(name)).constData(), &st) == 0, name);
            QCOMPARE(st.st_mode & 0777, mode_t(0600));
        }
        QVERIFY(read_all(here.file("KONFIG.TXT")).contains(":QWERTYUI:"));
    }

    // A file that cannot be written (a folder in its place refuses even root) stops the writing
    // there and is named, so that no command runs on what an earlier one left.
    void a_file_that_cannot_be_written_is_named_data() {
        // Each row names the file replaced by a folder and the files that must exist afterwards.
        // The files are written in the order KONFIG.TXT, IN1, IN, and a lowercase in blocks IN, so
        // names are matched regardless of case.
        QTest::addColumn<QString>("blocked");
        QTest::addColumn<QStringList>("written");
        QTest::newRow("KONFIG.TXT") << "KONFIG.TXT" << QStringList{};
        QTest::newRow("IN1") << "IN1" << QStringList{"KONFIG.TXT"};
        QTest::newRow("in, in another case") << "in" << QStringList{"KONFIG.TXT", "IN1"};
    }
    void a_file_that_cannot_be_written_is_named() {
        QFETCH(QString, blocked);
        QFETCH(QStringList, written);
        InTempFolder here;
        // A folder in place of the file makes the write fail; QDir::Files below leaves that folder
        // out of the listing.
        QVERIFY(QDir(here.path()).mkdir(blocked));
        ConnectionForm form;
        form.values.data_folder = QStringLiteral("/srv/kopie");
        const auto failure = write_setup_files(form, connection_record(form, kBackupTimeout), 1);
        QVERIFY(failure);
        QCOMPARE(failure->path, here.file(blocked));
        QVERIFY(!failure->reason.isEmpty());
        // The message starts with the cannot-write text and the full path; the reason follows.
        const QString text = setup_failure_text(*failure);
        QVERIFY2(text.startsWith(QStringLiteral("Nie można zapisać pliku ") + here.file(blocked)),
                 qPrintable(text));
        QStringList files = QDir(here.path()).entryList(QDir::Files, QDir::Name);
        // Sorted to match the QDir::Name order of the listing.
        written.sort();
        QCOMPARE(files, written);
    }

    // A chosen device: KONFIG.TXT still names COMn, and COMn is that device for the command.
    void a_chosen_device_stands_for_com_n() {
        // KONFIG.TXT keeps COM3 whatever device is chosen. The record trims the device, and
        // writing the files sets TAVRINEX_COM3 to it.
        InTempFolder here;
        Window w;
        w.port = 3;
        ConnectionForm form = form_of(w);
        form.values.device = QStringLiteral(" /dev/serial/by-id/usb-FTDI port ");
        form.values.data_folder = here.path();
        const ConnectionRecord record = connection_record(form, kBackupTimeout);
        QCOMPARE(record.device, QStringLiteral("/dev/serial/by-id/usb-FTDI port"));
        QVERIFY(!write_setup_files(form, record, 1));
        QCOMPARE(read_all(here.file("KONFIG.TXT")), QByteArray("$1\tCOM3:9600:MUX0:1\t5\tMIRLO"));
        QCOMPARE(qgetenv("TAVRINEX_COM3"), QByteArray("/dev/serial/by-id/usb-FTDI port"));
        // Once the device is cleared, writing again removes the variable, since none was set
        // before the first write.
        form.values.device.clear();
        QVERIFY(!write_setup_files(form, connection_record(form, kBackupTimeout), 1));
        QVERIFY(!qEnvironmentVariableIsSet("TAVRINEX_COM3"));
    }

    // An existing lowercase in is rewritten in place, and no second file named IN appears beside
    // it.
    void work_files_that_exist_in_another_case_are_rewritten() {
        InTempFolder here;
        write_all(here.file("in"), "old");
        ConnectionForm form;
        form.values.data_folder = QStringLiteral("/srv/kopie");
        write_setup_files(form, connection_record(form, kBackupTimeout), 1);
        QCOMPARE(read_all(here.file("in")), QByteArray("#1\r\n#\r\n#\r\n$/srv/kopie\t0"));
        QVERIFY(!QFileInfo::exists(here.file("IN")));
    }

    // Two header comments and seventeen comment-and-command pairs make the 36 CRLF-terminated
    // lines.
    void modkonf_has_its_36_lines() {
        const QByteArray text = modkonf_text();
        QCOMPARE(text.count("\r\n"), 36);
        QCOMPARE(
            text,
            QByteArray(
                ";plik stworzony automatycznie przez program Tavrinex\r\n"
                ";plik konfiguracji dla modemu Prolink/ActionTec/GVC400\r\n"
                ";load factory default configuration\r\n$AT&F0\r\n"
                ";set country code = Poland\r\n$AT+GCI=8A\r\n"
                ";set no auto answer\r\n$ATS0=0\r\n"
                ";set escape character guard time\r\n$ATS12=0\r\n"
                ";set volume speaker level\r\n$ATL1\r\n"
                ";set automatic rate negotiation\r\n$ATN1\r\n"
                ";set speaker on until carrier detected\r\n$ATM1\r\n"
                ";result message all responses + dial tone + busy signal detection\r\n$ATX4\r\n"
                ";set V.42 data link\r\n$AT&Q5\r\n"
                ";force CTS on\r\n$AT&R1\r\n"
                ";set DSR always on\r\n$AT&S0\r\n"
                ";result codes enable\r\n$ATQ0\r\n"
                ";command echo enable\r\n$ATE1\r\n"
                ";set text responses\r\n$ATV1\r\n"
                ";enable RTS/CTS hardware flow control\r\n$AT&K3\r\n"
                ";DTR signal ignored\r\n$AT&D0\r\n"
                ";turn on Carrier Detect (CD) when remote carrier is present\r\n$AT&C1\r\n"));
    }

    // The registered message number must lie between 0xC000 and 0xFFFF. It appears in decimal in
    // serwer.txt, followed by :1234567; every other line is fixed.
    void server_file_names_the_registered_message() {
        InTempFolder here;
        write_server_file();
        const uint32_t message = TxRegisterMessage("JXZSJDNBEUTQ954g");
        QVERIFY(message >= 0xC000 && message <= 0xFFFF);
        QCOMPARE(read_all(here.file("serwer.txt")),
                 "$0dh:0ah\r\n$KONFIG.TXT\r\n$RAPORT.TXT\r\n$KOMENT.TXT\r\n$MODKONF.TXT\r\n"
                 "$ECRTBUF.TXT\r\n$" +
                     QByteArray::number(message) +
                     ":1234567\r\n$0\r\n$0\r\n$1\r\n$10\r\n$1\r\n$0\r\n$0\r\n");
    }

    // Nine files are created, eight of them work files, some named in lowercase; only tavrinex.ini
    // may remain.
    void closing_deletes_the_eight_work_files_in_any_case() {
        InTempFolder here;
        const char* names[] = {"ECRTBUF.TXT", "in",         "RAPORT.TXT",  "IN1",         "out",
                               "KONFIG.TXT",  "serwer.txt", "MODKONF.TXT", "tavrinex.ini"};
        for (const char* name : names)
            write_all(here.file(name), "x");
        delete_work_files();
        QCOMPARE(QDir(here.path()).entryList(QDir::Files), QStringList{"tavrinex.ini"});
        delete_work_files();  // nothing left to delete is no error
    }
};

// Runs every private slot as a test without a GUI application.
QTEST_GUILESS_MAIN(SetupFilesTest)
#include "setup_files_test.moc"
