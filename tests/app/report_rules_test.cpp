// SPDX-License-Identifier: MIT
// The periodic report path without windows: the range's title and file name, its rules, the
// readers of the device queries' output files, the question's texts, the report files and the
// text files deleted at the end.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include "app/app_test_support.h"
#include "app/report_file.h"
#include "app/report_queries.h"
#include "app/report_range.h"
#include "app/work_files.h"

using namespace tx::app;
using namespace tx::app::test;

namespace {

// An output file of a query: three header lines, then the data lines.
QByteArray output(std::initializer_list<const char*> data_lines) {
    // The three header lines come first, so the readers below find the first data line as the
    // fourth line. Each line ends in CR LF.
    QByteArray bytes = "#01\tONrKasy\r\n#\r\n#\r\n";
    for (const char* line : data_lines)
        bytes += QByteArray(line) + "\r\n";
    return bytes;
}

// Lists hidden and system entries, folders and links too, so nothing left behind escapes the
// check. The sort by name is case-sensitive, so upper-case names come first, as the expected lists
// show.
QStringList files_in(const QString& path) {
    return QDir(path).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

}  // namespace

class ReportRulesTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    // One row per report kind: the title after the detailed or short prefix, and the part of the
    // file name after the unique number and _SZCZ or _SKR. Both come from the fields set in
    // title_and_file_name.
    void title_and_file_name_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("name");
        using namespace report_kind;
        // The monthly kind uses the month and year from at_start, the month before 2016-04-20, not
        // date_from or date_to.
        QTest::newRow("1 monthly") << kMonthly << "MIESIĘCZNY (03.2016r.)"
                                   << "201603";
        QTest::newRow("2 dates") << kByDates << "WEDŁUG DAT OD 01.02.2016r. DO 09.03.2016r."
                                 << "20160201-20160309";
        QTest::newRow("3 numbers") << kByNumbers << "WEDŁUG NUMERÓW OD RAPORTU 5 DO RAPORTU 12"
                                   << "5-12";
        QTest::newRow("4 previous") << kPreviousMonth << "ZA MIESIĄC POPRZEDNI"
                                    << "_POPRZ";
        QTest::newRow("5 current") << kCurrentMonth << "ZA MIESIĄC BIEŻĄCY"
                                   << "_BIEZ";
        QTest::newRow("6 settlement dates")
            << kSettlementByDates << "ROZLICZENIOWY WEDŁUG DAT OD 31.12.2015r. DO 01.01.2016r."
            << "20151231-20160101";
        QTest::newRow("7 settlement numbers")
            << kSettlementByNumbers << "ROZLICZENIOWY WEDŁUG NUMERÓW OD RAPORTU 100 DO RAPORTU 2060"
            << "100-2060";
        // The whole settlement adds nothing, so its title is the bare prefix and its file is
        // "ABC12345678_SZCZ.txt".
        QTest::newRow("8 whole settlement") << kSettlementWhole << ""
                                            << "";
    }
    void title_and_file_name() {
        QFETCH(int, kind);
        QFETCH(QString, title);
        QFETCH(QString, name);
        // Every pair of bounds gets its own distinct values, so each row shows which pair its kind
        // reads.
        ReportRange r = ReportRange::at_start(QDate(2016, 4, 20));
        r.date_from = QDate(2016, 2, 1);
        r.date_to = QDate(2016, 3, 9);
        r.number_from = 5;
        r.number_to = 12;
        r.settlement_from = QDate(2015, 12, 31);
        r.settlement_to = QDate(2016, 1, 1);
        r.settlement_number_from = 100;
        r.settlement_number_to = 2060;
        // Settlements are on after at_start, so select accepts every kind from 1 to 8 here.
        QVERIFY(r.select(kind));
        QCOMPARE(r.title(), QStringLiteral("RAPORT SZCZEGÓŁOWY ") + title);
        QCOMPARE(r.file_name(QStringLiteral("ABC12345678")),
                 QStringLiteral("ABC12345678_SZCZ") + name + QStringLiteral(".txt"));
        // Only the word after "RAPORT" and the _SZCZ or _SKR part change with short_report. The
        // range part of the title and of the name stays the same.
        r.short_report = true;
        QCOMPARE(r.title(), QStringLiteral("RAPORT SKRÓCONY ") + title);
        QCOMPARE(r.file_name(QStringLiteral("ABC12345678")),
                 QStringLiteral("ABC12345678_SKR") + name + QStringLiteral(".txt"));
    }

    void start_shows_the_previous_month_and_today() {
        struct Case {
            QDate today;
            int month, year;
        };
        // January crosses the year: 2016-01-01 gives December 2015, and 2100-12-31 gives November
        // 2100.
        for (const Case& c : {Case{QDate(2016, 4, 20), 3, 2016}, Case{QDate(2016, 1, 1), 12, 2015},
                              Case{QDate(2100, 12, 31), 11, 2100}}) {
            const ReportRange r = ReportRange::at_start(c.today);
            QCOMPARE(r.kind, report_kind::kMonthly);
            QCOMPARE(r.month, c.month);
            QCOMPARE(r.year, c.year);
            // All four dates of the range and the settlement start at the day given to at_start.
            for (const QDate& d : {r.date_from, r.date_to, r.settlement_from, r.settlement_to})
                QCOMPARE(d, c.today);
            QVERIFY(!r.short_report);
        }
    }

    void to_values_follow_their_from_values() {
        ReportRange r = ReportRange::at_start(QDate(2016, 4, 20));
        // A start after the current end pulls the end up to it: 2016-05-02 is after the 2016-04-20
        // end, so date_to becomes 2016-05-02.
        r.set_date_from(QDate(2016, 5, 2));
        QCOMPARE(r.date_to, QDate(2016, 5, 2));
        r.set_date_from(QDate(2016, 4, 1));  // an earlier start leaves the end
        QCOMPARE(r.date_to, QDate(2016, 5, 2));
        // The settlement pair moves on its own. Raising settlement_to leaves date_to where it was.
        r.set_settlement_from(QDate(2017, 1, 1));
        QCOMPARE(r.settlement_to, QDate(2017, 1, 1));
        QCOMPARE(r.date_to, QDate(2016, 5, 2));

        r.number_from = 40;
        r.number_to = 7;
        // raise_number_to only raises: an end of 7 below a start of 40 becomes 40, and an end of
        // 41 stays 41.
        r.raise_number_to();
        QCOMPARE(r.number_to, 40);
        r.number_to = 41;
        r.raise_number_to();
        QCOMPARE(r.number_to, 41);
        r.settlement_number_from = 9;
        r.raise_settlement_number_to();
        QCOMPARE(r.settlement_number_to, 9);
    }

    void settlements_off_keep_kinds_6_to_8_out() {
        ReportRange r = ReportRange::at_start(QDate(2016, 4, 20));
        QVERIFY(r.select(report_kind::kSettlementByNumbers));
        // Turning settlements off while a settlement kind is chosen falls back to kMonthly.
        r.set_settlements(false);
        QCOMPARE(r.kind, report_kind::kMonthly);
        // Kinds 6 to 8 are refused while settlements are off, and 0 and 9 lie outside the kinds. A
        // refused select leaves the chosen kind as it was.
        for (int kind : {6, 7, 8, 0, 9})
            QVERIFY2(!r.select(kind), qPrintable(QString::number(kind)));
        QCOMPARE(r.kind, report_kind::kMonthly);
        QVERIFY(r.select(report_kind::kCurrentMonth));
        r.set_settlements(true);
        QVERIFY(r.select(report_kind::kSettlementWhole));
    }

    void device_number_from_the_data_line() {
        // The number follows the '$', and a blank before it or text after a tab does not matter.
        // The table accepts 99 but not 100, and a non-digit gives nullopt, as do a missing data
        // line and empty input.
        QCOMPARE(device_number_from(output({"$12"})), std::optional<int>(12));
        QCOMPARE(device_number_from(output({"$ 7\textra"})), std::optional<int>(7));
        QCOMPARE(device_number_from(output({"$99"})), std::optional<int>(99));
        QCOMPARE(device_number_from(output({"$100"})), std::nullopt);
        QCOMPARE(device_number_from(output({"$A1"})), std::nullopt);
        QCOMPARE(device_number_from(output({})), std::nullopt);
        QCOMPARE(device_number_from(QByteArray()), std::nullopt);
    }

    void unique_number_from_the_fourth_line() {
        // Blanks around the number are dropped and only the fourth line is read. Bare LF line ends
        // work as well as CR LF.
        QCOMPARE(unique_number_from(output({"$ ABC12345678 ", "$ignored"})),
                 QStringLiteral("ABC12345678"));
        QCOMPARE(unique_number_from("#\n#\n#\n$EFG99887766\n"), QStringLiteral("EFG99887766"));
        // At most 100 characters of a line are read.
        const QByteArray longer = "$" + QByteArray(120, 'X');
        // The 100 characters include the '$', so a line of 120 X gives 100 - 1 = 99 of them.
        QCOMPARE(unique_number_from(output({longer.constData()})), QString(99, u'X'));
        QCOMPARE(unique_number_from(output({})), QString());
    }

    void status_line_ending_in_0_turns_settlements_off() {
        // The third data line decides. Its last character '0' turns settlements off, even for
        // "$30" without a tab. The others do not matter: the second row has three lines ending in
        // 0 and is still allowed. A '?' there keeps settlements allowed.
        QVERIFY(!settlements_allowed(output({"$01\t1", "$02\t1", "$03\t0", "$04\t1"})));
        QVERIFY(settlements_allowed(output({"$01\t0", "$02\t0", "$03\t1", "$04\t0"})));
        QVERIFY(settlements_allowed(output({"$1\t0", "$2\t0", "$3\t?"})));
        QVERIFY(!settlements_allowed(output({"$1\t0", "$2\t0", "$30"})));
    }

    void error_texts_of_the_question() {
        // no_device_question puts the question on a new line after the error text. Codes 62, 21
        // and 101 have their own texts. Each code in the loop below gives only "BŁĄD NUMER" and
        // the code.
        QCOMPARE(no_device_question(62),
                 QStringLiteral("BŁĄD NUMER 62: NIE MOŻNA OTWORZYĆ PORTU SZEREGOWEGO\nCZY "
                                "URUCHOMIĆ PROGRAM BEZ PODŁĄCZENIA DO KASY?"));
        QCOMPARE(report_error_text(21),
                 QStringLiteral("BŁĄD NUMER 21: TIMEOUT ODBIERANIA - NIEZGODNOŚĆ SZYBKOŚCI "
                                "TRANSMISJI W KASIE/DRUKARCE I PROGRAMIE"));
        QCOMPARE(report_error_text(101),
                 QStringLiteral("BŁĄD NUMER 101: NIEMOŻLIWE DO WYKONANIA PONIEWAŻ PAMIĘĆ CMOS "
                                "ZOSTAŁA SKASOWANA (WEZWIJ SERWIS)"));
        for (int bare : {19, 22, 70, 71, 72, 77, 236})
            QCOMPARE(report_error_text(bare), QStringLiteral("BŁĄD NUMER %1").arg(bare));
    }

    void record_takes_port_and_speed_and_keeps_the_rest() {
        // report_record takes the port and the speed from the form, with speed_entry 0 picking
        // kSpeeds[0], and sets the timeout to kQueryTimeout. It copies the link type, address and
        // TCP port from the last record unchanged.
        ConnectionForm form;
        form.values.port = 4;
        form.values.speed_entry = 0;
        ConnectionRecord last = blank_record();
        QCOMPARE(last.link_type, 0);
        QCOMPARE(last.address, QString());
        last.link_type = link_type::kTcp;
        last.address = QStringLiteral("10.0.0.5");
        last.tcp_port = 6001;
        const ConnectionRecord r = report_record(form, last);
        QCOMPARE(r.port, 4);
        QCOMPARE(r.speed, kSpeeds[0]);
        QCOMPARE(r.timeout, kQueryTimeout);
        QCOMPARE(r.link_type, link_type::kTcp);
        QCOMPARE(r.address, QStringLiteral("10.0.0.5"));
        QCOMPARE(r.tcp_port, 6001);
    }

    void ending_deletes_text_files_but_konfig() {
        // delete_text_files works in the current folder, which InTempFolder sets. The file outside
        // is read-only and is reached only through link.txt.
        InTempFolder here;
        QTemporaryDir outside;
        const QString target = outside.filePath(QStringLiteral("kept.txt"));
        write_all(target, "outside");
        QFile::setPermissions(target, QFile::ReadOwner);
        // Deleted, as the list at the end shows: RAPORT.TXT, ECRTBUF.TXT, the report file, b.Txt,
        // .txt, "in", locked.txt and the link. Kept: both spellings of KONFIG.TXT, IN1, "out" and
        // notes.txt.bak.
        for (const char* name :
             {"KONFIG.TXT", "konfig.txt", "RAPORT.TXT", "ECRTBUF.TXT", "ABC_SZCZ201603.txt",
              "b.Txt", "in", "IN1", "out", "notes.txt.bak", ".txt", "locked.txt"})
            write_all(here.file(QString::fromLatin1(name)), "x");
        // A read-only file is still deleted.
        QFile::setPermissions(here.file(QStringLiteral("locked.txt")), QFile::ReadOwner);
        // A folder with a .txt name is kept.
        QDir(here.path()).mkdir(QStringLiteral("folder.txt"));
        QFile::link(target, here.file(QStringLiteral("link.txt")));

        delete_text_files();

        QCOMPARE(files_in(here.path()), (QStringList{"IN1", "KONFIG.TXT", "folder.txt",
                                                     "konfig.txt", "notes.txt.bak", "out"}));
        // Removing the link leaves the file it points to. Its content stays, and the check below
        // finds it still without write permission.
        QCOMPARE(read_all(target), QByteArray("outside"));
        QCOMPARE(QFileInfo(target).permissions() & QFile::WriteOwner, QFile::Permissions());
    }

    void report_text_in_cp1250_or_utf8() {
        InTempFolder here;
        const QString polish =
            QStringLiteral("RAPORT DOBOWY: Zażółć gęślą jaźń ŻÓŁĆ\nSUMA 12,50\n");
        // Both files must come out of read_report_text as the same text, whichever encoding they
        // were written in.
        write_all(here.file(QStringLiteral("cp1250.txt")),
                  "RAPORT DOBOWY: Za\xbf\xf3\xb3\xe6 g\xea\x9c"
                  "l\xb9 ja\x9f\xf1 \xaf\xd3\xa3\xc6\nSUMA 12,50\n");
        write_all(here.file(QStringLiteral("utf8.txt")), polish.toUtf8());
        for (const char* name : {"cp1250.txt", "utf8.txt"}) {
            const ReportText report = read_report_text(report_file_path(QString::fromLatin1(name)));
            QVERIFY(report.exists);
            QCOMPARE(report.error, QString());
            QCOMPARE(report.text, polish);
            QVERIFY(!report.cut);
        }
        // A missing file is reported through exists being false.
        QVERIFY(!read_report_text(report_file_path(QStringLiteral("missing.txt"))).exists);
    }

    void large_report_shows_its_beginning_up_to_a_line_end() {
        InTempFolder here;
        QByteArray bytes;
        for (int i = 0; i < 100; ++i)
            bytes += "LINIA " + QByteArray::number(i).rightJustified(3, '0') + "\n";
        write_all(here.file(QStringLiteral("big.txt")), bytes);
        // The 100 lines of "LINIA nnn\n" come to 1000 bytes, and a limit of 60 sets cut. The shown
        // part is followed by a notice starting on a new line with "[... pokazano".
        const ReportText report = read_report_text(here.file(QStringLiteral("big.txt")), 60);
        QVERIFY(report.cut);
        // Six lines of ten bytes fill the 60 bytes exactly.
        QVERIFY2(report.text.startsWith(QString::fromLatin1(bytes.left(60)) +
                                        QStringLiteral("\n[... pokazano")),
                 qPrintable(report.text));
    }

    void names_that_cannot_be_in_the_current_folder() {
        InTempFolder here;
        // An empty name, the two dot names and any name with a slash give an empty path instead of
        // a path outside the current folder.
        for (const char* name : {"", ".", "..", "a/b.txt", "../x.txt"})
            QCOMPARE(report_file_path(QString::fromLatin1(name)), QString());
        // A plain name resolves against the current folder.
        QCOMPARE(report_file_path(QStringLiteral("A_SKR.txt")), here.file("A_SKR.txt"));
        // A unique number that begins with ":" names a file here, not a Qt resource.
        QCOMPARE(report_file_path(QStringLiteral(":A_SKR.txt")),
                 QDir::currentPath() + QStringLiteral("/:A_SKR.txt"));
    }

    void saved_copy_overwrites_or_fails_whole() {
        // The source and target names follow the program's report file names.
        InTempFolder here;
        const QString report = here.file(QStringLiteral("A_SKR_BIEZ.txt"));
        write_all(report, "RAPORT\n");
        const QString target = here.file(QStringLiteral("copy.TXT"));
        write_all(target, "older and longer content");
        // The copy replaces all of the longer old content, with no tail of it left.
        QVERIFY(save_report_copy(report, target));
        QCOMPARE(read_all(target), QByteArray("RAPORT\n"));
        // Copying a file onto itself succeeds and keeps its content.
        QVERIFY(save_report_copy(report, report));
        QCOMPARE(read_all(report), QByteArray("RAPORT\n"));
        // A missing target folder and a missing source both fail. The target then keeps what the
        // last good copy wrote.
        QVERIFY(!save_report_copy(report, here.file(QStringLiteral("missing/copy.txt"))));
        QVERIFY(!save_report_copy(here.file(QStringLiteral("gone.txt")), target));
        QCOMPARE(read_all(target), QByteArray("RAPORT\n"));
    }
};

QTEST_MAIN(ReportRulesTest)
#include "report_rules_test.moc"
