// SPDX-License-Identifier: MIT
// The main window's actions end to end: the backup, the connection test and closing, against
// the device simulator through the Driver's C interface.

#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "app/instance_lock.h"
#include "app/progress_hook.h"
#include "app/window_support.h"

using namespace tx::app;
using namespace tx::app::test;

namespace {

using Line = SimulatedDevice::Line;

// A V30 device over WiFi/LAN: MirloSTX on a loopback TCP port.
QByteArray tcp_settings(const SimulatedDevice& device, const QString& data,
                        const QString& viewer = {}, bool run_viewer = true) {
    return "V30=1\nCONTYPE=2\nIP=127.0.0.1\nPORTTCP=" + QByteArray::number(device.port()) +
           "\nDATA=" + data.toUtf8() + "\nLUSTRANA=" + viewer.toUtf8() +
           "\nRUN_LUSTRANA=" + (run_viewer ? "1" : "0") + "\n";
}

// Looks the button up by object name. The tests dereference the result without checking it, so a
// renamed button makes them crash rather than fail cleanly.
QPushButton* button(TfParametryPolaczenia& w, const char* name) {
    return w.findChild<QPushButton*>(QLatin1String(name));
}

}  // namespace

class WindowTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    // Runs after every test. Tests point COM7 (and COM3) at device paths through these variables,
    // and leaving them set would carry one test's device into the next.
    void cleanup() {
        unsetenv("TAVRINEX_COM7");
        unsetenv("TAVRINEX_COM3");
    }

    // A successful backup over TCP shows one information box naming the new folder and writes that
    // text to the log. It also lists the folder, starts the viewer on it, and restores the window
    // to idle.
    void backup_success_refreshes_the_list_logs_and_starts_the_viewer() {
        InTempFolder here;
        SimulatedDevice device("stx-150", Line::tcp);
        RecordingViewer viewer;
        const QString data = here.file("kopie");
        WindowUnderTest w(here, tcp_settings(device, data, viewer.path()));
        MessageBridge bridge;
        // The hook is given the window's progress bar and is installed for the whole application
        // before the click, so the COUNTER reports posted during the run reach the bar.
        ProgressMessageHook hook(w.window().progress_bar());
        qApp->installEventFilter(&hook);
        // Counts only changes to a positive value, so resetting the bar to 0 does not count as a
        // step.
        int steps = 0;
        connect(w.window().progress_bar(), &QProgressBar::valueChanged, this,
                [&steps](int value) { steps += value > 0; });

        QTest::mouseClick(button(w.window(), "bBackup"), Qt::LeftButton);
        // The reports were posted during the run; a loaded machine may hand the last of them
        // to the window only after it.
        QTRY_VERIFY2_WITH_TIMEOUT(steps > 0, "no COUNTER report moved the bar", 10000);
        // Removed as soon as the bar has moved, before the hook is destroyed at the end of scope,
        // so no later event is filtered through it.
        qApp->removeEventFilter(&hook);

        QCOMPARE(w.window().backup_result(), 0);
        QCOMPARE(w.messages().size(), 1);
        QCOMPARE(w.messages()[0].caption, QStringLiteral("INFORMACJA"));
        const QString prefix = QStringLiteral(
            "Poprawnie wykonano kopię bezpieczeństwa - kopia została zapisana w folderze ");
        QVERIFY2(w.messages()[0].text.startsWith(prefix), qPrintable(w.messages()[0].text));
        // The backup folder is taken from the message itself. It must lie under DATA and must not
        // be empty.
        const QString backup = w.messages()[0].text.mid(prefix.size());
        QVERIFY(backup.startsWith(data + u'/'));
        QVERIFY(!QDir(backup).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
        // A log line is a tab, then "TAVRINEX:", then the message text, then CRLF.
        QVERIFY(w.log().endsWith(u'\t' + QStringLiteral("TAVRINEX:") + prefix + backup +
                                 QStringLiteral("\r\n")));
        QCOMPARE(w.list(), QStringList{backup});
        // The first recorded line is the script's pwd, so the viewer runs inside its own folder.
        // It gets exactly one argument, "-path=" followed by the backup folder.
        QCOMPARE(viewer.record(), (QStringList{viewer.folder(), "-path=" + backup}));
        // Starting the viewer in its own folder must not move the program's current folder.
        QCOMPARE(QDir::currentPath(), here.path());
        QVERIFY(!w.window().progress_bar()->isVisible());
        QVERIFY(button(w.window(), "bBackup")->isEnabled());
        QVERIFY(w.window().findChild<QPlainTextEdit*>("Memo1")->isHidden());
    }

    // With RUN_LUSTRANA=0 the backup still succeeds, but the list stays empty and no viewer is
    // started.
    void backup_without_the_viewer_leaves_the_list() {
        InTempFolder here;
        SimulatedDevice device("stx-150", Line::tcp);
        RecordingViewer viewer;
        WindowUnderTest w(here, tcp_settings(device, here.file("kopie"), viewer.path(), false));
        w.window().bBackupClick();
        QCOMPARE(w.window().backup_result(), 0);
        QVERIFY(w.list().isEmpty());
        // Gives a viewer that was wrongly started 200 ms to write its record before ran() is
        // checked.
        QTest::qWait(200);
        QVERIFY(!viewer.ran());
    }

    // The error's own text, and below it the device, the reason and the remedy; the log keeps both
    // on one line.
    void error_62_names_the_port() {
        InTempFolder here;
        // COM7 is mapped to a path that does not exist, so opening the port fails before any
        // device is involved.
        setenv("TAVRINEX_COM7", "/nonexistent/tty", 1);
        WindowUnderTest w(here, "COM=7\nDATA=" + here.path().toUtf8() + "\n");
        w.window().bBackupClick();
        const QString text =
            QStringLiteral("Błąd numer 62: nie można otworzyć portu szeregowego COM7");
        const QString hint = QStringLiteral(
            "Urządzenie /nonexistent/tty nie istnieje (No such file or directory): nie jest "
            "podłączone. Podłącz je i wybierz port z listy.");
        QCOMPARE(w.window().backup_result(), 62);
        QCOMPARE(w.messages().size(), 1);
        QCOMPARE(w.messages()[0].caption, QStringLiteral("INFORMACJA"));
        QCOMPARE(w.messages()[0].text, text + u'\n' + hint);
        QVERIFY(
            w.log().endsWith(u'\t' + QStringLiteral("TAVRINEX:") + text + u' ' + hint + "\r\n"));
        // After the failure the connection test button is usable again.
        QVERIFY(button(w.window(), "bTestPolaczenia")->isEnabled());
    }

    void extended_error_6802_reads_as_a_card_fault() {
        InTempFolder here;
        // A classic device served on a pty whose card state is "missing".
        SimulatedDevice device("classic-116", Line::pty, "missing");
        setenv("TAVRINEX_COM7", device.pty().c_str(), 1);
        WindowUnderTest w(here, "COM=7\nSPEED=9600\nDATA=" + here.path().toUtf8() + "\n");
        w.window().bBackupClick();
        // The backup result is 234, while the message shows the extended number 6802.
        QCOMPARE(w.window().backup_result(), 234);
        QCOMPARE(w.messages().value(0).text,
                 QStringLiteral("Błąd rozszerzony numer 6802: karta SD nie jest włożona, nie jest "
                                "zainicjowana, jest w trakcie weryfikacji lub zawiera niepoprawne "
                                "dane"));
    }

    // The passing case runs in an inner scope, so its device and window are gone before the
    // failing case reuses the same folder.
    void connection_test_ok_and_failing() {
        InTempFolder here;
        {
            SimulatedDevice device("stx-150", Line::tcp);
            WindowUnderTest w(here, tcp_settings(device, here.path()));
            QTest::mouseClick(button(w.window(), "bTestPolaczenia"), Qt::LeftButton);
            QCOMPARE(w.messages().size(), 1);
            QCOMPARE(w.messages()[0].caption, QStringLiteral("INFORMACJA"));
            QCOMPARE(w.messages()[0].text, QStringLiteral("TEST POŁĄCZENIA : OK"));
            // The box shows a space before the colon, but the log line has none.
            QVERIFY(w.log().endsWith(QStringLiteral("\tTEST POŁĄCZENIA: OK\r\n")));
        }
        setenv("TAVRINEX_COM7", "/nonexistent/tty", 1);
        // A serial device with V30=0 on a port that does not exist. This gives the warning caption
        // rather than the information one.
        WindowUnderTest w(here, "COM=7\nV30=0\n");
        w.window().bTestPolaczeniaClick();
        QCOMPARE(w.messages().size(), 1);
        QCOMPARE(w.messages()[0].caption, QStringLiteral("UWAGA"));
        const QString hint = QStringLiteral("Urządzenie /nonexistent/tty nie istnieje");
        QVERIFY(w.messages()[0].text.startsWith("BRAK POŁĄCZENIA Z URZĄDZENIEM\n" + hint));
        QVERIFY(w.log().contains(
            QStringLiteral("\tTEST POŁĄCZENIA: BRAK POŁĄCZENIA Z URZĄDZENIEM ") + hint));
        // KONFIG.TXT is written before the connection is tried, so it exists even when the test
        // fails.
        QVERIFY(QFileInfo::exists(here.file("KONFIG.TXT")));
    }

    // A modem link that does not come up stops the backup before it starts.
    void modem_that_does_not_connect_stops_the_backup() {
        InTempFolder here;
        CommandLog commands;
        setenv("TAVRINEX_COM7", "/nonexistent/tty", 1);
        // The modem settings also carry a number in IP and a password, written with the rest of
        // the modem set-up.
        WindowUnderTest w(here, "COM=7\nMUX=4\nSPEED=9600\nIP=123456\nPASSWORD=ABCDEFGH\n");
        w.window().bBackupClick();
        QCOMPARE(w.messages().size(), 1);
        QCOMPARE(w.messages()[0].caption, QStringLiteral("UWAGA"));
        const QString hint = QStringLiteral("Urządzenie /nonexistent/tty nie istnieje");
        QVERIFY(w.messages()[0].text.startsWith("BRAK POŁĄCZENIA Z URZĄDZENIEM\n" + hint));
        QVERIFY(w.log().contains(QStringLiteral("\tBRAK POŁĄCZENIA Z URZĄDZENIEM ") + hint));
        QVERIFY(w.window().backup_result() != 0);
        // The modem start command runs once and, once it fails, the backup command never starts.
        QCOMPARE(commands.starts("ModStart"), 1);
        QCOMPARE(commands.starts("X000034X"), 0);
        // MODKONF.TXT holds 36 CRLF-terminated lines.
        QCOMPARE(tx::app::test::read_all(here.file("MODKONF.TXT")).count("\r\n"), 36);
        QVERIFY(button(w.window(), "bBackup")->isEnabled());
        // The failed modem start leaves the window idle and the backup button enabled.
        QVERIFY(!w.window().busy());
    }

    // While the worker runs, the window keeps painting and refuses every other command.
    void nothing_else_starts_while_a_backup_runs() {
        InTempFolder here;
        SimulatedDevice device("stx-150", Line::tcp);
        device.add_fault("stall:*:*:50");  // every answer 50 ms late
        CommandLog commands;
        WindowUnderTest w(here, tcp_settings(device, here.file("kopie")));
        w.window().show();
        bool checked = false;
        // Fires 300 ms into the backup. bBackupClick returns only when the backup is done, so this
        // timer fires only if the window keeps processing events while the worker runs.
        QTimer::singleShot(300, this, [&] {
            QVERIFY(w.window().busy());
            QVERIFY(!button(w.window(), "bTestPolaczenia")->isEnabled());
            QVERIFY(!button(w.window(), "bBackup")->isEnabled());
            QVERIFY(!button(w.window(), "bZapisParametrow")->isEnabled());
            // The whole form: a setting changed now would not be the one the backup runs with.
            for (const char* name :
                 {"csPort", "cbUrzadzenie", "cbSpeed", "eIP", "eHaslo", "csPortTCP",
                  "cbTypUrzadzenia", "cbTypPolaczenia", "cbProtocol", "GrupaMux", "bKatalog",
                  "bLustrana", "cbViewer", "bWykryj", "lbKopieBezpieczenstwa"}) {
                // Every listed control must exist and be disabled. A missing name fails with that
                // name as the message.
                const auto* control = w.window().findChild<QWidget*>(QLatin1String(name));
                QVERIFY2(control && !control->isEnabled(), name);
            }
            QVERIFY(w.window().findChild<QPlainTextEdit*>("Memo1")->isVisible());
            QCOMPARE(w.window().findChild<QPlainTextEdit*>("Memo1")->toPlainText(),
                     QStringLiteral("Trwa odczyt karty SD"));
            // These clicks arrive during the run. The counts after the run prove they were
            // ignored: ONrKasy never starts and X000034X starts once.
            w.window().bTestPolaczeniaClick();
            w.window().bBackupClick();
            // Closing is refused while busy.
            QVERIFY(!w.window().close());
            checked = true;
        });
        w.window().bBackupClick();
        // Proves that the timer, and the checks inside it, ran before bBackupClick returned.
        QVERIFY(checked);
        QCOMPARE(w.window().backup_result(), 0);
        QCOMPARE(commands.starts("ONrKasy"), 0);
        QCOMPARE(commands.starts("X000034X"), 1);
        // When the backup ends, the form's controls are enabled again.
        for (const char* name : {"eIP", "cbTypUrzadzenia", "bKatalog", "cbViewer"})
            QVERIFY2(w.window().findChild<QWidget*>(QLatin1String(name))->isEnabled(), name);
        // Once the window is idle, close is accepted.
        QVERIFY(w.window().close());
    }

    // The connection test runs on the worker too: the window keeps painting (a timer fires)
    // with the commands off, and they come back with the answer.
    void the_connection_test_keeps_the_window_responsive() {
        InTempFolder here;
        SimulatedDevice device("stx-150", Line::tcp);
        device.add_fault("stall:*:*:300");  // every answer 300 ms late
        WindowUnderTest w(here, tcp_settings(device, here.path()));
        w.window().show();
        bool checked = false;
        // At 100 ms the first answer, delayed 300 ms, has not arrived yet, so the test is still
        // running.
        QTimer::singleShot(100, this, [&] {
            QVERIFY(w.window().busy());
            QVERIFY(!button(w.window(), "bBackup")->isEnabled());
            QVERIFY(!button(w.window(), "bTestPolaczenia")->isEnabled());
            checked = true;
        });
        w.window().bTestPolaczeniaClick();
        QVERIFY(checked);
        QCOMPARE(w.messages().value(0).text, QStringLiteral("TEST POŁĄCZENIA : OK"));
        QVERIFY(button(w.window(), "bBackup")->isEnabled());
        QVERIFY(!w.window().busy());
    }

    // The controls follow the rules: the modem refuses fast speeds, chosen or typed.
    void controls_follow_the_rules() {
        InTempFolder here;
        // Starts at 38400 b/s, a speed the modem does not accept.
        WindowUnderTest w(here, "SPEED=38400\n");
        auto* speed = w.window().findChild<QComboBox*>("cbSpeed");
        auto* kinds = w.window().findChild<QGroupBox*>("GrupaMux");
        QCOMPARE(speed->currentText(), QStringLiteral("38400 b/s"));
        // The fifth radio button of GrupaMux, in the order findChildren returns them.
        QRadioButton* modem = kinds->findChildren<QRadioButton*>().value(4);
        QCOMPARE(modem->text(), QStringLiteral("modem"));
        // Choosing the modem at 38400 raises one warning and drops the speed to 9600. It also
        // shows the dialling group and relabels Label6 as a phone number.
        modem->click();
        QCOMPARE(w.messages().size(), 1);
        QCOMPARE(w.messages()[0].caption, QStringLiteral("UWAGA"));
        QCOMPARE(speed->currentText(), QStringLiteral("9600 b/s"));
        QVERIFY(!w.window().findChild<QGroupBox*>("rgWybieranie")->isHidden());
        QCOMPARE(w.window().findChild<QLabel*>("Label6")->text(), QStringLiteral("Nr telefonu"));

        // Typing a fast speed is refused the same way: a second warning and back to 9600. Typing
        // 19200 is accepted silently as entry 1, and "1234" matches no entry, so the index is -1
        // while the text stays as typed.
        speed->setEditText(QStringLiteral("115200 b/s"));
        QCOMPARE(w.messages().size(), 2);
        QCOMPARE(speed->currentText(), QStringLiteral("9600 b/s"));
        speed->setEditText(QStringLiteral("19200 b/s"));
        QCOMPARE(w.messages().size(), 2);
        QCOMPARE(w.window().form().values.speed_entry, 1);
        speed->setEditText(QStringLiteral("1234"));
        QCOMPARE(w.window().form().values.speed_entry, -1);
        QCOMPARE(speed->currentText(), QStringLiteral("1234"));

        // The device type at index 1 hides the speed, the connection kinds and the dialling group,
        // and it unchecks the modem.
        w.window().findChild<QComboBox*>("cbTypUrzadzenia")->setCurrentIndex(1);  // T40
        QVERIFY(speed->isHidden());
        QVERIFY(kinds->isHidden());
        QVERIFY(w.window().findChild<QGroupBox*>("rgWybieranie")->isHidden());
        QCOMPARE(modem->isChecked(), false);
    }

    // A set-up file that cannot be written (a folder in its place) stops the action with a
    // message naming it: no command runs on the files of an earlier one.
    void a_set_up_file_that_cannot_be_written_stops_the_action_data() {
        // Each row puts a folder where one set-up file would go. The backup flag chooses between
        // running the backup and running the connection test.
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<QString>("blocked");
        QTest::addColumn<bool>("backup");
        QTest::newRow("backup, KONFIG.TXT") << QByteArray("COM=7\n") << "KONFIG.TXT" << true;
        QTest::newRow("backup, IN") << QByteArray("COM=7\n") << "IN" << true;
        QTest::newRow("backup, serwer.txt") << QByteArray("COM=7\n") << "serwer.txt" << true;
        QTest::newRow("backup, MODKONF.TXT")
            << QByteArray("COM=7\nMUX=4\nSPEED=9600\n") << "MODKONF.TXT" << true;
        QTest::newRow("test, IN1") << QByteArray("COM=7\n") << "IN1" << false;
        QTest::newRow("test, MODKONF.TXT")
            << QByteArray("COM=7\nMUX=4\nSPEED=9600\n") << "MODKONF.TXT" << false;
    }
    void a_set_up_file_that_cannot_be_written_stops_the_action() {
        QFETCH(QByteArray, settings);
        QFETCH(QString, blocked);
        QFETCH(bool, backup);
        InTempFolder here;
        CommandLog commands;
        setenv("TAVRINEX_COM7", "/nonexistent/tty", 1);
        // The folder is made before the window exists, so it is already blocking the file when the
        // action tries to write it.
        QVERIFY(QDir(here.path()).mkdir(blocked));
        WindowUnderTest w(here, settings + "DATA=" + here.path().toUtf8() + "\n");
        if (backup)
            w.window().bBackupClick();
        else
            w.window().bTestPolaczeniaClick();
        QCOMPARE(w.messages().size(), 1);
        QCOMPARE(w.messages()[0].caption, QStringLiteral("UWAGA"));
        // The message names the full path of the blocked file, followed by the reason in
        // parentheses.
        QVERIFY2(w.messages()[0].text.startsWith(QStringLiteral("Nie można zapisać pliku ") +
                                                 here.file(blocked) + " ("),
                 qPrintable(w.messages()[0].text));
        // The log line ends with the exact text of the box.
        QVERIFY(w.log().endsWith(w.messages()[0].text + "\r\n"));
        // No device command starts: ModStart, ONrKasy and X000034X each count 0.
        for (const char* command : {"ModStart", "ONrKasy", "X000034X"})
            QCOMPARE(commands.starts(command), 0);
        // A backup that stops here reports kNotStarted instead of an error number.
        if (backup) QCOMPARE(w.window().backup_result(), kNotStarted);
        QVERIFY(button(w.window(), "bBackup")->isEnabled());
        QVERIFY(!w.window().busy());
    }

    // V30 over WiFi/LAN, another device type and back: the address shows again, not the
    // serial port; and choosing the selected connection type again re-applies its rule.
    void the_connection_type_rule_follows_the_device_type_back() {
        InTempFolder here;
        // Starts as V30 over WiFi/LAN, which shows the address and hides the serial port.
        WindowUnderTest w(here, "V30=1\nCONTYPE=2\n");
        auto* device = w.window().findChild<QComboBox*>("cbTypUrzadzenia");
        auto* serial_port = w.window().findChild<QSpinBox*>("csPort");
        auto* address = w.window().findChild<QLineEdit*>("eIP");
        QVERIFY(serial_port->isHidden());
        QVERIFY(!address->isHidden());
        // After switching to index 0 and back to 2, the connection type is still 2 and the TCP
        // fields show again.
        device->setCurrentIndex(0);
        device->setCurrentIndex(2);
        QCOMPARE(w.window().findChild<QComboBox*>("cbTypPolaczenia")->currentIndex(), 2);
        QVERIFY(serial_port->isHidden());
        QVERIFY(!address->isHidden());
        QVERIFY(!w.window().findChild<QSpinBox*>("csPortTCP")->isHidden());
    }

    // The port field lists the devices present (a by-id name pointing at the simulator's pty
    // first), takes a typed path, and the backup runs on the chosen device with COM left at 3.
    void the_port_field_chooses_the_device() {
        InTempFolder here;
        SimulatedDevice device("classic-116", Line::pty);
        QTemporaryDir by_id;
        // A symbolic link to the simulator's pty, placed in a temporary folder that stands in for
        // the by-id folder.
        const QString link = by_id.filePath("usb-Mirlo_Vento_ABC12345678-if00");
        QVERIFY(QFile::link(QString::fromStdString(device.pty()), link));
        // The variable is set only while the window is created, since the port list is filled
        // then, and it is removed right after.
        setenv("TAVRINEX_SERIAL_BY_ID", QFile::encodeName(by_id.path()).constData(), 1);
        WindowUnderTest w(
            here, "COM=3\nSPEED=9600\nRUN_LUSTRANA=0\nDATA=" + here.file("kopie").toUtf8() + "\n");
        unsetenv("TAVRINEX_SERIAL_BY_ID");
        auto* field = w.window().findChild<QComboBox*>("cbUrzadzenie");
        QVERIFY(!field->isHidden());
        QCOMPARE(field->itemText(0), link);
        // Nothing is selected at first. The placeholder says that COM3 maps to /dev/ttyS2.
        QCOMPARE(field->currentText(), QString());
        QCOMPARE(field->lineEdit()->placeholderText(),
                 QStringLiteral("nie wybrano: COM3 = /dev/ttyS2"));

        field->setCurrentIndex(0);
        QCOMPARE(w.window().form().values.device, link);
        w.window().bBackupClick();
        QCOMPARE(w.window().backup_result(), 0);
        // The backup ran through the chosen link and made its folder under kopie.
        QVERIFY(QFileInfo(here.file("kopie/ABC12345678")).isDir());
        // KONFIG.TXT still starts with COM3: choosing a device path leaves the COM number
        // unchanged.
        QCOMPARE(read_all(here.file("KONFIG.TXT")).left(9), QByteArray("$1\tCOM3:9"));

        field->setEditText(QStringLiteral("/dev/ttyUSB7"));
        QCOMPARE(w.window().form().values.device, QStringLiteral("/dev/ttyUSB7"));
        w.window().bZapisParametrowClick();
        // A typed path is saved in tavrinex.ini under DEVICE.
        QVERIFY(read_all(here.file("tavrinex.ini")).contains("DEVICE=/dev/ttyUSB7\n"));
        // WiFi/LAN has no serial port.
        w.window().findChild<QComboBox*>("cbTypUrzadzenia")->setCurrentIndex(2);
        w.window().findChild<QComboBox*>("cbTypPolaczenia")->setCurrentIndex(2);
        QVERIFY(field->isHidden());
    }

    // Qt's own buttons speak Polish beside the program's texts.
    void qt_dialogs_say_tak_and_nie() {
        // Installs the Polish texts for Qt's own buttons. The '&' accelerator markers are removed
        // before the texts are compared.
        QVERIFY(install_polish_qt_texts());
        QMessageBox box(QMessageBox::NoIcon, QStringLiteral("PYTANIE"), QStringLiteral("?"),
                        QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(box.button(QMessageBox::Yes)->text().remove(u'&'), QStringLiteral("Tak"));
        QCOMPARE(box.button(QMessageBox::No)->text().remove(u'&'), QStringLiteral("Nie"));
    }

    // On 1366x768 with a panel of 40 and a title bar of 27 the window shrinks and its page
    // scrolls; at its normal size every control is where it always was.
    void the_window_fits_a_small_screen() {
        InTempFolder here;
        WindowUnderTest w(here, "");
        TfParametryPolaczenia& window = w.window();
        QVERIFY(window.minimumHeight() <= 480);
        // The area 1366x728 is 768 minus the 40 of the panel. Taking off the title bar of 27 gives
        // the height 728 - 27 = 701, and the width becomes 582.
        window.fit_into(QRect(0, 0, 1366, 728), 27);
        QCOMPARE(window.size(), QSize(582, 701));
        QVERIFY(window.y() >= 27);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* scroll = window.findChild<QScrollArea*>("scroll");
        // At 701 the page no longer fits, so the vertical scroll bar appears.
        QVERIFY(scroll->verticalScrollBar()->isVisible());
        QPushButton* backup = button(window, "bBackup");
        // After scrolling, the bottom-right corner of the backup button must lie inside the
        // viewport.
        scroll->ensureWidgetVisible(backup);
        QVERIFY(scroll->viewport()->rect().contains(
            backup->mapTo(scroll->viewport(), backup->rect().bottomRight())));

        window.resize(582, 864);
        QCOMPARE(window.size(), QSize(582, 864));
        // QTRY waits, because the layout settles only after pending events are processed.
        QTRY_VERIFY(!scroll->verticalScrollBar()->isVisible());
        QVERIFY(!scroll->horizontalScrollBar()->isVisible());
        // At 582x864 neither scroll bar shows, and the controls sit at their fixed places, for
        // example the backup button at (430, 640).
        QCOMPARE(backup->mapTo(&window, QPoint(0, 0)), QPoint(430, 640));
        QCOMPARE(window.findChild<QComboBox*>("cbUrzadzenie")->mapTo(&window, QPoint(0, 0)),
                 QPoint(20, 192));
    }

    // Closing removes the work files but keeps tavrinex.ini and tavrinex.log.
    void closing_deletes_the_work_files() {
        InTempFolder here;
        CommandLog commands;
        setenv("TAVRINEX_COM7", "/nonexistent/tty", 1);
        {
            // A modem set-up on a missing port, so the connection test writes KONFIG.TXT and
            // MODKONF.TXT.
            WindowUnderTest w(here, "COM=7\nMUX=4\nSPEED=9600\n");
            w.window().bTestPolaczeniaClick();
            QVERIFY(QFileInfo::exists(here.file("KONFIG.TXT")));
            // close() is accepted while idle. Leaving the scope then destroys the window.
            QVERIFY(w.window().close());
        }
        QCOMPARE(commands.starts("ModStop"), 1);  // the modem hung up first
        for (const char* name : {"IN", "IN1", "KONFIG.TXT", "MODKONF.TXT", "RAPORT.TXT"})
            QVERIFY2(!QFileInfo::exists(here.file(name)), name);
        // The settings file and the log survive the close.
        QVERIFY(QFileInfo::exists(here.file("tavrinex.ini")));
        QVERIFY(QFileInfo::exists(here.file("tavrinex.log")));
    }
};

// Creates the application object and runs every private slot of WindowTest, with its _data rows.
QTEST_MAIN(WindowTest)
#include "window_test.moc"
