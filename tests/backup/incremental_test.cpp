// SPDX-License-Identifier: MIT
// A second backup into the same data folder: what it reads again and what it leaves, the
// complete-copy flag, and an older copy that survives a copy broken off in the middle.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "backup/backup_support.h"

namespace tx::backup::test {
namespace {

namespace fs = std::filesystem;

struct Backup {
    Backup(const char* profile, bool mirlostx, Line on = Line::tcp, uint32_t timeout_s = 10)
        : sim(profile), line(sim, on), work(line, mirlostx, timeout_s) {
        const sim::Profile& p = sim.device().profile();
        backup_folder = work.at("data/" + p.card_device_folder() + "/" + p.backup_folder);
    }
    int run(const std::string& flag = "0") { return work.backup(work.at("data"), flag); }
    uint64_t blocks() { return sim.device().stats().blocks.load(); }
    std::string card(const std::string& path) const { return sim.card() + "/" + path; }
    std::string pc(const std::string& path) const { return backup_folder + "/" + path; }

    SimDevice sim;
    SimLine line;
    Work work;
    std::string backup_folder;
};

bool read_only(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && (st.st_mode & 0222) == 0;
}

TEST(Incremental, ATimeThatDiffersByNothingOrOneHourIsNotReadAgain) {
    Backup b("stx-150", true);
    ASSERT_EQ(b.run(), 0) << b.work.result_line();
    const std::time_t card_time = mtime_of(b.card("BIN/ALL.BIN"));
    struct Row {
        long long difference;  // PC time minus card time, seconds
        bool read;
    };
    const Row rows[] = {{0, false},   {3600, false}, {-3600, false}, {1, true},     {-1, true},
                        {3599, true}, {-3599, true}, {3601, true},   {-3601, true}, {7200, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE("difference " + std::to_string(row.difference));
        set_mtime(b.pc("BIN/ALL.BIN"), card_time + row.difference);
        uint64_t before = b.blocks();
        ASSERT_EQ(b.run(), 0) << b.work.result_line();
        // ALL.BIN is 1000 bytes: two blocks of 500; no other file is read.
        EXPECT_EQ(b.blocks() - before, row.read ? 2u : 0u);
        EXPECT_EQ(mtime_of(b.pc("BIN/ALL.BIN")), row.read ? card_time : card_time + row.difference);
        EXPECT_TRUE(read_only(b.pc("BIN/ALL.BIN")));
    }
    EXPECT_EQ(tree_difference(expected_copy(b.sim.card()), tree_of(b.backup_folder)), "");
}

TEST(Incremental, AChangedFileThatIsReadOnlyOnThePcIsReplacedAndReadOnlyAgain) {
    Backup b("classic-116", false, Line::pty);
    ASSERT_EQ(b.run(), 0) << b.work.result_line();
    ASSERT_TRUE(read_only(b.pc("BIN/ALL.BIN")));
    write_file(b.card("BIN/ALL.BIN"), std::string(450, 'x'));
    set_mtime(b.card("BIN/ALL.BIN"), mtime_of(b.card("BIN/EMPTY.BIN")) + 86400);
    uint64_t before = b.blocks();
    ASSERT_EQ(b.run(), 0) << b.work.result_line();
    EXPECT_EQ(b.blocks() - before, 3u);  // 450 bytes in blocks of 200
    EXPECT_EQ(integration::read_file(b.pc("BIN/ALL.BIN")), std::string(450, 'x'));
    EXPECT_TRUE(read_only(b.pc("BIN/ALL.BIN")));
    EXPECT_EQ(tree_difference(expected_copy(b.sim.card()), tree_of(b.backup_folder)), "");
}

// A rewrite that keeps the file's time (a device that sets it, a copy in the same second):
// the size alone tells that it changed.
TEST(Incremental, ASizeThatChangedWithTheTimeKeptIsReadAgain) {
    Backup b("text-130", false);
    ASSERT_EQ(b.run(), 0) << b.work.result_line();
    const std::time_t card_time = mtime_of(b.card("BIN/ALL.BIN"));
    write_file(b.card("BIN/ALL.BIN"), std::string(1001, 'y'));
    set_mtime(b.card("BIN/ALL.BIN"), card_time);
    uint64_t before = b.blocks();
    ASSERT_EQ(b.run(), 0) << b.work.result_line();
    EXPECT_GT(b.blocks(), before);
    EXPECT_EQ(integration::read_file(b.pc("BIN/ALL.BIN")), std::string(1001, 'y'));
    EXPECT_EQ(tree_difference(expected_copy(b.sim.card()), tree_of(b.backup_folder)), "");
}

// A copy that a user made writable is made read-only again, without reading it again.
TEST(Incremental, AnUnchangedCopyMadeWritableIsMadeReadOnlyAgain) {
    Backup b("classic-116", false);
    ASSERT_EQ(b.run(), 0) << b.work.result_line();
    ASSERT_EQ(::chmod(b.pc("BIN/ALL.BIN").c_str(), 0664), 0);
    uint64_t before = b.blocks();
    ASSERT_EQ(b.run(), 0) << b.work.result_line();
    EXPECT_EQ(b.blocks(), before);
    EXPECT_TRUE(read_only(b.pc("BIN/ALL.BIN")));
    EXPECT_EQ(tree_difference(expected_copy(b.sim.card()), tree_of(b.backup_folder)), "");
}

TEST(Incremental, CompleteCopyIntoAnExistingBackupFolderIsRefused) {
    Backup b("text-130", false);
    ASSERT_EQ(b.run("1"), 0) << b.work.result_line();
    uint64_t before = b.blocks();
    EXPECT_EQ(b.run("1"), 234);
    EXPECT_EQ(b.work.d.error.extended, 5u);
    EXPECT_EQ(b.work.d.result_path, b.backup_folder);
    // The value alone: the text of error 5 is not its description.
    EXPECT_EQ(b.work.result_line(), "234\t; blad rozszerzony 0005 (" + b.backup_folder + ")");
    EXPECT_EQ(b.blocks(), before);
}

TEST(Incremental, AnEmptyCardGivesAnEmptyBackupFolderAndAStatusFile) {
    Backup b("stx-150", true);
    fs::remove_all(b.sim.card());
    fs::create_directory(b.sim.card());
    ASSERT_EQ(b.run(), 0) << b.work.result_line();
    EXPECT_TRUE(tree_of(b.backup_folder).empty());
    EXPECT_EQ(lines_of(integration::read_file(b.backup_folder + "/../STATUS.TXT")).size(), 8u);
}

struct DropCase {
    const char* name;
    const char* profile;
    bool mirlostx;
    const char* fault;  // drops the line at the second block of the changed file
};

const DropCase kDropCases[] = {
    {"Stx", "stx-150", true, "drop:DFR:2"},
    {"Classic", "classic-116", false, "drop:104.4:1"},
    {"Text", "text-130", false, "drop:LeC:1"},
};

class DroppedLine : public ::testing::TestWithParam<DropCase> {};

TEST_P(DroppedLine, InTheMiddleOfAChangedFileLeavesTheOlderCopy) {
    // A closed connection is told from a slow device only by the time-out.
    Backup b(GetParam().profile, GetParam().mirlostx, Line::tcp, 3);
    ASSERT_EQ(b.run(), 0) << b.work.result_line();
    const Tree older = tree_of(b.backup_folder);

    // ALL.BIN changes to 1200 bytes: more than one block in every access method.
    std::string changed(1200, '\0');
    for (size_t i = 0; i < changed.size(); ++i)
        changed[i] = static_cast<char>(255 - i % 256);
    write_file(b.card("BIN/ALL.BIN"), changed);
    b.sim.add_fault(GetParam().fault);
    EXPECT_EQ(b.run(), 64) << b.work.result_line();
    EXPECT_EQ(b.work.d.result_path, b.pc("BIN/ALL.BIN"));
    EXPECT_EQ(tree_difference(older, tree_of(b.backup_folder)), "");

    ASSERT_EQ(b.run(), 0) << b.work.result_line();
    EXPECT_EQ(integration::read_file(b.pc("BIN/ALL.BIN")), changed);
    EXPECT_EQ(tree_difference(expected_copy(b.sim.card()), tree_of(b.backup_folder)), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, DroppedLine, ::testing::ValuesIn(kDropCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tx::backup::test
