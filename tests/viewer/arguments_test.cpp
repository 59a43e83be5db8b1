// SPDX-License-Identifier: MIT
// The viewer's hexadecimal dump and its command line.

#include "viewer/arguments.h"

#include <QtTest>

#include "viewer/hex_dump.h"

using namespace tx::viewer;

namespace {

QString u8(const char* text) {
    return QString::fromUtf8(text);
}

}  // namespace

class ArgumentsTest : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void dumps_hexadecimal() {
        // The explicit length of 20 is needed because of the embedded NUL; without it the string
        // would end after "PARAGON".
        const std::string data(
            "PARAGON\x00\x01\xFF"
            "ABCDEFGHIJ",
            20);
        QCOMPARE(hex_dump(data, 0x10, 100),
                 u8("00000010  50 41 52 41 47 4F 4E 00  01 FF 41 42 43 44 45 46  "
                    "|PARAGON...ABCDEF|\n"
                    "00000020  47 48 49 4A                                       |GHIJ|\n"));
        // Beyond 4 GiB the offsets grow a digit.
        QVERIFY(hex_dump("A", 0x100000000ull, 0x100000001ull).startsWith(u8("100000000  41")));
        QString dump = hex_dump(data, 0, 100);
        // Index 9 is the byte 0xFF on the first row and index 17 is 'H' (0x48) on the second, so
        // the positions are checked on both sides of a row break, with the same last argument as
        // the dump.
        QCOMPARE(dump.mid(hex_dump_position(9, 100), 2), u8("FF"));
        QCOMPARE(dump.mid(hex_dump_position(17, 100), 2), u8("48"));
    }

    // Columns: the arguments, the folder expected, whether an error is expected, and whether it is
    // blamed on an unknown option.
    void parses_command_line_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("error");
        QTest::addColumn<bool>("unknown_option");
        QTest::newRow("none") << QStringList{} << QString() << false << false;
        QTest::newRow("folder") << QStringList{"/data/A B"} << u8("/data/A B") << false << false;
        QTest::newRow("-path=") << QStringList{"-path=/data/A B"} << u8("/data/A B") << false
                                << false;
        QTest::newRow("quotes kept")
            << QStringList{"-path=\"/data/x\""} << u8("/data/x") << false << false;
        // An empty `-path=` value is an error, not the same as giving no folder.
        QTest::newRow("empty -path=") << QStringList{"-path="} << QString() << true << false;
        QTest::newRow("two folders") << QStringList{"/a", "/b"} << QString() << true << false;
        QTest::newRow("unknown option") << QStringList{"-x"} << QString() << true << true;
        QTest::newRow("unknown long option")
            << QStringList{"/a", "--bogus"} << QString() << true << true;
        // Qt's own options and their values are passed over, however Qt spells them.
        QTest::newRow("Qt option and value")
            << QStringList{"-style", "Fusion", "/a"} << u8("/a") << false << false;
        QTest::newRow("Qt option=value")
            << QStringList{"-path=/a", "-style=Fusion"} << u8("/a") << false << false;
        QTest::newRow("Qt option, two dashes")
            << QStringList{"--platform", "offscreen", "-reverse", "/a"} << u8("/a") << false
            << false;
    }
    // The folder is compared only when no error is expected, since the failing rows assert nothing
    // about it.
    void parses_command_line() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, folder);
        QFETCH(bool, error);
        QFETCH(bool, unknown_option);
        std::vector<std::string> raw;
        for (const QString& a : arguments)
            raw.push_back(a.toStdString());
        ViewerArguments parsed = parse_arguments(raw);
        QCOMPARE(!parsed.error.isEmpty(), error);
        QCOMPARE(parsed.unknown_option, unknown_option);
        // No row asks for help or the version, so neither may be set.
        QVERIFY(!parsed.help && !parsed.version);
        if (!error) QCOMPARE(QString::fromStdString(parsed.folder), folder);
        // A path that is not UTF-8 stays the same bytes.
        QCOMPARE(parse_arguments({"-path=/d/\xB3\xF3"}).folder, std::string("/d/\xB3\xF3"));
    }

    // The help and the version win over anything else on the line, an unknown option included.
    void finds_help_and_version() {
        // Help is found after a folder and after an unknown option; the version before an unknown
        // option; and `--version` alone does not also set help.
        QVERIFY(parse_arguments({"/a", "--help"}).help);
        QVERIFY(parse_arguments({"-x", "-h"}).help);
        QVERIFY(parse_arguments({"--version", "-x"}).version);
        QVERIFY(!parse_arguments({"--version"}).help);
    }
};

QTEST_GUILESS_MAIN(ArgumentsTest)
#include "arguments_test.moc"
