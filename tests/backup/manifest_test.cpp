// SPDX-License-Identifier: MIT
// The checksum file's own rules, without a device: its lines byte for byte (checked against
// sha256sum itself), the escaping of awkward names, the lines a check refuses, and the path of
// a copied file in it.

#include "backup/manifest.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "backup/backup_support.h"

namespace tx::backup::test {
namespace {

// The digests of "" and "abc" (FIPS 180-2), as sha256sum prints them.
constexpr const char* kEmptyHex =
    "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
constexpr const char* kAbcHex = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

// Hashes the whole string in one update call; the result of finish() is dereferenced without a
// check, so every caller here gets a bare Digest.
Digest digest_of(const std::string& bytes) {
    Sha256 sha;
    sha.update(bytes.data(), bytes.size());
    return *sha.finish();
}

// Turns each byte into two lowercase digits, high half first, as sha256sum prints them; a byte
// 0x5a gives "5" then "a". A 32-byte digest therefore gives the 64 characters the constants above
// hold.
std::string hex(const Digest& d) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (uint8_t b : d) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

TEST(Sha256, KnownDigestsWholeAndInPieces) {
    EXPECT_EQ(hex(digest_of("")), kEmptyHex);
    EXPECT_EQ(hex(digest_of("abc")), kAbcHex);
    // The same three bytes fed in pieces, one of them zero-length, must give the same digest as a
    // single update.
    Sha256 sha;
    sha.update("a", 1);
    sha.update("", 0);
    sha.update("bc", 2);
    EXPECT_EQ(hex(*sha.finish()), kAbcHex);
    // finish() starts anew.
    EXPECT_EQ(hex(*sha.finish()), kEmptyHex);
}

// std::map orders std::string keys by unsigned byte values, and manifest_text is expected to keep
// that order. So "B/a.txt" comes before "B/a/z" because '.' is 0x2E and '/' is 0x2F, and the name
// with bytes above 0x7F comes last.
TEST(ManifestText, LinesAreDigestTwoBlanksPathSortedByBytesWithLf) {
    std::map<std::string, Digest> files = {
        {"B/b.txt", digest_of("abc")},
        {"B/a/z", digest_of("")},
        {"B/a.txt", digest_of("abc")},
        {"B/\xC5\x81\xC3\xB3"
         "d\xC5\xBA.txt",
         digest_of("")},  // above every ASCII byte
    };
    EXPECT_EQ(manifest_text(files), std::string(kAbcHex) + "  B/a.txt\n" + kEmptyHex + "  B/a/z\n" +
                                        kAbcHex + "  B/b.txt\n" + kEmptyHex +
                                        "  B/\xC5\x81\xC3\xB3"
                                        "d\xC5\xBA.txt\n");
    // An empty map gives empty text, not a lone line feed.
    EXPECT_EQ(manifest_text({}), "");
}

// A name holding a backslash, LF or CR gets a backslash before the digest and those three
// characters escaped. A tab or blanks, even trailing ones, are written as they are, with no
// leading backslash.
TEST(ManifestText, NamesWithBackslashLineFeedOrCarriageReturnAreEscapedAsSha256sumDoes) {
    const Digest d = digest_of("abc");
    EXPECT_EQ(manifest_line("B/a\\b", d), "\\" + std::string(kAbcHex) + "  B/a\\\\b\n");
    EXPECT_EQ(manifest_line("B/a\nb", d), "\\" + std::string(kAbcHex) + "  B/a\\nb\n");
    EXPECT_EQ(manifest_line("B/a\rb", d), "\\" + std::string(kAbcHex) + "  B/a\\rb\n");
    EXPECT_EQ(manifest_line("B/tab\tand space ", d),
              std::string(kAbcHex) + "  B/tab\tand space \n");
}

// The same files, hashed by sha256sum and written by the manifest: byte for byte the same text,
// and sha256sum -c passes on ours, awkward names included.
TEST(ManifestText, EqualsWhatSha256sumWritesAndPassesItsCheck) {
    // The files, their manifest and sha256sum's own run all live in this one temporary folder.
    TempDir dir;
    const std::map<std::string, std::string> contents = {
        {"B/plain.txt", "receipt 1\r\n"}, {"B/sub/deeper/F.BIN", std::string(70000, '\x5A')},
        {"B/back\\slash", "x"},           {"B/line\nfeed", "y"},
        {"B/carriage\rreturn", "z"},      {"B/empty", ""},
        {"B/zażółć.txt", "gęś"},
    };
    std::map<std::string, Digest> files;
    // Parent folders are created first, since write_file is given paths such as
    // "B/sub/deeper/F.BIN".
    for (const auto& [path, content] : contents) {
        std::filesystem::create_directories(
            std::filesystem::path(dir.path() + "/" + path).parent_path());
        write_file(dir.path() + "/" + path, content);
        files[path] = digest_of(content);
    }
    // Written inside dir next to B, so sha256sum -c run from dir finds each "B/..." path relative
    // to where it stands.
    const std::string ours = manifest_text(files);
    write_file(dir.path() + "/B.sha256", ours);

    // Starts at -1 so that a shell call that never sets it cannot pass as success.
    int status = -1;
    // The names go through a NUL-separated list: they hold line feeds.
    std::string theirs = shell("cd '" + dir.path() +
                                   "' && find B -type f -print0 | LC_ALL=C sort -z | "
                                   "xargs -0 sha256sum --",
                               status);
    // LC_ALL=C sort -z gives the same byte order as the map, and "--" keeps names from being read
    // as options. Only then can the two texts be compared whole.
    ASSERT_EQ(status, 0);
    EXPECT_EQ(theirs, ours);
    std::string checked =
        shell("cd '" + dir.path() + "' && sha256sum -c --strict B.sha256 2>&1", status);
    EXPECT_EQ(status, 0) << checked;

    // Reading our own text back must give each path with its digest and no bad line, escaped names
    // included.
    ParsedManifest parsed = parse_manifest(ours, "B");
    EXPECT_TRUE(parsed.bad.empty());
    ASSERT_EQ(parsed.entries.size(), files.size());
    for (const ManifestEntry& entry : parsed.entries) {
        ASSERT_TRUE(files.count(entry.path)) << entry.path;
        EXPECT_EQ(entry.digest, files[entry.path]) << entry.path;
    }
}

// For a taken line, problem stays at its default and path is the unescaped path expected among the
// entries. For a refused one, path is what the report carries, which is empty for malformed lines.
struct LineCase {
    const char* name;
    std::string line;
    bool taken;
    LineProblem problem;
    std::string path;  // the path taken or reported
};

// A std::string copy so that kAbc + "..." concatenates; two const char* could not be added.
const std::string kAbc = kAbcHex;

// clang-format off
const LineCase kLineCases[] = {
    {"Plain", kAbc + "  B/x.txt", true, {}, "B/x.txt"},
    {"BinaryMarker", kAbc + " *B/x.txt", true, {}, "B/x.txt"},
    {"UpperCaseDigits", "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD  B/x",
     true, {}, "B/x"},
    {"CrBeforeLf", kAbc + "  B/x.txt\r", true, {}, "B/x.txt"},
    {"Escaped", "\\" + kAbc + "  B/a\\\\b\\nc\\rd", true, {}, "B/a\\b\nc\rd"},
    {"BackslashUnescaped", kAbc + "  B/a\\b", true, {}, "B/a\\b"},
    {"BlanksInName", kAbc + "  B/ a b ", true, {}, "B/ a b "},
    {"OneBlank", kAbc + " B/x", false, LineProblem::malformed, ""},
    {"ShortDigest", kAbc.substr(2) + "  B/x", false, LineProblem::malformed, ""},
    {"NotHex", "g" + kAbc.substr(1) + "  B/x", false, LineProblem::malformed, ""},
    {"NoPath", kAbc + "  ", false, LineProblem::malformed, ""},
    {"DigestOnly", kAbc, false, LineProblem::malformed, ""},
    {"BadEscape", "\\" + kAbc + "  B/a\\tb", false, LineProblem::malformed, ""},
    {"TrailingEscape", "\\" + kAbc + "  B/a\\", false, LineProblem::malformed, ""},
    {"BsdStyle", "SHA256 (B/x) = " + kAbc, false, LineProblem::malformed, ""},
    {"Garbage", "hello", false, LineProblem::malformed, ""},
    {"ParentAtStart", kAbc + "  ../x", false, LineProblem::outside, "../x"},
    {"ParentInside", kAbc + "  B/../../etc/passwd", false, LineProblem::outside,
     "B/../../etc/passwd"},
    {"ParentBackIn", kAbc + "  B/../B/x", false, LineProblem::outside, "B/../B/x"},
    {"Absolute", kAbc + "  /etc/passwd", false, LineProblem::outside, "/etc/passwd"},
    {"OtherFolder", kAbc + "  C/x", false, LineProblem::outside, "C/x"},
    {"DeviceFolderFile", kAbc + "  STATUS.TXT", false, LineProblem::outside, "STATUS.TXT"},
    {"TheFolderItself", kAbc + "  B", false, LineProblem::outside, "B"},
    {"FolderPrefixOnly", kAbc + "  Bx/y", false, LineProblem::outside, "Bx/y"},
    {"EmptyComponent", kAbc + "  B//x", false, LineProblem::not_plain, "B//x"},
    {"TrailingSlash", kAbc + "  B/x/", false, LineProblem::not_plain, "B/x/"},
    {"DotComponent", kAbc + "  B/./x", false, LineProblem::not_plain, "B/./x"},
    {"Nul", kAbc + "  B/x" + std::string(1, '\0') + "y", false, LineProblem::not_plain,
     "B/x" + std::string(1, '\0') + "y"},
};
// clang-format on

class ManifestLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(ManifestLine, IsTakenOrReportedWithItsLineNumber) {
    const LineCase& c = GetParam();
    // Between two good lines, so that the line number and the neighbours are checked too.
    const std::string text = kAbc + "  B/first\n" + c.line + "\n" + kAbc + "  B/last\n";
    ParsedManifest parsed = parse_manifest(text, "B");
    if (c.taken) {
        ASSERT_TRUE(parsed.bad.empty());
        // A taken line adds a third entry. It is found by path rather than by position, since
        // entries need not keep file order.
        ASSERT_EQ(parsed.entries.size(), 3u);
        bool found = false;
        for (const ManifestEntry& e : parsed.entries) {
            if (e.path != c.path) continue;
            found = true;
            EXPECT_EQ(e.line, 2u);
            EXPECT_EQ(hex(e.digest), kAbc);
        }
        EXPECT_TRUE(found);
        return;
    }
    // A refused line gives exactly one report, and both neighbours are still taken.
    ASSERT_EQ(parsed.bad.size(), 1u);
    EXPECT_EQ(parsed.bad[0].line, 2u);
    EXPECT_EQ(parsed.bad[0].problem, c.problem);
    EXPECT_EQ(parsed.bad[0].path, c.path);
    ASSERT_EQ(parsed.entries.size(), 2u);
    EXPECT_EQ(parsed.entries[0].path, "B/first");
    EXPECT_EQ(parsed.entries[1].path, "B/last");
}

INSTANTIATE_TEST_SUITE_P(Cases, ManifestLine, ::testing::ValuesIn(kLineCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ParseManifest, SkipsEmptyLinesAndCommentsCountsLinesAndTakesALastLineWithoutLf) {
    const std::string text = "# written by hand\n\n" + kAbc + "  B/z\n\r\n" + kAbc + "  B/a";
    ParsedManifest parsed = parse_manifest(text, "B");
    EXPECT_TRUE(parsed.bad.empty());
    ASSERT_EQ(parsed.entries.size(), 2u);
    EXPECT_EQ(parsed.entries[0].path, "B/a");
    EXPECT_EQ(parsed.entries[0].line, 5u);
    EXPECT_EQ(parsed.entries[1].path, "B/z");
    EXPECT_EQ(parsed.entries[1].line, 3u);
}

TEST(ParseManifest, APathNamedTwiceIsTakenFromItsFirstLine) {
    const std::string text =
        kAbc + "  B/x\n" + kEmptyHex + "  B/y\n" + std::string(kEmptyHex) + "  B/x\n";
    ParsedManifest parsed = parse_manifest(text, "B");
    ASSERT_EQ(parsed.entries.size(), 2u);
    EXPECT_EQ(hex(parsed.entries[0].digest), kAbc);
    ASSERT_EQ(parsed.bad.size(), 1u);
    EXPECT_EQ(parsed.bad[0].line, 3u);
    EXPECT_EQ(parsed.bad[0].problem, LineProblem::duplicate);
    EXPECT_EQ(parsed.bad[0].path, "B/x");
}

// The result starts with the backup folder's last part ("B"), so it is relative to the folder
// above it, and "./" parts are dropped. A relative backup folder works the same way.
TEST(ManifestPath, IsRelativeToTheDeviceFolderWithoutDotComponents) {
    struct Row {
        const char* backup_folder;
        const char* pc_path;
        const char* path;
    };
    // The last three rows give "": the folder itself, a sibling that only shares the prefix
    // ("BB"), and a file beside the folder.
    const Row rows[] = {
        {"/d/U/B", "/d/U/B/x.txt", "B/x.txt"},
        {"/d/U/B", "/d/U/B/a/b/c", "B/a/b/c"},
        {"/d/U/B", "/d/U/B/./a/./c", "B/a/c"},
        {"U/B", "U/B/x", "B/x"},
        {"/d/U/B", "/d/U/B", ""},
        {"/d/U/B", "/d/U/BB/x", ""},
        {"/d/U/B", "/d/U/x", ""},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(manifest_path(row.backup_folder, row.pc_path), row.path) << row.pc_path;
    }
    // The name is the folder's name with ".sha256" appended.
    EXPECT_EQ(manifest_name("20240301_0007"), "20240301_0007.sha256");
}

}  // namespace
}  // namespace tx::backup::test
