// SPDX-License-Identifier: MIT
// The STATUS.TXT summary: found one level above the backup folder, read as the command file
// the backup writes (the fixture's file is written by the backup's own writer, so the two
// cannot drift apart), with its receipt header in CP1250.

#include <QtTest>

#include "viewer/status_file.h"
#include "viewer/viewer_support.h"

using namespace tx::viewer;

namespace {

QString u8(const char* text) {
    return QString::fromUtf8(text);
}

}  // namespace

class StatusTest : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void reads_the_device_folder_status() {
        QTemporaryDir dir;
        tx::test::Backup b = tx::test::make_backup(dir.path().toStdString(), 3);
        // The trailing slash must not change which folder is taken as the backup folder.
        // STATUS.TXT is read from the device folder one level up.
        StatusSummary s = read_status(b.folder + "/");
        QVERIFY2(s.found, qPrintable(s.error));
        QCOMPARE(s.path, b.status);
        QCOMPARE(s.data_lines, 5);
        QCOMPARE(s.backup_folder, QString::fromStdString(b.folder));
        QStringList header;
        for (const char* line : tx::test::kHeaderLines)
            header << u8(line);
        // write_status stores the four kHeaderLines in CP1250 joined by tabs, and they must come
        // back as the same four lines.
        QCOMPARE(s.header, header);
        QCOMPARE(s.date.toStdString(), b.status_date);
        QCOMPARE(s.time.toStdString(), b.status_time);
        // 150 and "1950" are the values write_status puts in its DeviceStatus.
        QCOMPARE(s.reports, u8("150"));
        QCOMPARE(s.remaining, u8("1950"));
    }

    void finds_the_name_in_any_case_and_says_when_missing() {
        QTemporaryDir dir;
        tx::test::Backup b = tx::test::make_backup(dir.path().toStdString(), 1, false);
        StatusSummary missing = read_status(b.folder);
        QVERIFY(!missing.found);
        QVERIFY(!missing.error.isEmpty());
        // The lower-case name is still found. Its third data line is "$" alone, which gives an
        // empty header list, and its fifth gives "?" as the remaining count.
        tx::test::write_file(b.device + "/status.txt",
                             "$x\r\n$y\r\n$\r\n$2024.01.02\t08:00\r\n$0\t?\r\n");
        StatusSummary s = read_status(b.folder);
        QVERIFY(s.found);
        QCOMPARE(s.path, b.device + "/status.txt");
        QCOMPARE(s.header, QStringList());
        QCOMPARE(s.remaining, u8("?"));
        QVERIFY(!read_status(dir.path().toStdString() + "/no such folder").found);
    }

    void parses_what_there_is_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("lines");
        QTest::addColumn<QStringList>("header");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("reports");
        // LF-only line ends are accepted. Lines starting with "#" or ";" and empty lines are not
        // data, which leaves five "$" lines: the third is the header, split at its tab; the fourth
        // starts with the date; the fifth starts with the report count.
        QTest::newRow("line feeds alone, comments")
            << QByteArray("#h\n#\n#\n;note\n\n$s\n$b\n$A\tB\n$2024.05.06\t07:08\n$3\t7\n") << 5
            << QStringList{"A", "B"} << u8("2024.05.06") << u8("3");
        // A header that is valid UTF-8 is decoded as UTF-8. With only three data lines, the date
        // and reports stay empty.
        QTest::newRow("utf-8 header") << QByteArray("$s\r\n$b\r\n$Łódź\r\n") << 3
                                      << QStringList{u8("Łódź")} << QString() << QString();
        QTest::newRow("cut short")
            << QByteArray("#\r\n$s\r\n") << 1 << QStringList() << QString() << QString();
        QTest::newRow("not a status file")
            << QByteArray("\x00\x01\xFF", 3) << 0 << QStringList() << QString() << QString();
    }
    void parses_what_there_is() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, lines);
        QFETCH(QStringList, header);
        QFETCH(QString, date);
        QFETCH(QString, reports);
        StatusSummary s = parse_status(std::string_view(bytes.constData(), bytes.size()));
        QCOMPARE(s.data_lines, lines);
        QCOMPARE(s.header, header);
        QCOMPARE(s.date, date);
        QCOMPARE(s.reports, reports);
    }

    void names_the_last_path_part() {
        // Both separators count and a trailing separator is ignored; a path with no separator is
        // returned whole.
        QCOMPARE(last_path_part(u8("D:\\dane\\ABC12345678\\EJ_0001")), u8("EJ_0001"));
        QCOMPARE(last_path_part(u8("/dane/ABC12345678/EJ_0001/")), u8("EJ_0001"));
        QCOMPARE(last_path_part(u8("EJ_0001")), u8("EJ_0001"));
    }
};

QTEST_GUILESS_MAIN(StatusTest)
#include "status_test.moc"
