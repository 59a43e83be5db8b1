// SPDX-License-Identifier: MIT
// Command-file lines: typed reading, terminators, counters and the exported file operations.

#include "driver/textfile.h"

#include <gtest/gtest.h>

#include "driver/work_dir_support.h"
#include "platform/files.h"
#include "tavrinex/tavrinex.h"

namespace tx {
namespace {

class TextFile : public test::WorkDir {
  protected:
    // Opens a command file for the fixture's Driver; these tests pass mode 0 for reading and mode
    // 1 for writing.
    int open(const std::string& name, int mode = 0) { return open_command_file(d, name, mode); }
    Driver d;
};

TEST_F(TextFile, TypedReaderSkipsCommentsAndEmptyLines) {
    // Three "#" header lines, a comment and an empty line come before one data line. input_lines
    // counts all six lines, the header counter three and the data counter one.
    write("IN", "#1\r\n#\r\n#\r\n;comment\r\n\r\n$A\tB\r\n");
    int fd = open("IN");
    d.files.input = fd;
    std::string line;
    bool stray = true;
    ASSERT_TRUE(read_header_line(d, fd, line, stray));
    EXPECT_EQ(line, "1");
    ASSERT_TRUE(read_header_line(d, fd, line, stray));
    EXPECT_EQ(line, "");
    ASSERT_TRUE(read_header_line(d, fd, line, stray));
    ASSERT_TRUE(read_data_line(d, fd, line, stray));
    EXPECT_EQ(line, "A\tB");
    // stray stays false both after the data line and at the end of the file.
    EXPECT_FALSE(stray);
    EXPECT_FALSE(read_data_line(d, fd, line, stray));
    EXPECT_FALSE(stray);
    EXPECT_EQ(d.count.input_lines, 6u);
    EXPECT_EQ(d.count.input_header_lines, 3u);
    EXPECT_EQ(d.count.input_data_lines, 1u);
    close_command_file(fd);
}

TEST_F(TextFile, StrayLineStopsTheTypedReader) {
    // "X" has no "$" or "#", so the data reader stops there with stray set and an empty line. The
    // line number and text go to other_location, and the next call goes on past it.
    write("F", "$1\r\nX\r\n$2\r\n");
    int fd = open("F");
    std::string line;
    bool stray = false;
    ASSERT_TRUE(read_data_line(d, fd, line, stray));
    EXPECT_FALSE(read_data_line(d, fd, line, stray));
    EXPECT_TRUE(stray);
    EXPECT_EQ(line, "");
    // The line number is 1-based: "X" is the file's second line.
    EXPECT_EQ(d.other_location.line, 2u);
    EXPECT_EQ(d.other_location.text, "X");
    ASSERT_TRUE(read_data_line(d, fd, line, stray));
    EXPECT_EQ(line, "2");
    close_command_file(fd);
}

TEST_F(TextFile, TerminatorMatchingAndLastLineWithoutTerminator) {
    struct Case {
        std::string terminator, content;
        std::vector<std::string> lines;
    } cases[] = {
        {"\r\n", "a\r\nb", {"a", "b"}},
        {"\r\n", "a\rb\r\n", {"a\rb"}},
        {"\n", "a\nb\n", {"a", "b"}},
        {"\r\n", "a\r", {"a\r"}},  // held bytes at the end of the file belong to the line
        {"\x01\x02", "x\x01\x02y", {"x", "y"}},
        // The byte that breaks a match may begin the terminator itself.
        {"\r\n", "$e\r\r\n$next\r\n", {"$e\r", "$next"}},
        {"\r\n", "a\r\r\r\nb", {"a\r\r", "b"}},
        {"\x01\x01\x02", "x\x01\x01\x01\x02y", {"x\x01", "y"}},
    };
    // read_raw_line splits on d.terminator, whatever its length. When a partial match breaks, its
    // held bytes go back into the line and the breaking byte is tried as a new start, so
    // "a\r\r\r\n" ends the line after "a\r\r".
    for (const auto& c : cases) {
        d.terminator = c.terminator;
        write("T", c.content);
        int fd = open("T");
        std::vector<std::string> got;
        std::string line;
        while (read_raw_line(d, fd, line) != RawLine::end)
            got.push_back(line);
        EXPECT_EQ(got, c.lines) << testing::PrintToString(c.content);
        close_command_file(fd);
    }
}

TEST_F(TextFile, OverlongLineIsNotRead) {
    // The limit includes the "$", so this line is kLineMax + 1 bytes long. It is not read and is
    // not treated as stray.
    write("L", "$" + std::string(kLineMax, 'x') + "\r\n$ok\r\n");
    int fd = open("L");
    std::string line;
    bool stray = true;
    EXPECT_FALSE(read_data_line(d, fd, line, stray));
    EXPECT_FALSE(stray);
    EXPECT_TRUE(line.empty());
    // A line of exactly the limit is read.
    write("M", "$" + std::string(kLineMax - 1, 'y') + "\r\n");
    int fd2 = open("M");
    EXPECT_TRUE(read_data_line(d, fd2, line, stray));
    EXPECT_EQ(line.size(), kLineMax - 1);
    close_command_file(fd);
    close_command_file(fd2);
}

TEST_F(TextFile, WritesUseTheTerminatorAndCountOutputLines) {
    d.header[0] = "h1";
    d.header[1] = "h2";
    d.header[2] = "h3";
    int fd = open("OUT", 1);
    d.files.output = fd;
    ASSERT_TRUE(write_header(d, fd));
    // The header went out before the terminator changed, so it ends in CRLF, while the data line
    // uses "\n".
    ASSERT_TRUE(write_header(d, fd));  // written once only
    d.terminator = "\n";
    ASSERT_TRUE(write_data_line(d, fd, "A\tB"));
    close_command_file(fd);
    EXPECT_EQ(read("OUT"), "#h1\r\n#h2\r\n#h3\r\n$A\tB\n");
    // output_lines counts the three header lines and the data line.
    EXPECT_EQ(d.count.output_lines, 4u);
    EXPECT_EQ(d.count.output_data_lines, 1u);
}

TEST_F(TextFile, FieldsAndTheirErrorLocation) {
    std::string out;
    // Fields are counted from 1 and separated by tabs unless another separator is given. An empty
    // field, field 0 or a number past the end returns false.
    EXPECT_TRUE(field_of("A\t\tC", 1, out));
    EXPECT_EQ(out, "A");
    EXPECT_FALSE(field_of("A\t\tC", 2, out));
    EXPECT_TRUE(field_of("A\t\tC", 3, out));
    EXPECT_EQ(out, "C");
    EXPECT_FALSE(field_of("A\t\tC", 4, out));
    EXPECT_FALSE(field_of("A", 0, out));
    EXPECT_TRUE(field_of("COM1:9600", 2, out, ':'));
    EXPECT_EQ(out, "9600");

    write("IN", "$a\tb\r\n");
    d.files.input = open("IN");
    std::string line;
    bool stray;
    ASSERT_TRUE(read_data_line(d, d.files.input, line, stray));
    // take_field keeps the field number in input_location, where an error about it can point.
    EXPECT_TRUE(take_field(d, "A\tB", 2, out));  // compared upper-cased
    EXPECT_EQ(d.input_location.field, 2);
    close_command_file(d.files.input);
}

TEST_F(TextFile, ExportedOperations) {
    int32_t h = -1;
    // The exported operations return 1 on success and 0 on failure. Closing sets the handle back
    // to -1, and a failed open leaves it at -1.
    ASSERT_EQ(OtwartoPlik(&h, "X.TXT", 1), 1);
    EXPECT_EQ(ZapisanoDoPlikuLinieDanych(h, "1\t2"), 1);
    EXPECT_EQ(ZapisanoDoPlikuLinie(h, ";c"), 1);
    EXPECT_EQ(ZamknieciePliku(&h), 1);
    EXPECT_EQ(h, -1);

    ASSERT_EQ(OtwartoPlik(&h, "x.txt", 0), 1);  // the name ignores case
    char line[TAVRINEX_TEXT_BUFFER];
    uint8_t stray = 9;
    // Moje_feof reports the end only after a read has found nothing more.
    EXPECT_EQ(Moje_feof(h), 0);
    EXPECT_EQ(OdczytanoZPlikuLinieDanych(h, line, &stray), 1);
    EXPECT_STREQ(line, "1\t2");
    // Asking for a "$" line at the end returns 0 and clears stray.
    EXPECT_EQ(OdczytanoZPlikuKonkretnaLinie(h, '$', line, &stray), 0);
    EXPECT_EQ(stray, 0);
    EXPECT_EQ(Moje_feof(h), 1);
    EXPECT_EQ(ZamknieciePliku(&h), 1);

    EXPECT_EQ(OtwartoPlik(&h, "missing", 0), 0);
    EXPECT_EQ(h, -1);
    // Mode 7 is refused.
    EXPECT_EQ(OtwartoPlik(&h, "X.TXT", 7), 0);
}

TEST_F(TextFile, ExclusiveFilesRefuseASecondOpener) {
    write("IN", "#1\r\n");
    int first = open("IN");
    ASSERT_GE(first, 0);
    // A command file held open refuses a second opener under any case of its name, and the refused
    // write open does not truncate the file first.
    EXPECT_LT(open("in", 1), 0);      // the same file under another case
    EXPECT_EQ(read("IN"), "#1\r\n");  // the refused opener truncated nothing
    close_command_file(first);
    int again = open("in", 1);
    EXPECT_GE(again, 0);
    close_command_file(again);
    // Once the first handle is closed, the write open succeeds and truncates the file.
    EXPECT_EQ(read("IN"), "");
}

TEST_F(TextFile, SharingBetweenTwoOpeners) {
    using platform::Share;
    struct Case {
        Share held, wanted;
        bool opens;
    } cases[] = {
        {Share::none, Share::none, false},       {Share::none, Share::read, false},
        {Share::none, Share::read_write, false}, {Share::read, Share::none, false},
        {Share::read, Share::read, true},        {Share::read_write, Share::read_write, true},
        {Share::read_write, Share::none, false},
    };
    // Each case holds the file for reading with one sharing mode, then opens it for writing with
    // another. A refused open leaves "keep" in place, and an accepted one truncates it.
    for (const auto& c : cases) {
        write("F", "keep\r\n");
        int held = platform::open_file("F", platform::OpenMode::read, c.held);
        ASSERT_GE(held, 0);
        // The lower-case name reaches the same file.
        int second = platform::open_file("f", platform::OpenMode::write_truncate, c.wanted);
        EXPECT_EQ(second >= 0, c.opens)
            << static_cast<int>(c.held) << " then " << static_cast<int>(c.wanted);
        if (second >= 0) platform::close_file(second);
        EXPECT_EQ(read("F"), c.opens ? "" : "keep\r\n");
        platform::close_file(held);
    }
}

}  // namespace
}  // namespace tx
