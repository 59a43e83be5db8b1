// SPDX-License-Identifier: MIT
// Card paths to PC paths, and the names that must stay one folder name.

#include "backup/card_paths.h"

#include <gtest/gtest.h>

#include <string>

namespace tx::backup {
namespace {

// One mapping case: a card path under backup folder "B", whether it names a folder, and the
// expected PC path and PC folder, or nullptr for both when pc_paths must refuse it.
struct PathCase {
    const char* name;
    std::string card_path;
    bool folder;
    const char* path;  // nullptr: malformed
    const char* pc_folder;
};

// Built with an explicit length of 8 so that the NUL byte stays inside the string; a plain literal
// would stop at it and give "/a".
const std::string kNul("/a\0b.txt", 8);

// A drive letter with its colon is dropped, any mix of slash and backslash becomes "/", and a
// file's PC folder is its parent while a folder is its own; "." passes, but "..", empty
// components, a trailing separator, a drive after the root and NUL are refused.
const PathCase kPathCases[] = {
    {"BackslashFolderBackslashFile", "\\DOC\\A.TXT", false, "B/DOC/A.TXT", "B/DOC"},
    {"SlashesMakeTheSamePath", "/DOC/A.TXT", false, "B/DOC/A.TXT", "B/DOC"},
    {"DriveLetterColonSlash", "A:/DOC/A.TXT", false, "B/DOC/A.TXT", "B/DOC"},
    {"DriveLetterColonBackslash", "C:\\DOC\\A.TXT", false, "B/DOC/A.TXT", "B/DOC"},
    {"MixedSeparators", "/2024\\01/02\\R1.TXT", false, "B/2024/01/02/R1.TXT", "B/2024/01/02"},
    {"FileInTheBackupFolder", "/A.TXT", false, "B/A.TXT", "B"},
    {"FolderIsItsOwnPcFolder", "\\DOC", true, "B/DOC", "B/DOC"},
    {"DotIsHarmless", "/./A.TXT", false, "B/./A.TXT", "B/."},
    {"LetterWithoutColon", "ADOC\\A.TXT", false, nullptr, nullptr},
    {"DriveWithoutSeparator", "A:DOC\\A.TXT", false, nullptr, nullptr},
    {"RootAlone", "/", false, nullptr, nullptr},
    {"DriveRootAlone", "A:\\", false, nullptr, nullptr},
    {"Empty", "", false, nullptr, nullptr},
    {"DotDotFirst", "/../escape.txt", false, nullptr, nullptr},
    {"DotDotInside", "/sub\\..\\..\\escape.txt", false, nullptr, nullptr},
    {"DoubledRootMakesItAbsolute", "//escape.txt", false, nullptr, nullptr},
    {"EmptyComponentInside", "/a//b.txt", false, nullptr, nullptr},
    {"TrailingSeparator", "/a/", true, nullptr, nullptr},
    {"DriveAfterTheRoot", "/a/C:/escape.txt", false, nullptr, nullptr},
    {"Nul", kNul, false, nullptr, nullptr},
};

class CardPath : public ::testing::TestWithParam<PathCase> {};

TEST_P(CardPath, MapsIntoTheBackupFolderOrIsMalformed) {
    const PathCase& c = GetParam();
    auto paths = pc_paths("B", c.card_path, c.folder);
    if (!c.path) {
        // The message is streamed only when the check fails, that is, when paths holds a value, so
        // it shows the unexpected mapping.
        EXPECT_FALSE(paths) << paths->path;
        return;
    }
    // Stops the case before an empty result would be dereferenced.
    ASSERT_TRUE(paths);
    EXPECT_EQ(paths->path, c.path);
    EXPECT_EQ(paths->folder, c.pc_folder);
}

INSTANTIATE_TEST_SUITE_P(Cases, CardPath, ::testing::ValuesIn(kPathCases),
                         [](const auto& info) { return std::string(info.param.name); });

// "/data/U/B/" joined with "A.TXT" keeps one slash, and join_path gives "/data/U" whether or not
// the base ends in "/".
TEST(CardPath, ABackupFolderEndingInASlashIsNotDoubled) {
    EXPECT_EQ(pc_paths("/data/U/B/", "/A.TXT", false)->path, "/data/U/B/A.TXT");
    EXPECT_EQ(join_path("/data/", "U"), "/data/U");
    EXPECT_EQ(join_path("/data", "U"), "/data/U");
}

// A leading dot is still one plain name; empty names, "." and "..", either separator, a colon and
// an embedded NUL (length 3) are not.
TEST(FolderName, OnlyOnePlainNameStaysInItsFolder) {
    for (const char* good : {"ABC12345678", "20240102_0001", "KOPIA 2", ".hidden"})
        EXPECT_TRUE(plain_folder_name(good)) << good;
    for (const std::string& bad : std::vector<std::string>{
             "", ".", "..", "ABC/DEF", "X\\Y", "/tmp/escape", "C:", "A:B", std::string("A\0B", 3)})
        EXPECT_FALSE(plain_folder_name(bad)) << bad;
}

}  // namespace
}  // namespace tx::backup
