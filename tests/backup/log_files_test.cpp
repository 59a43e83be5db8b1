// SPDX-License-Identifier: MIT
// The log folder of a backup: TRANS.TXT and the trace copies hold the association line with
// the connection password, and the folder may be shared by several users. They are created
// readable by their owner only and never written through a link.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "backup/backup_support.h"

namespace tx::backup::test {
namespace {

namespace fs = std::filesystem;

mode_t mode_of(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

const char* const kTraceCopies[] = {"IN.TXT", "RAPORT.TXT", "KONFIG.TXT"};

TEST(LogFolder, TransAndTraceCopiesAreTheOwnersOnly) {
    SimDevice sim("stx-150");
    SimLine line(sim, Line::tcp);
    Work work(line, true);
    fs::create_directory(work.at("MIRLO"));
    ASSERT_EQ(work.backup(work.at("data")), 0) << work.result_line();
    EXPECT_EQ(mode_of(work.at("MIRLO/TRANS.TXT")), 0600u);
    EXPECT_NE(integration::read_file(work.at("MIRLO/TRANS.TXT")).find("X000034X STOP"),
              std::string::npos);
    for (const char* name : kTraceCopies) {
        const std::string copy = work.at("MIRLO/$$$/") + name;
        EXPECT_EQ(mode_of(copy), 0600u) << name;
    }
    // The password is in them.
    EXPECT_NE(integration::read_file(work.at("MIRLO/$$$/KONFIG.TXT")).find(":12345678:"),
              std::string::npos);
}

TEST(LogFolder, ALinkInPlaceOfALogIsNotFollowed) {
    SimDevice sim("stx-150");
    SimLine line(sim, Line::tcp);
    Work work(line, true);
    fs::create_directories(work.at("MIRLO/$$$"));
    // Another user's files, which links in the shared folder point at.
    write_file(work.at("elsewhere-trans"), "");
    write_file(work.at("elsewhere-konfig"), "");
    fs::create_symlink(work.at("elsewhere-trans"), work.at("MIRLO/TRANS.TXT"));
    fs::create_symlink(work.at("elsewhere-konfig"), work.at("MIRLO/$$$/KONFIG.TXT"));
    // A link to nothing yet: following it would create the file.
    fs::create_symlink(work.at("elsewhere-new"), work.at("MIRLO/$$$/IN.TXT"));
    ASSERT_EQ(work.backup(work.at("data")), 0) << work.result_line();
    EXPECT_EQ(integration::read_file(work.at("elsewhere-trans")), "");
    EXPECT_EQ(integration::read_file(work.at("elsewhere-konfig")), "");
    EXPECT_FALSE(fs::exists(work.at("elsewhere-new")));
    EXPECT_TRUE(fs::is_symlink(work.at("MIRLO/TRANS.TXT")));
    // The other copies are written as usual.
    EXPECT_NE(integration::read_file(work.at("MIRLO/$$$/RAPORT.TXT")).find("akcja zakonczona"),
              std::string::npos);
}

// Under umask 000 (a service or a shell that sets it) nothing a backup makes is writable by
// others, and what holds the connection password is its owner's alone: STATUS.TXT (its header is
// the command's), the trace copies, TRANS.TXT. Trace copies made earlier with more lose it.
TEST(LogFolder, Umask000LeavesNothingWritableByOthers) {
    SimDevice sim("stx-150");
    SimLine line(sim, Line::tcp);
    Work work(line, true);
    fs::create_directory(work.at("MIRLO"));
    fs::create_directories(work.at("MIRLO/$$$"));
    write_file(work.at("MIRLO/$$$/KONFIG.TXT"), "an older copy\r\n");
    ::chmod(work.at("MIRLO/$$$/KONFIG.TXT").c_str(), 0666);
    write_file(work.at("RAPORT.TXT"), "");
    ::chmod(work.at("RAPORT.TXT").c_str(), 0666);
    const mode_t previous = ::umask(0);
    const int result = work.backup(work.at("data"));
    ::umask(previous);
    ASSERT_EQ(result, 0) << work.result_line();
    const std::string device_folder =
        work.at("data/" + sim.device().profile().card_device_folder());
    int seen = 0;
    for (const auto& e : fs::recursive_directory_iterator(work.at("data"))) {
        EXPECT_EQ(mode_of(e.path()) & (S_IWGRP | S_IWOTH), 0u) << e.path();
        ++seen;
    }
    EXPECT_GT(seen, 6);
    EXPECT_EQ(mode_of(work.at("data")) & (S_IWGRP | S_IWOTH), 0u);
    EXPECT_EQ(mode_of(device_folder + "/STATUS.TXT"), 0600u);
    EXPECT_EQ(mode_of(work.at("RAPORT.TXT")) & (S_IWGRP | S_IWOTH), 0u);
    EXPECT_EQ(mode_of(work.at("MIRLO/TRANS.TXT")), 0600u);
    for (const char* name : kTraceCopies)
        EXPECT_EQ(mode_of(work.at("MIRLO/$$$/") + name), 0600u) << name;
}

}  // namespace
}  // namespace tx::backup::test
