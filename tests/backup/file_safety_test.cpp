// SPDX-License-Identifier: MIT
// What the copy's safety rests on, with the file calls failed one at a time (file_faults.h):
// a copied file reaches the disk (fsync) before it takes its name, every failed step ends with
// its own error, the older copy stays as it was and no partial file is left. The same for
// STATUS.TXT, RAPORT.TXT and a command's output file.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "backup/backup_support.h"
#include "backup/file_faults.h"
#include "commands/device_commands.h"
#include "commands/run_command.h"

namespace tx::backup::test {
namespace {

namespace fs = std::filesystem;

constexpr size_t kBigFile = 70'000;  // more than the copy gathers before it writes

// An STX device whose card also holds BIN/BIG.BIN, copied once into the work folder's "data".
struct CopiedCard {
    CopiedCard() {
        write_file(sim.card() + "/BIN/BIG.BIN", content(kBigFile, 'B'));
        set_mtime(sim.card() + "/BIN/BIG.BIN", 1700000000);
        const sim::Profile& p = sim.device().profile();
        device_folder = work.at("data/" + p.card_device_folder());
        backup_folder = device_folder + "/" + p.backup_folder;
    }

    static std::string content(size_t size, char first) {
        std::string text(size, '\0');
        for (size_t i = 0; i < size; ++i)
            text[i] = static_cast<char>(first + i % 7);
        return text;
    }

    int run() { return work.backup(work.at("data")); }

    // The card file changes: the next run copies it again.
    void change(const std::string& path) {
        const std::string card = sim.card() + "/" + path;
        write_file(card, content(fs::file_size(card) + 10, 'n'));
        set_mtime(card, 1710000000);
    }

    SimDevice sim{"stx-150"};
    SimLine line{sim, Line::tcp};
    Work work{line, true};
    std::string device_folder, backup_folder;
};

enum class Before { change_file, make_copy_writable };

struct SafetyCase {
    const char* name;
    FileFault fault;
    const char* file;  // below the backup folder: changed on the card first, named by the error
    Before before;
    uint8_t error;
    uint32_t extended;
};

// clang-format off
const SafetyCase kSafetyCases[] = {
    {"FlushBeforeTheRename", {FileCall::fsync, ".tavrinex-partial/ALL.BIN"}, "BIN/ALL.BIN",
     Before::change_file, 234, 8},
    {"WriteOfTheLastBlocks", {FileCall::write, ".tavrinex-partial/ALL.BIN", ENOSPC}, "BIN/ALL.BIN",
     Before::change_file, 234, 8},
    {"WriteInTheMiddle", {FileCall::write, ".tavrinex-partial/BIG.BIN", ENOSPC}, "BIN/BIG.BIN",
     Before::change_file, 234, 8},
    {"CloseOfTheCopy", {FileCall::close, ".tavrinex-partial/ALL.BIN"}, "BIN/ALL.BIN",
     Before::change_file, 234, 8},
    {"CreateOfTheCopy", {FileCall::openat, ".tavrinex-partial/ALL.BIN", EACCES}, "BIN/ALL.BIN",
     Before::change_file, 234, 6},
    {"RenameIntoPlace", {FileCall::rename, "BIN/ALL.BIN", EXDEV}, "BIN/ALL.BIN",
     Before::change_file, 234, 6},
    {"TimeOfTheCopy", {FileCall::futimens, ".tavrinex-partial/ALL.BIN", EPERM}, "BIN/ALL.BIN",
     Before::change_file, 234, 9},
    {"ReadOnlyOfTheCopy", {FileCall::fchmod, ".tavrinex-partial/ALL.BIN", EPERM}, "BIN/ALL.BIN",
     Before::change_file, 234, 14},
    {"ReadOnlyOfACopyMadeWritable", {FileCall::fchmod, "BIN/ALL.BIN", EPERM}, "BIN/ALL.BIN",
     Before::make_copy_writable, 234, 14},
};
// clang-format on

class FileSafety : public ::testing::TestWithParam<SafetyCase> {};

TEST_P(FileSafety, AFailedStepEndsWithItsErrorAndLeavesTheOlderCopy) {
    const SafetyCase& c = GetParam();
    CopiedCard b;
    ASSERT_EQ(b.run(), 0) << b.work.result_line();
    const std::string pc = b.backup_folder + "/" + c.file;
    if (c.before == Before::change_file) b.change(c.file);
    if (c.before == Before::make_copy_writable) {
        ASSERT_EQ(::chmod(pc.c_str(), 0644), 0);
    }
    Tree older = tree_of(b.work.at("data"));
    if (c.fault.call == FileCall::rename) {
        // The checksums that named the older file went just before the rename: a run that
        // fails from there on leaves no line that the files might not match.
        // It stands beside, withdrawn, for a check to name.
        const fs::path backup(b.backup_folder);
        const std::string manifest =
            backup.parent_path().filename().string() + "/" + backup.filename().string() + ".sha256";
        older[manifest + ".withdrawn"] = older[manifest];
        older.erase(manifest);
    }
    {
        FailingCalls failing(c.fault);
        EXPECT_EQ(b.run(), c.error) << b.work.result_line();
        EXPECT_GT(failing.failed(), 0) << file_call_name(c.fault.call);
    }
    EXPECT_EQ(b.work.d.error.extended, c.extended);
    EXPECT_EQ(b.work.d.result_path, pc);
    // The older copy, as it was; nothing half written, nothing left in the work folder.
    EXPECT_EQ(tree_difference(older, tree_of(b.work.at("data"))), "");

    ASSERT_EQ(b.run(), 0) << b.work.result_line();
    EXPECT_EQ(tree_difference(expected_copy(b.sim.card()), tree_of(b.backup_folder)), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, FileSafety, ::testing::ValuesIn(kSafetyCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FileSafety, AStatusFileThatDoesNotReachTheDiskLeavesTheOlderOne) {
    CopiedCard b;
    ASSERT_EQ(b.run(), 0) << b.work.result_line();
    const std::string status = b.device_folder + "/STATUS.TXT";
    const std::string older = integration::read_file(status);
    set_mtime(status, 1600000000);
    {
        FailingCalls failing({FileCall::fsync, ".tavrinex-partial/STATUS.TXT"});
        EXPECT_EQ(b.run(), 242) << b.work.result_line();
        EXPECT_EQ(failing.failed(), 1);
    }
    EXPECT_EQ(b.work.d.error.extended, 7u);
    EXPECT_EQ(b.work.result_line(),
              "242\t; blad nr 7 operacji na pliku statusu Tavrinex (" + status + ")");
    EXPECT_EQ(integration::read_file(status), older);
    EXPECT_EQ(mtime_of(status), 1600000000);
    EXPECT_FALSE(fs::exists(b.device_folder + "/.tavrinex-partial"));
}

// RAPORT.TXT that does not reach the disk, or whose close fails, fails a command that would
// have succeeded with 18, and is removed.
TEST(FileSafety, AReportThatDoesNotReachTheDiskIsError18) {
    for (FileCall call : {FileCall::fsync, FileCall::close}) {
        SCOPED_TRACE(file_call_name(call));
        CopiedCard b;
        {
            FailingCalls failing({call, "/RAPORT.TXT"});
            EXPECT_EQ(b.run(), 18);
            EXPECT_EQ(failing.failed(), 1);
        }
        EXPECT_FALSE(fs::exists(b.work.at("RAPORT.TXT")));
        // The copy itself is whole.
        EXPECT_EQ(tree_difference(expected_copy(b.sim.card()), tree_of(b.backup_folder)), "");
    }
}

// An output file that does not reach the disk is error 17; the descriptor is given up anyway.
TEST(FileSafety, AnOutputFileThatDoesNotReachTheDiskIsError17) {
    for (FileCall call : {FileCall::fsync, FileCall::close}) {
        SCOPED_TRACE(file_call_name(call));
        SimDevice sim("classic-116");
        SimLine line(sim, Line::tcp);
        Work work(line, false);
        write_file(work.at("in"), "#1\r\n#\r\n#\r\n");
        int result = 0;
        {
            // The first call is the check that the file can be made, before it is written.
            FailingCalls failing({call, "/out", EIO, 1});
            result = run_command(work.d, kONrKasy, "in", "out");
            EXPECT_EQ(failing.failed(), 1);
        }
        EXPECT_EQ(result, 17);
        EXPECT_EQ(work.result_line(), "17\t; nie mozna pisac do pliku wyjsciowego (out)");
        EXPECT_EQ(work.d.files.output, -1);
        EXPECT_EQ(run_command(work.d, kONrKasy, "in", "out"), 0) << work.result_line();
    }
}

}  // namespace
}  // namespace tx::backup::test
