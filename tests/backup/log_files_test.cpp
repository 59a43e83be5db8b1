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

}  // namespace
}  // namespace tx::backup::test
