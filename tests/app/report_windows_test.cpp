// SPDX-License-Identifier: MIT
// The periodic report windows: Enter in a port field against the device simulator through the
// range dialog to a report shown, the question when the device does not answer, the range
// dialog's controls, the viewer's commands, and the endings with the files they delete.

#include "app/report_windows.h"

#include <QAction>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFocusEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTest>

#include "app/cd_burn_support.h"
#include "app/window_support.h"
#include "app/work_folder.h"

using namespace tx::app;
using namespace tx::app::test;

namespace {

using Line = SimulatedDevice::Line;

// "RAPORT DOBOWY Zażółć gęślą jaźń" as the device's maker writes it.
const QByteArray kCp1250Report = "RAPORT DOBOWY Za\xbf\xf3\xb3\xe6 g\xea\x9cl\xb9 ja\x9f\xf1\n";
// The text kCp1250Report must decode to, in both the report path and the viewer test.
const QString kReportText = QStringLiteral("RAPORT DOBOWY Zażółć gęślą jaźń\n");

// Finds a control by its object name. qFatal stops the run at once, so a renamed control fails
// with its name instead of a null pointer.
template <typename W>
W* child(QWidget& parent, const char* name) {
    W* w = parent.findChild<W*>(QLatin1String(name));
    if (!w) qFatal("no control %s", name);
    return w;
}

// The viewer's commands are QAction children found by object name, like the controls.
QAction* command(TfMain& viewer, const char* name) {
    return child<QAction>(viewer, name);
}

// Caption and text of a question or message taken by the hooks below, instead of a box on screen.
struct Question {
    QString caption, text;
};

// The three windows as the program creates them, their dialogs answered by the test.
class ReportPath {
  public:
    // main_ is declared before windows_, so it is built first and its window exists when windows_
    // is given it. The second argument counts each time the program would end.
    ReportPath(const InTempFolder& folder, const QByteArray& ini_lines)
        : main_(folder, ini_lines), windows_(main_.window(), [this] { ++exits; }) {
        // Questions from the main window are recorded and answered with answer, so no modal box
        // blocks the test.
        main_.window().set_question_sink([this](QWidget*, const QString& c, const QString& t) {
            questions.append({c, t});
            return answer;
        });
        ViewerDialogs d;
        // Records the name the viewer suggests and returns save_to as the chosen path.
        d.save_path = [this](QWidget*, const QString& suggested) {
            suggested_names.append(suggested);
            return save_to;
        };
        d.open_path = [this](QWidget*) { return open_from; };
        // With font left empty, viewer_commands shows that the viewer keeps its current font.
        d.choose_font = [this](QWidget*, const QFont&) { return font; };
        d.ask = [this](QWidget*, const QString& c, const QString& t) {
            questions.append({c, t});
            return answer;
        };
        // messages and icons are appended together, so messages[i] and icons[i] belong to the same
        // box.
        d.message = [this](QWidget*, QMessageBox::Icon icon, const QString& c, const QString& t) {
            messages.append({c, t});
            icons.append(icon);
        };
        windows_.viewer().set_dialogs(d);
    }

    TfParametryPolaczenia& main() { return main_.window(); }
    TfMain& viewer() { return windows_.viewer(); }
    TfZakresRaportow& range() { return windows_.range_dialog(); }

    // By default every question is answered yes.
    bool answer = true;
    QString save_to, open_from;
    std::optional<QFont> font;
    QList<Question> questions;
    QList<Question> messages;
    QList<QMessageBox::Icon> icons;
    QStringList suggested_names;
    // How many times the program asked to end.
    int exits = 0;

  private:
    WindowUnderTest main_;
    ReportWindows windows_;
};

// Only plain files of the current folder, sorted case-sensitively by name.
QStringList files_here() {
    return QDir::current().entryList(QDir::Files, QDir::Name);
}

}  // namespace

class ReportWindowsTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    // Qt's test mode for standard paths keeps the program's locations apart from the user's own.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    // Runs after every test, so a port path set by one test is never seen by the next.
    void cleanup() { unsetenv("TAVRINEX_COM7"); }

    void enter_in_the_port_field_leads_to_the_report_data() {
        // Qt takes these rows for the test of the same name without "_data".
        QTest::addColumn<QString>("profile");
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<QString>("unique");
        QTest::addColumn<int>("number");
        QTest::addColumn<bool>("settlements");
        // Status bit 3 (0x04 of command 91) set: the third status line ends in '1'. The
        // identification puts a blank after the third character of this type's unique number.
        QTest::newRow("classic, settlements")
            << "classic-116" << QByteArray() << "ABC 12345678" << 1 << true;
        // Device number 12: the later queries are verified against the number the first read.
        QTest::newRow("MirloSTX, status line ending in 0")
            << "stx-150" << QByteArray("V30=1\nCONTYPE=0\nPROTTYPE=1\n") << "EFG99887766" << 12
            << false;
    }
    void enter_in_the_port_field_leads_to_the_report() {
        QFETCH(QString, profile);
        QFETCH(QByteArray, settings);
        QFETCH(QString, unique);
        QFETCH(int, number);
        QFETCH(bool, settlements);
        InTempFolder here;
        // The simulated device sits on a pseudo terminal, and the change to its profile sets the
        // status bit the first row's comment speaks of.
        SimulatedDevice device(profile.toLatin1().constData(), Line::pty, nullptr,
                               [](tx::sim::Profile& p) { p.status[0] |= 0x04; });
        // COM=7 in the settings below makes the program look up TAVRINEX_COM7, which now names the
        // simulator's terminal.
        setenv("TAVRINEX_COM7", device.pty().c_str(), 1);
        ReportPath path(here, "COM=7\n" + settings);
        path.main().show();

        // Return in the port field starts the queries that lead to the range dialog.
        QTest::keyClick(child<QSpinBox>(path.main(), "csPort"), Qt::Key_Return);

        // On failure the message shows the first question's text. value(0) gives an empty Question
        // when there is none.
        QVERIFY2(path.questions.isEmpty(), qPrintable(path.questions.value(0).text));
        QVERIFY(path.range().isVisible());
        QVERIFY(!path.main().isVisible());
        QCOMPARE(path.main().report_device().unique_number, unique);
        QCOMPARE(path.main().report_device().device_number, number);
        for (const char* name : {"rbRozlDat", "rbRozlNr", "rbRozlCalosci"})
            QCOMPARE(child<QRadioButton>(path.range(), name)->isEnabled(), settlements);
        // The settlement number end follows the same status as the settlement kinds.
        QCOMPARE(child<QSpinBox>(path.range(), "csRDo")->isEnabled(), settlements);
        // The record the path stored carries a timeout of 5.
        QCOMPARE(path.main().record().timeout, 5);

        // The monthly report of the month before the day the dialog was created.
        const QDate month = child<QDateEdit>(path.range(), "dtOd")->date().addMonths(-1);
        // The monthly kind names its file after the unique number, _SZCZ and the year and month,
        // for example ABC 12345678_SZCZ201603.txt.
        const QString file =
            unique + QStringLiteral("_SZCZ") + month.toString(u"yyyyMM") + QStringLiteral(".txt");
        QCOMPARE(path.range().range().file_name(unique), file);
        // The report file is written before "Dalej", so the viewer finds it when it opens.
        write_all(here.file(file), kCp1250Report);
        QTest::mouseClick(child<QPushButton>(path.range(), "dDalej"), Qt::LeftButton);

        QVERIFY(!path.range().isVisible());
        QVERIFY(path.viewer().isVisible());
        // The viewer's status shows the range dialog's title for the chosen kind.
        QCOMPARE(path.viewer().status_text(), QStringLiteral("RAPORT SZCZEGÓŁOWY MIESIĘCZNY (") +
                                                  month.toString(u"MM.yyyy") +
                                                  QStringLiteral("r.)"));
        QVERIFY(path.viewer().report_shown());
        QCOMPARE(path.viewer().report_text(), kReportText);
        // The set-up files name the device the path found.
        QCOMPARE(read_all(here.file("IN")), in_text(path.main().form().values.data_folder, number));
        // The print, CD and disk commands become enabled once a report is shown; viewer_commands
        // finds them disabled before.
        for (const char* name : {"Wydruk2", "Zapis1", "ZapisnadyskCD1"})
            QVERIFY(command(path.viewer(), name)->isEnabled());
    }

    void no_device_asks_whether_to_go_on_without_it_data() {
        QTest::addColumn<bool>("yes");
        QTest::newRow("yes: the viewer") << true;
        QTest::newRow("no: the end") << false;
    }
    void no_device_asks_whether_to_go_on_without_it() {
        QFETCH(bool, yes);
        InTempFolder here;
        // The port resolves to a path that does not exist, so opening it fails with error 62.
        setenv("TAVRINEX_COM7", QFile::encodeName(here.file("no-such-tty")).constData(), 1);
        ReportPath path(here, "COM=7\n");
        path.answer = yes;
        path.main().show();

        // Enter on the keypad works like Return in the port field.
        QTest::keyClick(child<QSpinBox>(path.main(), "csPort"), Qt::Key_Enter);

        QCOMPARE(path.questions.size(), 1);
        QCOMPARE(path.questions[0].caption, QStringLiteral("UWAGA"));
        // The system's reason for the failure sits between the error line and the question.
        QCOMPARE(path.questions[0].text,
                 "BŁĄD NUMER 62: NIE MOŻNA OTWORZYĆ PORTU SZEREGOWEGO\nUrządzenie " +
                     here.file("no-such-tty") +
                     " nie istnieje (No such file or directory): nie jest podłączone. Podłącz je "
                     "i wybierz port z listy.\nCZY URUCHOMIĆ PROGRAM BEZ PODŁĄCZENIA DO KASY?");
        QVERIFY(!path.range().isVisible());
        QCOMPARE(path.viewer().isVisible(), yes);
        // "No" ends the program once. "Yes" opens the viewer without a report.
        QCOMPARE(path.exits, yes ? 0 : 1);
        QVERIFY(!path.viewer().report_shown());
    }

    void range_dialog_rules() {
        // Created on 2016-01-15, the dialog offers December 2015, the month before across the
        // year, and all four dates show that day.
        TfZakresRaportow dialog(QDate(2016, 1, 15));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("ZAKRES RAPORTOW OKRESOWYCH"));
        QCOMPARE(child<QComboBox>(dialog, "cbMiesiac")->currentText(), QStringLiteral("Grudzien"));
        QCOMPARE(child<QSpinBox>(dialog, "csRok")->value(), 2015);
        for (const char* name : {"dtOd", "dtDo", "dtROd", "dtRDo"})
            QCOMPARE(child<QDateEdit>(dialog, name)->date(), QDate(2016, 1, 15));
        QVERIFY(child<QRadioButton>(dialog, "rbMiesieczny")->isChecked());
        QVERIFY(child<QPushButton>(dialog, "dDalej")->isDefault());

        // A changed date chooses its kind and carries the end along.
        child<QDateEdit>(dialog, "dtOd")->setDate(QDate(2016, 2, 3));
        // Moving the start date to 2016-02-03 pulls the end up to it and chooses the kind by
        // dates.
        QCOMPARE(child<QDateEdit>(dialog, "dtDo")->date(), QDate(2016, 2, 3));
        QVERIFY(child<QRadioButton>(dialog, "rbWedlugDat")->isChecked());
        child<QDateEdit>(dialog, "dtROd")->setDate(QDate(2016, 3, 1));
        QCOMPARE(child<QDateEdit>(dialog, "dtRDo")->date(), QDate(2016, 3, 1));
        QVERIFY(child<QRadioButton>(dialog, "rbRozlDat")->isChecked());

        // A key released in csROd raises csRDo.
        auto* csROd = child<QSpinBox>(dialog, "csROd");
        // The raise and the choice of kind happen on the key release, so the test sends one after
        // setting the value.
        csROd->setValue(30);
        QTest::keyRelease(csROd, Qt::Key_0);
        QCOMPARE(child<QSpinBox>(dialog, "csRDo")->value(), 30);
        QVERIFY(child<QRadioButton>(dialog, "rbRozlNr")->isChecked());

        // Entering csDo raises it to csOd; Enter there runs "Dalej".
        child<QSpinBox>(dialog, "csOd")->setValue(12);
        auto* csDo = child<QSpinBox>(dialog, "csDo");
        QFocusEvent focus(QEvent::FocusIn);
        // The focus event is sent straight to the field, so the test does not depend on the window
        // being active.
        QApplication::sendEvent(csDo, &focus);
        QCOMPARE(csDo->value(), 12);
        QVERIFY(child<QRadioButton>(dialog, "rbWgNumerow")->isChecked());
        // The unique number given here becomes the start of the file name. true leaves the
        // settlement controls enabled.
        dialog.set_device(QStringLiteral("ABC12345678"), true);
        QSignalSpy chosen(&dialog, &TfZakresRaportow::reportChosen);
        // csDo was raised to 12, so Return gives the range from 12 to 12, and reportChosen carries
        // its title and file name.
        QTest::keyClick(csDo, Qt::Key_Return);
        QCOMPARE(chosen.size(), 1);
        QCOMPARE(chosen[0][0].toString(),
                 QStringLiteral("RAPORT SZCZEGÓŁOWY WEDŁUG NUMERÓW OD RAPORTU 12 DO RAPORTU 12"));
        QCOMPARE(chosen[0][1].toString(), QStringLiteral("ABC12345678_SZCZ12-12.txt"));

        // Settlements off: their controls disabled and their kind left.
        child<QRadioButton>(dialog, "rbRozlCalosci")->click();
        // A settlement kind is chosen first, so the check below shows that turning settlements off
        // moves the choice back to the monthly kind.
        dialog.set_device(QStringLiteral("ABC12345678"), false);
        for (const char* name : {"rbRozlDat", "rbRozlNr", "rbRozlCalosci"})
            QVERIFY(!child<QRadioButton>(dialog, name)->isEnabled());
        for (const char* name : {"dtROd", "dtRDo"})
            QVERIFY(!child<QDateEdit>(dialog, name)->isEnabled());
        QVERIFY(child<QRadioButton>(dialog, "rbMiesieczny")->isChecked());

        // "Wstecz" sends backRequested and hides the dialog.
        QSignalSpy back(&dialog, &TfZakresRaportow::backRequested);
        dialog.show();
        QTest::mouseClick(child<QPushButton>(dialog, "bWstecz"), Qt::LeftButton);
        QCOMPARE(back.size(), 1);
        QVERIFY(!dialog.isVisible());
    }

    void endings_delete_report_files_but_konfig_data() {
        // Four ways to end: "Zakoncz", closing the range dialog, and closing the viewer answered
        // yes or no.
        QTest::addColumn<QString>("how");
        QTest::newRow("Zakoncz") << "Zakoncz";
        QTest::newRow("closing the dialog") << "close dialog";
        QTest::newRow("viewer, Yes") << "viewer yes";
        QTest::newRow("viewer, No") << "viewer no";
    }
    void endings_delete_report_files_but_konfig() {
        QFETCH(QString, how);
        InTempFolder here;
        ReportPath path(here, "COM=7\n");
        // Of these nine files, IN1, KONFIG.TXT, OUT and tavrinex.ini must survive an ending.
        for (const char* name : {"KONFIG.TXT", "ABC_SZCZ_BIEZ.txt", "ECRTBUF.TXT", "RAPORT.TXT",
                                 "OUT.TXT", "IN", "IN1", "OUT", "tavrinex.ini"})
            write_all(here.file(name), "x");
        // Only the last row answers the viewer's question with no.
        path.answer = how != QStringLiteral("viewer no");

        if (how == QStringLiteral("Zakoncz")) {
            path.range().show();
            QTest::mouseClick(child<QPushButton>(path.range(), "bZakoncz"), Qt::LeftButton);
        } else if (how == QStringLiteral("close dialog")) {
            path.range().show();
            QVERIFY(path.range().close());
        } else {
            path.viewer().show();
            // The viewer's close follows the answer, so a "no" keeps the window open.
            QCOMPARE(path.viewer().close(), path.answer);
            QCOMPARE(path.questions.size(), 1);
            QCOMPARE(path.questions[0].caption, QStringLiteral("PYTANIE"));
            QCOMPARE(path.questions[0].text, QStringLiteral("CZY ZAKOŃCZYĆ PROGRAM?"));
        }

        if (how == QStringLiteral("viewer no")) {
            QCOMPARE(path.exits, 0);
            QVERIFY(path.viewer().isVisible());
            // A refused ending deletes nothing: all nine files stay.
            QCOMPARE(files_here().size(), 9);
        } else {
            QCOMPARE(path.exits, 1);
            QCOMPARE(files_here(), (QStringList{"IN1", "KONFIG.TXT", "OUT", "tavrinex.ini"}));
        }
    }

    // Started in a folder of the user's, the program enters its work folder first: the ending
    // deletes report files there and nothing where it was started.
    void endings_touch_only_the_work_folder() {
        InTempFolder start;
        write_all(start.file("notes.txt"), "mine");
        write_all(start.file("Faktury-2026.TXT"), "mine too");
        // This read-only .TXT file in the start folder would be gone if the deletion ran there.
        QFile::setPermissions(start.file("Faktury-2026.TXT"), QFile::ReadOwner);
        QTemporaryDir home;
        // TAVRINEX_HOME is set only while work_folder_path reads it, so it cannot reach other
        // tests.
        setenv("TAVRINEX_HOME", QFile::encodeName(home.filePath("work")).constData(), 1);
        const QString folder = work_folder_path();
        unsetenv("TAVRINEX_HOME");
        QCOMPARE(folder, home.filePath("work"));
        // The test expects an empty string from enter_work_folder, and the work folder becomes the
        // current one.
        QCOMPARE(enter_work_folder(folder), QString());
        QCOMPARE(QDir::currentPath(), folder);
        // A report file in the work folder, which the ending must delete.
        write_all(QStringLiteral("RAPORT.TXT"), "x");
        {
            // The windows get the start folder, yet the deletion follows the current folder. The
            // block ends the windows before the folders are checked.
            ReportPath path(start, "COM=7\n");
            path.range().show();
            QTest::mouseClick(child<QPushButton>(path.range(), "bZakoncz"), Qt::LeftButton);
            QCOMPARE(path.exits, 1);
        }
        QVERIFY(!QFileInfo::exists(home.filePath("work/RAPORT.TXT")));
        QCOMPARE(QDir(start.path()).entryList(QDir::Files, QDir::Name),
                 (QStringList{"Faktury-2026.TXT", "notes.txt"}));
        QCOMPARE(read_all(start.file("notes.txt")), QByteArray("mine"));
    }

    void viewer_commands() {
        InTempFolder here;
        ReportPath path(here, "COM=7\n");
        TfMain& viewer = path.viewer();
        // Before any report is shown, printing, saving and burning are disabled.
        for (const char* name : {"Wydruk2", "Zapis1", "ZapisnadyskCD1"})
            QVERIFY(!command(viewer, name)->isEnabled());
        viewer.show();

        // A report that is not there leaves the area hidden without a word.
        viewer.show_report(QStringLiteral("RAPORT SKRÓCONY ZA MIESIĄC BIEŻĄCY"),
                           QStringLiteral("ABC_SKR_BIEZ.txt"));
        // Even with the report missing, the title still goes to the status, and no message is
        // shown.
        QVERIFY(!viewer.report_shown());
        QCOMPARE(viewer.status_text(), QStringLiteral("RAPORT SKRÓCONY ZA MIESIĄC BIEŻĄCY"));
        QVERIFY(path.messages.isEmpty());
        QVERIFY(!child<QLabel>(viewer, "stOdczyt")->isVisible());

        write_all(here.file("ABC_SKR_BIEZ.txt"), kCp1250Report);
        viewer.show_report(QStringLiteral("RAPORT SKRÓCONY ZA MIESIĄC BIEŻĄCY"),
                           QStringLiteral("ABC_SKR_BIEZ.txt"));
        QVERIFY(viewer.report_shown());
        QCOMPARE(viewer.report_text(), kReportText);
        auto* area = child<QPlainTextEdit>(viewer, "reRaportOkresowy");
        QVERIFY(area->isReadOnly());
        // Reports are shown read-only in a fixed-pitch font.
        QVERIFY(QFontInfo(area->font()).fixedPitch());

        // "Zapis na dysk": the copy, and the message when it cannot be written.
        path.save_to = here.file("kopia.TXT");
        // The name offered to the save dialog is the report's own file name.
        command(viewer, "ZapisnadyskCD1")->trigger();
        QCOMPARE(path.suggested_names, QStringList{"ABC_SKR_BIEZ.txt"});
        // The copy holds the file's original bytes, not the decoded text.
        QCOMPARE(read_all(here.file("kopia.TXT")), kCp1250Report);
        path.save_to = here.file("missing/kopia.TXT");
        command(viewer, "ZapisnadyskCD1")->trigger();
        // A save into a missing folder gives exactly one message.
        QCOMPARE(path.messages.size(), 1);
        QCOMPARE(path.messages[0].text, QStringLiteral("BŁĄD W TRAKCIE ZAPISU NA DYSK"));

        // "Czcionka ": fixed pitch, 6 to 16 points.
        path.font = QFont(QStringLiteral("Sans Serif"), 30);
        // 30 points are brought down to 16, and the proportional family gives way to a fixed-pitch
        // one.
        command(viewer, "Ustawienia1")->trigger();
        QCOMPARE(area->font().pointSize(), 16);
        QVERIFY(QFontInfo(area->font()).fixedPitch());
        path.font = std::nullopt;
        command(viewer, "Ustawienia1")->trigger();
        QCOMPARE(area->font().pointSize(), 16);

        // "Przeglądanie zapisanych raportów": a UTF-8 file from elsewhere, the title gone.
        QTemporaryDir elsewhere;
        // A saved report may lie in any folder. This one is UTF-8, and opening it clears the
        // status and keeps the 16-point font.
        path.open_from = elsewhere.filePath("zapisany.txt");
        write_all(path.open_from, QStringLiteral("ŻÓŁĆ 12,50 zł\n").toUtf8());
        command(viewer, "Odczytzdysku1")->trigger();
        QCOMPARE(viewer.report_text(), QStringLiteral("ŻÓŁĆ 12,50 zł\n"));
        QCOMPARE(viewer.status_text(), QString());
        QCOMPARE(area->font().pointSize(), 16);

        // Resizing: the area fills the client area but 10 pixels across and 2 down.
        viewer.resize(640, 480);
        // The layout after the resize arrives through events, so the width is checked with
        // retries.
        QTRY_COMPARE(area->width(), viewer.centralWidget()->width() - 10);
        QCOMPARE(area->height(), viewer.centralWidget()->height() - 2);

        // "Generacja raportu z podłączonej kasy": back to the main window.
        command(viewer, "Odczytaj1")->trigger();
        // The viewer hides and the main window shows again for a new reading.
        QVERIFY(!viewer.isVisible());
        QVERIFY(path.main().isVisible());
    }

    void a_cd_being_written_keeps_the_program_open() {
        InTempFolder here;
        // In "gated" mode the burn waits until open_gate is called, so the test can act while it
        // runs.
        StandInXorriso xorriso("gated");
        ReportPath path(here, "COM=7\n");
        write_all(here.file("A_SZCZ_POPRZ.txt"), kCp1250Report);
        path.viewer().show();
        path.viewer().show_report(QStringLiteral("RAPORT SZCZEGÓŁOWY ZA MIESIĄC POPRZEDNI"),
                                  QStringLiteral("A_SZCZ_POPRZ.txt"));
        QSignalSpy finished(&path.viewer(), &TfMain::cdBurnFinished);

        // "Zapis1" burns the shown report to CD.
        command(path.viewer(), "Zapis1")->trigger();

        // The burn waits at the gate; the window answers meanwhile and refuses every ending.
        QVERIFY(path.viewer().burning());
        // A second burn cannot be started while one is running.
        QVERIFY(!command(path.viewer(), "Zapis1")->isEnabled());
        // The viewer refuses to close without asking the usual question.
        QVERIFY(!path.viewer().close());
        QVERIFY(path.questions.isEmpty());
        // "Zakoncz" and closing the main window are refused too. No ending is counted and the
        // report file stays.
        QTest::mouseClick(child<QPushButton>(path.range(), "bZakoncz"), Qt::LeftButton);
        QVERIFY(!path.main().close());
        QCOMPARE(path.exits, 0);
        QVERIFY(QFile::exists(here.file("A_SZCZ_POPRZ.txt")));

        xorriso.open_gate();
        // The burn ends asynchronously, so the test waits up to 30 seconds. cdBurnFinished then
        // carries 0, and the information box follows.
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30000);
        QCOMPARE(finished[0][0].toInt(), 0);
        QCOMPARE(path.messages.size(), 1);
        QCOMPARE(path.messages[0].caption, QStringLiteral("INFORMACJA"));
        QCOMPARE(path.messages[0].text, QStringLiteral("ZAPIS NA CD-ROM PRZEBIEGŁ PRAWIDŁOWO"));
        QCOMPARE(path.icons[0], QMessageBox::Information);
        // The disc holds the report file byte for byte.
        QCOMPARE(read_all(xorriso.disc() + "/A_SZCZ_POPRZ.txt"), kCp1250Report);
        // Once the burn is over, closing asks as usual, and the yes answer ends the program.
        QVERIFY(path.viewer().close());
        QCOMPARE(path.exits, 1);
    }

    void failed_burn_shows_an_error() {
        InTempFolder here;
        // In "no-drive" mode the burn fails, which gives one critical message.
        StandInXorriso xorriso("no-drive");
        ReportPath path(here, "COM=7\n");
        write_all(here.file("A_SZCZ_BIEZ.txt"), "RAPORT\n");
        // The viewer is never shown, yet the burn starts and reports its failure.
        path.viewer().show_report(QStringLiteral("RAPORT SZCZEGÓŁOWY ZA MIESIĄC BIEŻĄCY"),
                                  QStringLiteral("A_SZCZ_BIEZ.txt"));
        QSignalSpy finished(&path.viewer(), &TfMain::cdBurnFinished);
        command(path.viewer(), "Zapis1")->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30000);
        QCOMPARE(path.messages.size(), 1);
        QCOMPARE(path.messages[0].caption, QStringLiteral("BŁĄD"));
        QCOMPARE(path.messages[0].text, QStringLiteral("NIE WYKRYTO NAGRYWARKI PŁYT CDR/CD-RW"));
        QCOMPARE(path.icons[0], QMessageBox::Critical);
        // After a failed burn the viewer no longer counts as burning.
        QVERIFY(!path.viewer().burning());
    }
};

QTEST_MAIN(ReportWindowsTest)
#include "report_windows_test.moc"
