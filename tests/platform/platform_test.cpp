// SPDX-License-Identifier: MIT
// The platform layer: names that ignore case, path parts, and the environment's port names.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/ascii.h"
#include "platform/env.h"
#include "platform/files.h"

namespace tx::platform {
namespace {

// Fixture that gives each test a fresh directory under /tmp and removes it with all its contents
// afterwards.
class Folder : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp rewrites the trailing six X characters in place, so the template must be a
        // writable array and dir_ is read from it only after the call succeeds.
        char tmpl[] = "/tmp/tavrinex-platform-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string dir_;
};

// resolve returns the path of the existing file whose name matches ignoring case, and the input
// unchanged when none matches. The test expects file_exists, open_file and remove_file to match
// names the same way.
TEST_F(Folder, WorkFileNamesIgnoreCase) {
    std::ofstream(dir_ + "/SERWER.txt") << "x";
    EXPECT_EQ(resolve(dir_ + "/serwer.TXT"), dir_ + "/SERWER.txt");
    EXPECT_EQ(resolve(dir_ + "/SERWER.txt"), dir_ + "/SERWER.txt");
    EXPECT_EQ(resolve(dir_ + "/other.txt"), dir_ + "/other.txt");  // unchanged when absent
    EXPECT_TRUE(file_exists(dir_ + "/Serwer.Txt"));
    // Creating under another case reuses the file.
    int fd = open_file(dir_ + "/serwer.txt", OpenMode::append, Share::none);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "y", 1), 1);
    EXPECT_TRUE(close_file(fd));
    // One byte comes from the ofstream and one is appended through the descriptor. A size of 2
    // shows that the append reached the existing file rather than a new lowercase one.
    EXPECT_EQ(std::filesystem::file_size(dir_ + "/SERWER.txt"), 2u);
    // Counting directory entries catches a second file whose name differs only in case.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_),
                            std::filesystem::directory_iterator()),
              1);  // no second file in another case
    EXPECT_TRUE(remove_file(dir_ + "/SERWER.TXT"));
    EXPECT_FALSE(file_exists(dir_ + "/SERWER.txt"));
}

// make_directories creates every missing level and succeeds again on a tree that already exists. A
// directory must count as no file for both file_exists and open_file.
TEST_F(Folder, FoldersAreNotFiles) {
    EXPECT_TRUE(make_directories(dir_ + "/a/b/c"));
    EXPECT_TRUE(is_directory(dir_ + "/a/b/c"));
    EXPECT_FALSE(file_exists(dir_ + "/a/b"));
    // open_file reports failure with a negative descriptor.
    EXPECT_LT(open_file(dir_ + "/a/b", OpenMode::read, Share::none), 0);
    EXPECT_TRUE(make_directories(dir_ + "/a/b/c"));  // already there
}

// directory_part keeps everything up to and including the last slash, and name_part keeps the
// rest, so the two join back into the path. For example, "dir/sub/name.txt" splits into "dir/sub/"
// and "name.txt", and "/abs/" has an empty name.
TEST(Paths, DirectoryAndNameParts) {
    struct Case {
        const char *path, *dir, *name;
    } cases[] = {
        {"dir/sub/name.txt", "dir/sub/", "name.txt"},
        {"name.txt", "", "name.txt"},
        {"/abs/", "/abs/", ""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(directory_part(c.path), c.dir) << c.path;
        EXPECT_EQ(name_part(c.path), c.name) << c.path;
    }
    EXPECT_TRUE(equal_ignoring_case("Raport.TXT", "RAPORT.txt"));
    // Strings of different length never compare equal, even when one is a prefix of the other.
    EXPECT_FALSE(equal_ignoring_case("RAPORT.TXT", "RAPORT.TX"));
}

// A port path comes from TAVRINEX_COMn or TAVRINEX_LPTn when that variable is set. Otherwise a
// device default is used, as COM3 to /dev/ttyS2 and LPT1 to /dev/lp0.
TEST(Environment, PortNamesAndAddresses) {
    // Unsetting first keeps a value from the surrounding environment from hiding the default.
    unsetenv("TAVRINEX_COM3");
    EXPECT_EQ(com_device_path(3), "/dev/ttyS2");
    setenv("TAVRINEX_COM3", "/dev/pts/7", 1);
    EXPECT_EQ(com_device_path(3), "/dev/pts/7");
    unsetenv("TAVRINEX_COM3");
    unsetenv("TAVRINEX_LPT1");
    EXPECT_EQ(lpt_device_path(1), "/dev/lp0");

    struct Case {
        const char* value;
        const char* address;
    } cases[] = {
        {"10.0.0.5", "10.0.0.5"}, {"host.local", ""}, {"10.0.0", ""}, {"256.1.1.1", ""}, {"", ""}};
    for (const auto& c : cases) {
        // The overwrite flag 1 replaces the value left by the previous case.
        setenv("TAVRINEX_COM4_IP", c.value, 1);
        EXPECT_EQ(com_ip_address(4), c.address) << c.value;
    }
    unsetenv("TAVRINEX_COM4_IP");
    EXPECT_EQ(com_ip_address(4), "");

    // mirlo_dir follows TAVRINEX_MIRLO_DIR and falls back to /var/log/MIRLO when the variable is
    // unset.
    setenv("TAVRINEX_MIRLO_DIR", "/tmp/m", 1);
    EXPECT_EQ(mirlo_dir(), "/tmp/m");
    unsetenv("TAVRINEX_MIRLO_DIR");
    EXPECT_EQ(mirlo_dir(), "/var/log/MIRLO");
}

}  // namespace
}  // namespace tx::platform
