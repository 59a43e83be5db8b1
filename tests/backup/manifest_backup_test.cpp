// SPDX-License-Identifier: MIT
// BACKUP_FOLDER.sha256 as X000034X writes it: byte for byte what sha256sum writes for the copy
// (and sha256sum -c passes), in each access method; which lines an incremental run keeps, takes
// anew or drops; and a manifest that cannot be written, which fails the run and leaves the
// older one.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "backup/backup_check.h"
#include "backup/backup_command.h"
#include "backup/backup_support.h"
#include "backup/file_faults.h"
#include "commands/device_commands.h"
#include "commands/run_command.h"

namespace tx::backup::test {
namespace {

namespace fs = std::filesystem;

struct Copy {
    Copy(const char* profile, bool mirlostx, Line on = Line::inproc)
        : sim(profile), line(sim, on), work(line, mirlostx) {
        const sim::Profile& p = sim.device().profile();
        name = p.backup_folder;
        device_folder = work.at("data/" + p.card_device_folder());
        backup_folder = device_folder + "/" + name;
        manifest = device_folder + "/" + name + ".sha256";
    }
    int run() { return work.backup(work.at("data")); }
    uint64_t blocks() { return sim.device().stats().blocks.load(); }
    std::string card(const std::string& path) const { return sim.card() + "/" + path; }
    std::string pc(const std::string& path) const { return backup_folder + "/" + path; }
    std::string expected() const { return sha256sum_of_folder(device_folder, name); }
    std::string text() const { return integration::read_file(manifest); }
    // A file of the card gets new content and a new time: the next run reads it again.
    void change_on_card(const std::string& path, const std::string& content) {
        write_file(card(path), content);
        set_mtime(card(path), 1710000000);
    }

    SimDevice sim;
    SimLine line;
    Work work;
    std::string name, device_folder, backup_folder, manifest;
};

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        out.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

struct Method {
    const char* name;
    const char* profile;
    bool mirlostx;
    Line line;
};

const Method kMethods[] = {
    {"Stx", "stx-150", true, Line::tcp},
    {"Classic", "classic-116", false, Line::pty},
    {"Text", "text-130", false, Line::inproc},
};

class ManifestOfABackup : public ::testing::TestWithParam<Method> {};

TEST_P(ManifestOfABackup, IsWhatSha256sumWritesAndPassesItsCheck) {
    Copy c(GetParam().profile, GetParam().mirlostx, GetParam().line);
    ASSERT_EQ(c.run(), 0) << c.work.result_line();
    const std::string text = c.text();
    EXPECT_EQ(text, c.expected());
    // Five card files: three receipts and the two of BIN.
    EXPECT_EQ(lines(text).size(), 5u);
    int status = -1;
    std::string out = shell("cd " + shell_quoted(c.device_folder) + " && sha256sum -c --strict " +
                                shell_quoted(c.name + ".sha256") + " 2>&1",
                            status);
    EXPECT_EQ(status, 0) << out;
    struct stat st {};
    ASSERT_EQ(::stat(c.manifest.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0222, 0u) << "read-only, as the files it proves";
    EXPECT_FALSE(fs::exists(c.device_folder + "/.tavrinex-partial"));
    EXPECT_EQ(check_backup_folder(c.backup_folder).outcome, CheckOutcome::ok);
}

INSTANTIATE_TEST_SUITE_P(Methods, ManifestOfABackup, ::testing::ValuesIn(kMethods),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(IncrementalManifest, AnUnchangedCardLeavesItAsItWasAndReadsNoFile) {
    Copy c("stx-150", true);
    ASSERT_EQ(c.run(), 0) << c.work.result_line();
    const std::string first = c.text();
    const uint64_t before = c.blocks();
    ASSERT_EQ(c.run(), 0) << c.work.result_line();
    EXPECT_EQ(c.blocks(), before);
    EXPECT_EQ(c.text(), first);
}

TEST(IncrementalManifest, OneChangedFileUpdatesExactlyItsLine) {
    Copy c("classic-116", false);
    ASSERT_EQ(c.run(), 0) << c.work.result_line();
    const std::vector<std::string> first = lines(c.text());
    c.change_on_card("BIN/ALL.BIN", std::string(450, 'x'));
    const uint64_t before = c.blocks();
    ASSERT_EQ(c.run(), 0) << c.work.result_line();
    EXPECT_EQ(c.blocks() - before, 3u) << "450 bytes in blocks of 200, and nothing else";
    const std::vector<std::string> second = lines(c.text());
    ASSERT_EQ(second.size(), first.size());
    int differing = 0;
    for (size_t i = 0; i < first.size(); ++i) {
        if (first[i] == second[i]) continue;
        ++differing;
        EXPECT_EQ(second[i].substr(64), "  " + c.name + "/BIN/ALL.BIN");
    }
    EXPECT_EQ(differing, 1);
    EXPECT_EQ(c.text(), c.expected());
}

// A backup folder of an older version has no manifest: the next run writes one for every file,
// reading each PC copy once and nothing from the card.
TEST(IncrementalManifest, ABackupFromBeforeChecksumsGetsThemWithoutReadingTheCard) {
    Copy c("text-130", false);
    ASSERT_EQ(c.run(), 0) << c.work.result_line();
    const std::string first = c.text();
    ASSERT_EQ(::unlink(c.manifest.c_str()), 0);
    const uint64_t before = c.blocks();
    ASSERT_EQ(c.run(), 0) << c.work.result_line();
    EXPECT_EQ(c.blocks(), before);
    EXPECT_EQ(c.text(), first);
}

TEST(IncrementalManifest, AFileMissingOnThePcIsCopiedAgainWithItsLine) {
    Copy c("stx-150", true);
    ASSERT_EQ(c.run(), 0) << c.work.result_line();
    const std::string first = c.text();
    ASSERT_EQ(::unlink(c.pc("BIN/ALL.BIN").c_str()), 0);
    const uint64_t before = c.blocks();
    ASSERT_EQ(c.run(), 0) << c.work.result_line();
    EXPECT_EQ(c.blocks() - before, 2u) << "ALL.BIN alone, in two blocks of 500";
    EXPECT_EQ(c.text(), first);
}

// What the manifest is for: a copy that changed on the PC (a disk error, an edit) keeps the
// digest it was written with, so the check finds it.
TEST(IncrementalManifest, ACopyChangedOnThePcKeepsTheDigestItWasWrittenWith) {
    Copy c("stx-150", true);
    ASSERT_EQ(c.run(), 0) << c.work.result_line();
    const std::string first = c.text();
    const std::string pc = c.pc("BIN/ALL.BIN");
    const std::time_t time = mtime_of(pc);
    ASSERT_EQ(::chmod(pc.c_str(), 0644), 0);
    std::string content = integration::read_file(pc);
    content[500] ^= 0x01;
    write_file(pc, content);
    set_mtime(pc, time);
    const uint64_t before = c.blocks();
    ASSERT_EQ(c.run(), 0) << c.work.result_line();
    EXPECT_EQ(c.blocks(), before) << "same size and time: not read again";
    EXPECT_EQ(c.text(), first);
    CheckSummary checked = check_backup_folder(c.backup_folder);
    EXPECT_EQ(checked.outcome, CheckOutcome::differs);
    EXPECT_EQ(checked.changed, 1u);
}

// A link where a copy should be is never read for its digest: the file is copied again, and the
// link's target is left alone.
// A link in place of a copy is neither hashed nor followed nor replaced: the run ends with 234
// and 7 naming it, and what it points at stays as it was. Once it is gone the file is copied
// again.
TEST(IncrementalManifest, ALinkInPlaceOfACopyIsRefusedNotHashed) {
    Copy c("classic-116", false);
    ASSERT_EQ(c.run(), 0) << c.work.result_line();
    const std::string first = c.text();
    ASSERT_EQ(::unlink(c.manifest.c_str()), 0);
    const std::string pc = c.pc("BIN/ALL.BIN");
    const std::string elsewhere = c.work.at("elsewhere.bin");
    write_file(elsewhere, std::string(1000, 'e'));
    set_mtime(elsewhere, mtime_of(pc));
    ASSERT_EQ(::chmod(elsewhere.c_str(), 0644), 0);
    ASSERT_EQ(::unlink(pc.c_str()), 0);
    ASSERT_EQ(::symlink(elsewhere.c_str(), pc.c_str()), 0);
    EXPECT_EQ(c.run(), 234) << c.work.result_line();
    EXPECT_EQ(c.work.d.error.extended, 7u);
    EXPECT_EQ(c.work.d.result_path, pc);
    EXPECT_TRUE(fs::is_symlink(pc));
    EXPECT_EQ(integration::read_file(elsewhere), std::string(1000, 'e'));
    struct stat st {};
    ASSERT_EQ(::stat(elsewhere.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u) << "not made read-only through the link";

    ASSERT_EQ(::unlink(pc.c_str()), 0);
    ASSERT_EQ(c.run(), 0) << c.work.result_line();
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(pc)));
    EXPECT_EQ(integration::read_file(pc), integration::read_file(c.card("BIN/ALL.BIN")));
    EXPECT_EQ(c.text(), first);
}

TEST(IncrementalManifest, AFileTheCardNoLongerListsKeepsItsLineWhileItStaysOnThePc) {
    Copy c("stx-150", true);
    ASSERT_EQ(c.run(), 0) << c.work.result_line();
    const std::string first = c.text();
    ASSERT_EQ(::unlink(c.card("BIN/EMPTY.BIN").c_str()), 0);
    ASSERT_EQ(c.run(), 0) << c.work.result_line();
    EXPECT_EQ(c.text(), first);
    ASSERT_EQ(::unlink(c.pc("BIN/EMPTY.BIN").c_str()), 0);
    ASSERT_EQ(c.run(), 0) << c.work.result_line();
    EXPECT_EQ(c.text(), c.expected());
    EXPECT_EQ(lines(c.text()).size(), 4u);
}

TEST(IncrementalManifest, TheCommandWithoutChecksumsWritesNone) {
    Copy c("stx-150", true);
    c.work.write_input(c.work.at("data"));
    CommandSpec plain = kX000034X;
    plain.body = backup_card_without_manifest;
    ASSERT_EQ(run_command(c.work.d, plain, "in"), 0) << c.work.result_line();
    EXPECT_EQ(tree_difference(expected_copy(c.sim.card()), tree_of(c.backup_folder)), "");
    EXPECT_FALSE(fs::exists(c.manifest));
}

struct WriteFault {
    const char* name;
    FileFault fault;  // its path part is followed by the manifest's name
    uint32_t extended;
};

const WriteFault kWriteFaults[] = {
    {"NotCreated", {FileCall::openat, ".tavrinex-partial/", EACCES}, 6},
    {"NotWritten", {FileCall::write, ".tavrinex-partial/", ENOSPC}, 8},
    {"NotFlushed", {FileCall::fsync, ".tavrinex-partial/", EIO}, 8},
    {"NotClosed", {FileCall::close, ".tavrinex-partial/", EIO}, 8},
    {"NotReadOnly", {FileCall::fchmod, ".tavrinex-partial/", EPERM}, 14},
    {"NotRenamed", {FileCall::rename, ".tavrinex-partial/", EXDEV}, 6},
};

class ManifestNotWritten : public ::testing::TestWithParam<WriteFault> {
  protected:
    // Runs with the fault on the manifest: 234 with the case's value, naming the manifest;
    // STATUS.TXT stays as it was and no work folder is left.
    void run_failing(Copy& c) {
        const std::string status = c.device_folder + "/STATUS.TXT";
        const std::string older_status = integration::read_file(status);
        FileFault fault = GetParam().fault;
        fault.path_part += c.name + ".sha256";
        {
            FailingCalls failing(fault);
            EXPECT_EQ(c.run(), 234) << c.work.result_line();
            EXPECT_GT(failing.failed(), 0);
        }
        EXPECT_EQ(c.work.d.error.extended, GetParam().extended);
        EXPECT_EQ(c.work.d.result_path, c.manifest);
        EXPECT_EQ(integration::read_file(status), older_status);
        EXPECT_FALSE(fs::exists(c.device_folder + "/.tavrinex-partial"));
    }
};

// The older manifest described ALL.BIN as it was; the copy replaced it, so the older manifest
// went with it. The next run writes a manifest of every file again.
TEST_P(ManifestNotWritten, AfterAChangedFileLeavesNoManifestThatWouldLie) {
    Copy c("stx-150", true);
    ASSERT_EQ(c.run(), 0) << c.work.result_line();
    c.change_on_card("BIN/ALL.BIN", std::string(700, 'n'));
    run_failing(c);
    EXPECT_FALSE(fs::exists(c.manifest));
    EXPECT_EQ(check_backup_folder(c.backup_folder).outcome, CheckOutcome::withdrawn);

    const uint64_t before = c.blocks();
    ASSERT_EQ(c.run(), 0) << c.work.result_line();
    EXPECT_EQ(c.blocks(), before);
    EXPECT_EQ(c.text(), c.expected());
}

// A run that only added a file leaves the older manifest, still true for every file it names.
TEST_P(ManifestNotWritten, AfterANewFileLeavesTheOlderOne) {
    Copy c("stx-150", true);
    ASSERT_EQ(c.run(), 0) << c.work.result_line();
    const std::string older = c.text();
    c.change_on_card("BIN/NEW.BIN", "new");
    run_failing(c);
    EXPECT_EQ(c.text(), older);
    CheckSummary checked = check_backup_folder(c.backup_folder);
    EXPECT_EQ(checked.matching, 5u);
    EXPECT_EQ(checked.not_listed, 1u);

    ASSERT_EQ(c.run(), 0) << c.work.result_line();
    EXPECT_EQ(c.text(), c.expected());
}

INSTANTIATE_TEST_SUITE_P(Faults, ManifestNotWritten, ::testing::ValuesIn(kWriteFaults),
                         [](const auto& info) { return std::string(info.param.name); });

// A copy that breaks off after it replaced a file that the manifest named: no manifest is left
// to contradict the new copy; one that breaks off before leaves the older manifest.
TEST(FailedCopy, RemovesTheManifestOnlyOnceAFileItNamedIsReplaced) {
    Copy c("stx-150", true);
    ASSERT_EQ(c.run(), 0) << c.work.result_line();
    const std::string older = c.text();
    // ALL.BIN is copied before EMPTY.BIN, whose copy fails.
    c.change_on_card("BIN/EMPTY.BIN", "no longer empty");
    {
        FailingCalls failing({FileCall::openat, "/.tavrinex-partial/EMPTY.BIN", EACCES});
        EXPECT_EQ(c.run(), 234) << c.work.result_line();
    }
    EXPECT_EQ(c.text(), older) << "EMPTY.BIN was not replaced";

    c.change_on_card("BIN/ALL.BIN", std::string(900, 'a'));
    {
        FailingCalls failing({FileCall::openat, "/.tavrinex-partial/EMPTY.BIN", EACCES});
        EXPECT_EQ(c.run(), 234) << c.work.result_line();
    }
    EXPECT_FALSE(fs::exists(c.manifest)) << "ALL.BIN was replaced";

    ASSERT_EQ(c.run(), 0) << c.work.result_line();
    EXPECT_EQ(c.text(), c.expected());
    EXPECT_EQ(check_backup_folder(c.backup_folder).outcome, CheckOutcome::ok);
}

}  // namespace
}  // namespace tx::backup::test
