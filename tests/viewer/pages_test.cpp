// SPDX-License-Identifier: MIT
// A file shown a page at a time: pages that cover the file exactly once, never start inside a
// character or between CR and LF, a 200 MB file read without reading it whole, and files that
// cannot or must not be read.

#include <sys/stat.h>
#include <unistd.h>

#include <QtTest>

#include "viewer/file_pages.h"
#include "viewer/viewer_support.h"

using namespace tx::viewer;

namespace {

// Decodes a UTF-8 literal, so the Polish letters in the expected strings below reach Qt as UTF-8.
QString u8(const char* text) {
    return QString::fromUtf8(text);
}

// Appends "WIERSZ n" lines ended by CR LF until the text is at least the given size. It stops only
// after a whole line, so the result can overrun the size by up to one line.
std::string numbered_lines(size_t bytes) {
    std::string text;
    for (int n = 1; text.size() < bytes; ++n)
        text += "WIERSZ " + std::to_string(n) + "\r\n";
    return text;
}

}  // namespace

class PagesTest : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    // Page by page, the texts add up to the text of the whole file.
    void pages_cover_the_file_once_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("encoding");
        // 700 KiB of short CR LF lines gives several text pages, each cut at a line end near its
        // nominal end.
        QTest::newRow("lines") << QByteArray::fromStdString(numbered_lines(700 * 1024))
                               << int(tx::common::Encoding::utf8);
        // No line end within reach: a page must not start inside a two-byte letter.
        QByteArray letters("x");
        // Each "żółw" adds 7 bytes, three of its letters two bytes long. With no line end
        // anywhere, a page start can only be moved to a letter boundary.
        while (letters.size() < 600 * 1024)
            letters += u8("żółw").toUtf8();
        QTest::newRow("utf-8 letters, no lines") << letters << int(tx::common::Encoding::utf8);
        // The single non-ASCII byte at offset 0 must make probe_file pick CP1250, as this row's
        // encoding column expects; the rest is plain 'a'.
        QByteArray cp(600 * 1024, 'a');
        cp[0] = '\xB3';  // CP1250 "ł"
        // The CR at kTextPageSize - 1 and the LF at kTextPageSize put the nominal start of page 1
        // between the two bytes of one line end.
        cp[kTextPageSize - 1] = '\r';
        cp[kTextPageSize] = '\n';
        QTest::newRow("CR LF across the page start") << cp << int(tx::common::Encoding::cp1250);
    }
    void pages_cover_the_file_once() {
        QFETCH(QByteArray, content);
        QFETCH(int, encoding);
        QTemporaryDir dir;
        std::string path = dir.filePath("f.txt").toStdString();
        tx::test::write_file(path, std::string_view(content.constData(), content.size()));
        // probe_file fixes size and encoding once, and every read_page below works from this
        // FileInfo.
        FileInfo file = probe_file(path);
        QVERIFY(file.error.isEmpty());
        QCOMPARE(int(file.encoding), encoding);
        QCOMPARE(file.size, uint64_t(content.size()));
        QString whole;
        uint64_t next = 0;
        // Each page must begin where the one before ended, starting at byte 0, so no byte is
        // skipped or read twice.
        for (int i = 0; i < page_count(file); ++i) {
            Page page = read_page(file, i);
            QCOMPARE(page.index, i);
            QCOMPARE(page.begin, next);
            // A page may exceed kTextPageSize by up to kLineEndReach plus 3 bytes, and no more.
            QVERIFY(page.end - page.begin <= kTextPageSize + kLineEndReach + 3);
            whole += page.text;
            next = page.end;
        }
        // The last page must end exactly at the file size.
        QCOMPARE(next, file.size);
        // The page texts joined must equal decoding the whole file at once. A cut inside a letter
        // or between CR and LF would show up here as a changed or extra character.
        QCOMPARE(whole,
                 tx::common::decode_text(std::string_view(content.constData(), content.size()),
                                         tx::common::Encoding(encoding)));
    }

    void a_200_mb_file_is_read_a_page_at_a_time() {
        QTemporaryDir dir;
        std::string path = dir.filePath("big.txt").toStdString();
        // 200 MiB, that is 209715200 bytes.
        const uint64_t size = 200ull * 1024 * 1024;
        std::string head = numbered_lines(300 * 1024);
        // Only the first 300 KiB and the 24-byte tail are written. The rest is a hole that reads
        // as zero bytes, so the test does not need 200 MB of disk.
        tx::test::write_sparse(path, head, size, "\r\nOSTATNI PARAGON 9999\r\n");
        FileInfo file = probe_file(path);
        QCOMPARE(file.size, size);
        QCOMPARE(int(file.encoding), int(tx::common::Encoding::utf8));
        // The expected count is size / kTextPageSize, which depends only on the nominal page size
        // and not on where the lines fall.
        QCOMPARE(page_count(file), int(size / kTextPageSize));

        Page first = read_page(file, 0);
        // The first page ends at the last line end before its nominal end, and that line end must
        // lie within kLineEndReach of it.
        QVERIFY(first.end <= kTextPageSize && first.end > kTextPageSize - kLineEndReach);
        QCOMPARE(head[first.end - 1], '\n');  // the page ends with its last whole line
        // In the page text, each CR LF pair comes out as a single "\n".
        QVERIFY(first.text.startsWith(u8("WIERSZ 1\nWIERSZ 2\n")));

        const uint64_t hit = size - 14;  // "PARAGON 9999", then CR LF
        // read_page_at finds the page that holds a byte offset. The tail lies in the last page,
        // which must run to the file end.
        Page last = read_page_at(file, hit);
        QCOMPARE(last.index, page_count(file) - 1);
        QCOMPARE(last.end, size);
        QVERIFY(last.bytes.size() <= kTextPageSize);
        // text_range maps the 12 bytes at hit to the matching span of the decoded page text, given
        // as start and end positions.
        auto [from, to] = text_range(file, last, hit, 12);
        QCOMPARE(last.text.mid(from, to - from), u8("PARAGON 9999"));
        // An index far past the end is clamped to the last page.
        QCOMPARE(read_page(file, 1 << 30).index, page_count(file) - 1);
    }

    // The byte at a page's nominal start belongs to the page before when the line it is on
    // began there.
    void an_offset_finds_its_page() {
        QTemporaryDir dir;
        std::string path = dir.filePath("f.txt").toStdString();
        std::string text = numbered_lines(600 * 1024);
        tx::test::write_file(path, text);
        FileInfo file = probe_file(path);
        Page second = read_page(file, 1);
        // Page 1 starts back at the start of the line that crosses kTextPageSize. Offsets from
        // there up to and including kTextPageSize belong to page 1, and the byte before belongs to
        // page 0.
        QVERIFY(second.begin < kTextPageSize);
        QCOMPARE(read_page_at(file, second.begin - 1).index, 0);
        QCOMPARE(read_page_at(file, second.begin).index, 1);
        QCOMPARE(read_page_at(file, kTextPageSize).index, 1);
    }

    void binary_files_show_hexadecimal_pages() {
        QTemporaryDir dir;
        std::string path = dir.filePath("podpis.bin").toStdString();
        std::string data(150 * 1024, '\0');
        // Each byte is the low 8 bits of i * 7. At offset 0x10000 this gives 00 07 0E 15; at
        // 0x10021 it gives E7 EE, because 0x21 * 7 = 0xE7 and 0x22 * 7 = 0xEE.
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<char>(i * 7);
        tx::test::write_file(path, data);
        FileInfo file = probe_file(path);
        QCOMPARE(int(file.encoding), int(tx::common::Encoding::binary));
        // Page 1 begins at kHexPageSize and its text starts with offset 00010000, so a hex page
        // holds 0x10000 bytes. The file's 153600 bytes therefore need 3 pages.
        QCOMPARE(page_count(file), 3);
        Page page = read_page_at(file, kHexPageSize + 0x21);
        QCOMPARE(page.index, 1);
        QCOMPARE(page.begin, kHexPageSize);
        QVERIFY(page.text.startsWith(u8("00010000  00 07 0E 15")));
        // In a hex page, two bytes map to their two hex pairs with the space between them.
        auto [from, to] = text_range(file, page, kHexPageSize + 0x21, 2);
        QCOMPARE(page.text.mid(from, to - from), u8("E7 EE"));
    }

    // A byte inside a UTF-8 letter or inside the byte-order mark is placed where the letter
    // (or the text) begins, never beyond the text.
    void a_byte_inside_a_letter_is_placed_at_the_letter() {
        QTemporaryDir dir;
        std::string path = dir.filePath("bom.txt").toStdString();
        tx::test::write_file(path,
                             "\xEF\xBB\xBF"
                             "a\xE2\x82\xAC"
                             "b");
        FileInfo file = probe_file(path);
        QCOMPARE(int(file.encoding), int(tx::common::Encoding::utf8));
        Page page = read_page(file, 0);
        // The byte-order mark is left out of the page text, and the three bytes at 4 to 6 decode
        // to the euro sign.
        QCOMPARE(page.text, u8("a\u20ACb"));
        // Offsets 0 to 3 (the mark and "a") map to position 0, and the euro sign's bytes at 4 to 6
        // map to 1. "b" at 7 maps to 2, and the end offset 8 maps to 3, the text length.
        const std::pair<uint64_t, qsizetype> places[] = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 1},
                                                         {5, 1}, {6, 1}, {7, 2}, {8, 3}};
        for (auto [offset, at] : places)
            QCOMPARE(text_position(file, page, offset), at);
        // A range that starts inside a letter widens to the whole letter, so bytes 5 and 6 give
        // the euro sign alone.
        auto [from, to] = text_range(file, page, 5, 2);
        QCOMPARE(page.text.mid(from, to - from), u8("\u20AC"));
    }

    void refuses_what_is_not_a_regular_file() {
        QTemporaryDir dir;
        std::string fifo = dir.filePath("fifo").toStdString();
        QCOMPARE(mkfifo(fifo.c_str(), 0600), 0);
        std::string target = dir.filePath("target.txt").toStdString();
        tx::test::write_file(target, "tajne");
        std::string link = dir.filePath("link.txt").toStdString();
        // The link points to a readable regular file, yet it must be refused like the FIFO, the
        // folder and the missing path.
        QCOMPARE(symlink(target.c_str(), link.c_str()), 0);
        for (const std::string& path :
             {fifo, link, dir.path().toStdString(), dir.filePath("missing").toStdString()}) {
            FileInfo file = probe_file(path);  // a FIFO must not block here
            QVERIFY2(!file.error.isEmpty(), path.c_str());
            // A FileInfo that carries an error yields a page with empty text.
            QVERIFY(read_page(file, 0).text.isEmpty());
        }
        QCOMPARE(probe_file(fifo).error, u8("To nie jest zwykły plik"));
    }

    void a_file_gone_since_it_was_listed_reports_its_error() {
        QTemporaryDir dir;
        std::string path = dir.filePath("r.txt").toStdString();
        tx::test::write_file(path, "PARAGON\r\n");
        FileInfo file = probe_file(path);
        QVERIFY(file.error.isEmpty());
        // After the file is removed, the failure must arrive in page.error, with no text.
        QCOMPARE(unlink(path.c_str()), 0);
        Page page = read_page(file, 0);
        QVERIFY(!page.error.isEmpty());
        QVERIFY(page.text.isEmpty());
    }
};

QTEST_GUILESS_MAIN(PagesTest)
#include "pages_test.moc"
