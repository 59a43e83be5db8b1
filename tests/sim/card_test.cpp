// SPDX-License-Identifier: MIT
// The card folder, card paths, profiles and the card generator.

#include "sim/card.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "sim/crc.h"
#include "sim/make_card.h"
#include "sim/sim_support.h"

namespace tx::sim::test {
namespace {

// 0xBB3D is the standard CRC-16/ARC check value for the ASCII digits "123456789". An empty input
// leaves the register at its zero start.
TEST(Checksums, KnownValues) {
    EXPECT_EQ(crc16_arc(bytes("123456789")), 0xBB3D);
    EXPECT_EQ(crc16_arc({}), 0);
    uint32_t c = 0;
    // crc32_step folds one byte into a running register, so the caller chooses the start value,
    // here 0.
    for (uint8_t b : bytes("123456789"))
        c = crc32_step(c, b);
    EXPECT_EQ(c, 0x2DFD2D88u);  // the CRC-32 register from 0 without the final XOR
}

// parse_card_path gives ok with the components, empty for a bare root, or refused. A path must
// start with a separator, after an optional one-letter drive and colon. Slash and backslash mix
// freely. Empty components, "." and "..", a trailing separator, a drive after the root and control
// bytes are refused, while "..." is an ordinary name.
TEST(CardPath, ReadAsTheDeviceReadsIt) {
    struct Case {
        const char* path;
        PathCheck check;
        std::vector<std::string> components;
    } cases[] = {
        {"/A.TXT", PathCheck::ok, {"A.TXT"}},
        {"\\DOC\\B.BIN", PathCheck::ok, {"DOC", "B.BIN"}},
        {"/DOC\\B.BIN", PathCheck::ok, {"DOC", "B.BIN"}},
        {"A:/DOC/B.BIN", PathCheck::ok, {"DOC", "B.BIN"}},
        {"c:\\A.TXT", PathCheck::ok, {"A.TXT"}},
        {"/...", PathCheck::ok, {"..."}},
        {"/", PathCheck::empty, {}},
        {"C:\\", PathCheck::empty, {}},
        {"", PathCheck::refused, {}},
        {"A.TXT", PathCheck::refused, {}},
        {"C:A.TXT", PathCheck::refused, {}},
        {"/..", PathCheck::refused, {}},
        {"/DOC/../A.TXT", PathCheck::refused, {}},
        {"/./A.TXT", PathCheck::refused, {}},
        {"//A.TXT", PathCheck::refused, {}},
        {"/DOC//B.BIN", PathCheck::refused, {}},
        {"/DOC/", PathCheck::refused, {}},
        {"/C:/A.TXT", PathCheck::refused, {}},
        {"/A\x01.TXT", PathCheck::refused, {}},
    };
    // Only ok rows carry expected components, so the components are compared only for them.
    for (const Case& c : cases) {
        std::vector<std::string> components;
        EXPECT_EQ(parse_card_path(c.path, components), c.check) << c.path;
        if (c.check == PathCheck::ok) {
            EXPECT_EQ(components, c.components) << c.path;
        }
    }
}

// list returns each folder before the files inside it. Paths are relative to the root and use
// forward slashes. local_date14 renders each modification time as fourteen digits in local time.
TEST(CardFolder, ListsFoldersBeforeTheirFilesWithSizesAndLocalTimes) {
    TempDir dir;
    make_test_card(dir.path());
    auto entries = Card(dir.path()).list();
    ASSERT_EQ(entries.size(), 4u);
    struct Expected {
        bool folder;
        const char* path;
        uint32_t size;
        const char* date;
    } expected[] = {{false, "A.TXT", 5, "20240102102030"},
                    {true, "DOC", 0, "20240203040506"},
                    {false, "DOC/B.BIN", 300, "20241231235959"},
                    {false, "DOC/EMPTY.TXT", 0, "20240615120000"}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(entries[i].folder, expected[i].folder);
        EXPECT_EQ(entries[i].path, expected[i].path);
        // A folder's size is not checked.
        if (!entries[i].folder) {
            EXPECT_EQ(entries[i].size, expected[i].size);
        }
        EXPECT_EQ(local_date14(entries[i].mtime), expected[i].date);
    }
    // card_path_text turns a relative card path into one of three device forms: a leading slash,
    // backslashes throughout, or drive A: with backslashes.
    EXPECT_EQ(card_path_text("DOC/B.BIN", PathStyle::slash), "/DOC/B.BIN");
    EXPECT_EQ(card_path_text("DOC/B.BIN", PathStyle::backslash), "\\DOC\\B.BIN");
    EXPECT_EQ(card_path_text("DOC/B.BIN", PathStyle::drive), "A:\\DOC\\B.BIN");
}

// Each shipped profile is looked up by name and must carry at least one header line.
TEST(Profiles, TheShippedOnesLoad) {
    struct Case {
        const char* name;
        Family family;
        uint32_t type;
    } cases[] = {{"classic-116", Family::classic, 116},
                 {"classic-100", Family::classic, 100},
                 {"text-130", Family::classic_text, 130},
                 {"stx-150", Family::mirlostx, 150},
                 {"resync-151", Family::classic, 151}};
    for (const Case& c : cases) {
        Profile p = shipped_profile(c.name);
        EXPECT_EQ(p.family, c.family) << c.name;
        EXPECT_EQ(p.type, c.type) << c.name;
        EXPECT_FALSE(p.header_lines.empty()) << c.name;
    }
    EXPECT_TRUE(shipped_profile("classic-116").block128);
    EXPECT_FALSE(shipped_profile("classic-100").block0);
    EXPECT_TRUE(shipped_profile("resync-151").resync_after_nak);
    // Header lines keep their leading spaces.
    EXPECT_EQ(shipped_profile("classic-116").header_lines[0], "   SKLEP SPOZYWCZY");
}

// On a bad value, parse_profile returns an empty result and names the section and key. A line that
// is neither a section nor a key is named by its line number.
TEST(Profiles, BadValuesAreNamed) {
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"[device]\ntype = x\n", "[device] type"},
        {"[device]\nversion = 256\n", "[device] version"},
        {"[device]\nfamily = modem\n", "[device] family"},
        {"[device]\ninfo_blocks = 0, 2\n", "[device] info_blocks"},
        {"[device]\nrefuse = 300\n", "[device] refuse"},
        {"[card]\nstate = wet\n", "[card] state"},
        {"[card]\nclassic_block = 213\n", "classic_block"},
        {"[card]\nbackup_folder = 0123456789012345678901234567890\n", "backup_folder"},
        {"[mirlostx]\nstatus_pages = 0x100000000\n", "status_pages"},
        {"[status]\nno_reports = 2\n", "no_reports"},
        {"just a line\n", "line 1"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(parse_profile(c.text, error)) << c.text;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.text << " -> " << error;
    }
    std::string error;
    // Section and key names ignore case, numbers may be hexadecimal (0x74 is 116), and quotes keep
    // surrounding spaces. Lines starting with ";" are comments. Setting only line2 yields two
    // header lines, the first one blank.
    auto p = parse_profile(
        "; comment\n[Device]\nType = 0x74\nmodel = \" Ovu \"\n[header]\nline2 = B\n", error);
    ASSERT_TRUE(p) << error;
    EXPECT_EQ(p->type, 116u);
    EXPECT_EQ(p->model, " Ovu ");
    EXPECT_EQ(p->header_lines, (std::vector<std::string>{"", "B"}));
}

// Renders a card tree as one line per entry: path, size and local date, plus a CRC-16 of each
// file's content. Two trees can then be compared as plain strings.
std::string describe(const std::string& root) {
    std::ostringstream out;
    for (const CardEntry& e : Card(root).list()) {
        out << e.path << " " << e.size << " " << local_date14(e.mtime);
        if (!e.folder) {
            std::ifstream f(root + "/" + e.path, std::ios::binary);
            // The default-constructed second iterator is end of stream, so the whole file is read.
            std::string content((std::istreambuf_iterator<char>(f)), {});
            out << " " << crc16_arc(bytes(content));
        }
        out << "\n";
    }
    return out.str();
}

// The same arguments must give identical trees on every run. Changing only the last argument from
// 9 to 10 must change at least one name, size, date or content.
TEST(MakeCard, SameSeedSameCard) {
    TempDir a, b, c;
    std::string error;
    ASSERT_TRUE(make_card({a.path() + "/card", 40, 333, 9}, error)) << error;
    ASSERT_TRUE(make_card({b.path() + "/card", 40, 333, 9}, error)) << error;
    ASSERT_TRUE(make_card({c.path() + "/card", 40, 333, 10}, error)) << error;
    std::string first = describe(a.path() + "/card");
    EXPECT_EQ(first, describe(b.path() + "/card"));
    EXPECT_NE(first, describe(c.path() + "/card"));

    auto entries = Card(a.path() + "/card").list();
    size_t files = 0;
    for (const CardEntry& e : entries) {
        if (e.folder) continue;
        ++files;
        EXPECT_EQ(e.size, 333u);
        // Each generated file sits three folders deep under a fixed-width name, so every path has
        // the length of the sample.
        EXPECT_EQ(e.path.size(), std::string("2024/01/02/R0000001.TXT").size()) << e.path;
    }
    EXPECT_EQ(files, 40u);
    // The count is 40 files plus at least one folder at each of the three levels.
    EXPECT_GE(entries.size(), 40u + 3u);  // at least one year, month and day folder
}

// make_card fails with a message when the target already holds a card.
TEST(MakeCard, RefusesAFolderThatHoldsSomething) {
    TempDir dir;
    make_test_card(dir.path());
    std::string error;
    EXPECT_FALSE(make_card({dir.path(), 3, 10, 1}, error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace tx::sim::test
