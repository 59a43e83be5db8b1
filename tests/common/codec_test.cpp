// SPDX-License-Identifier: MIT
// CP1250 and UTF-8 text, names of any bytes, case folding.

#include <QtTest>

#include "common/text_codec.h"
#include "viewer/viewer_support.h"

using namespace tx::common;

namespace {

// Reads the literal's bytes as UTF-8, so the Polish and Cyrillic literals below become the
// intended letters.
QString u8(const char* text) {
    return QString::fromUtf8(text);
}

// Passes the size explicitly so that embedded zero bytes, as in the "zero byte" row, stay in the
// string instead of ending it.
std::string bytes(const QByteArray& b) {
    return std::string(b.constData(), static_cast<size_t>(b.size()));
}

}  // namespace

class CodecTest : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    // Every assigned CP1250 byte decodes to the letter iconv gives, and encodes back.
    void cp1250_agrees_with_iconv() {
        // Counts the bytes that decode to a real letter; the loop covers 0x20 to 0xFF, which is
        // 224 bytes, so 219 are expected once the five unassigned ones are skipped.
        int assigned = 0;
        for (int b = 0x20; b < 0x100; ++b) {
            std::string byte(1, static_cast<char>(b));
            QString ours = decode_cp1250(byte);
            if (ours == QChar(0xFFFD)) continue;  // the five bytes CP1250 leaves unassigned
            ++assigned;
            // toStdString gives UTF-8, which the test helper turns into CP1250 bytes; this must be
            // the very byte that was decoded.
            std::string back = tx::test::cp1250(ours.toStdString());
            QCOMPARE(back, byte);
            // Our own encoder must agree with the helper for each assigned byte.
            QCOMPARE(encode_cp1250(ours), std::optional<std::string>(byte));
        }
        QCOMPARE(assigned, 0x100 - 0x20 - 5);
        QCOMPARE(encode_cp1250(u8("zł €")), std::optional<std::string>("z\xB3 \x80"));
        // One letter without a CP1250 byte makes the whole result empty, not a partly encoded
        // string.
        QCOMPARE(encode_cp1250(u8("Жук")), std::nullopt);
        // The replacement character that marks unassigned bytes cannot itself be encoded back.
        QCOMPARE(encode_cp1250(QString(QChar(0xFFFD))), std::nullopt);
    }

    // The expected Encoding is stored as an int, which QTest columns accept without registering
    // the enum as a metatype.
    void detects_encoding_data() {
        QTest::addColumn<QByteArray>("sample");
        QTest::addColumn<bool>("whole");
        QTest::addColumn<int>("expected");
        // Made by the test helper so that the sample really holds CP1250 bytes, not UTF-8.
        auto polish = QByteArray::fromStdString(tx::test::cp1250("Zażółć gęślą jaźń\r\n"));
        QTest::newRow("ascii") << QByteArray("PARAGON FISKALNY\r\n") << true << int(Encoding::utf8);
        QTest::newRow("utf-8 letters")
            << u8("Zażółć gęślą").toUtf8() << true << int(Encoding::utf8);
        QTest::newRow("cp1250 letters") << polish << true << int(Encoding::cp1250);
        QTest::newRow("empty") << QByteArray() << true << int(Encoding::utf8);
        // The explicit length 5 keeps the zero byte in the sample.
        QTest::newRow("zero byte") << QByteArray("AB\0CD", 5) << true << int(Encoding::binary);
        // Escape and form-feed bytes alone must still count as text, while the next row's four
        // control bytes among 25 text characters are enough for binary.
        QTest::newRow("printer escapes")
            << QByteArray("\x1B@PARAGON\x1A\r\n\f") << true << int(Encoding::utf8);
        QTest::newRow("many controls") << QByteArray("\x01\x02\x03\x04 text text text text text")
                                       << true << int(Encoding::binary);
        // A sample cut from a longer file may end inside a sequence; a whole file may not.
        QByteArray cut = u8("gęś").toUtf8().chopped(1);
        // chopped(1) drops the last byte of the two-byte "ś", leaving a lone lead byte at the end;
        // with whole set to false, it is still taken as UTF-8.
        QTest::newRow("cut sample") << cut << false << int(Encoding::utf8);
        // The same bytes as a whole file cannot be valid UTF-8, so they fall back to CP1250 rather
        // than binary.
        QTest::newRow("cut file") << cut << true << int(Encoding::cp1250);
        // An overlong two-byte form is rejected as UTF-8, like the encoded surrogate in the next
        // row.
        QTest::newRow("overlong utf-8") << QByteArray("\xC0\xAF") << true << int(Encoding::cp1250);
        QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80") << true << int(Encoding::cp1250);
    }
    void detects_encoding() {
        QFETCH(QByteArray, sample);
        QFETCH(bool, whole);
        QFETCH(int, expected);
        QCOMPARE(int(detect_encoding(bytes(sample), whole)), expected);
    }

    void decodes_text_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("encoding");
        QTest::addColumn<QString>("expected");
        // Every kind of line end, including a lone CR at the very end, becomes a single LF.
        QTest::newRow("line ends")
            << QByteArray("a\r\nb\rc\nd\r") << int(Encoding::utf8) << u8("a\nb\nc\nd\n");
        // The leading byte-order mark is dropped from the text.
        QTest::newRow("byte-order mark")
            << QByteArray("\xEF\xBB\xBFzł") << int(Encoding::utf8) << u8("zł");
        // Tab stays as it is, while ESC and DEL are shown as their Unicode control pictures U+241B
        // and U+2421.
        QTest::newRow("controls shown")
            << QByteArray("a\tb\x1B\x7F") << int(Encoding::cp1250) << u8("a\tb\u241B\u2421");
        QTest::newRow("cp1250") << QByteArray::fromStdString(tx::test::cp1250("Łódź, ŻÓŁW"))
                                << int(Encoding::cp1250) << u8("Łódź, ŻÓŁW");
        QTest::newRow("bad utf-8") << QByteArray("a\xFF") << int(Encoding::utf8) << u8("a\uFFFD");
        // Binary input is decoded as CP1250, and its zero byte is shown as the picture U+2400.
        QTest::newRow("binary as cp1250")
            << QByteArray("\xB9\x00", 2) << int(Encoding::binary) << u8("ą\u2400");
    }
    void decodes_text() {
        QFETCH(QByteArray, input);
        QFETCH(int, encoding);
        QFETCH(QString, expected);
        QCOMPARE(decode_text(bytes(input), Encoding(encoding)), expected);
    }

    void decodes_names_of_any_bytes() {
        // A name decodes the same whether its bytes are ASCII, UTF-8 or CP1250.
        QCOMPARE(decode_name("R0000001.TXT"), u8("R0000001.TXT"));
        QCOMPARE(decode_name(u8("Łódź").toStdString()), u8("Łódź"));
        QCOMPARE(decode_name(tx::test::cp1250("Łódź")), u8("Łódź"));
        // Control bytes in a name are written as "\x" and two uppercase hex digits.
        QCOMPARE(decode_name("a\nb\x01"), u8("a\\x0Ab\\x01"));
    }

    // Lower case without a change of length, so that offsets stay the file's.
    void folds_case_in_place() {
        std::string utf8 = u8("ZAŻÓŁĆ GĘŚLĄ JAŹŃ ÉÜ İ").toStdString();
        // Kept so that the test can check that folding did not change the byte count.
        const size_t length = utf8.size();
        fold_case(utf8, Encoding::utf8);
        QCOMPARE(utf8.size(), length);
        // U+0130 lowers to a shorter "i" and stays as it is.
        QCOMPARE(QString::fromStdString(utf8), u8("zażółć gęślą jaźń éü İ"));

        // The single-byte case also folds the letters Š, Ť and Ž.
        std::string single = tx::test::cp1250("ZAŻÓŁĆ GĘŚLĄ JAŹŃ ŠŤŽ");
        fold_case(single, Encoding::cp1250);
        QCOMPARE(single, tx::test::cp1250("zażółć gęślą jaźń šťž"));
    }
};

QTEST_GUILESS_MAIN(CodecTest)
#include "codec_test.moc"
