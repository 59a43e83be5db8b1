// SPDX-License-Identifier: MIT
// The metrics file: its text byte for byte, the escapes of label values, the reading back that
// keeps a failed run's last success, and the replacement in the metrics folder. Every file the
// tests write is also given to promtool when it is installed.

#include "metrics/prom_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace tx::metrics {
namespace {

namespace fs = std::filesystem;

// Reads the whole file as bytes; a missing file gives "", which parse rejects.
std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Each test writes into its own fresh folder; mkdtemp fills in the XXXXXX of pattern in place.
class MetricsFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/tx-metrics-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder_ = pattern;
    }
    void TearDown() override {
        // What promtool says of every file written here.
        for (const auto& entry : fs::directory_iterator(folder_)) {
            // Every .prom file a test left behind goes to promtool before the folder is removed.
            if (entry.path().extension() == ".prom") expect_promtool_accepts(entry.path());
        }
        fs::remove_all(folder_);
    }
    static void expect_promtool_accepts(const fs::path& path) {
        // `command -v` fails when promtool is absent; the check is then skipped with a note, not
        // failed.
        if (std::system("command -v promtool >/dev/null 2>&1") != 0) {
            std::printf("promtool is not installed (Debian's prometheus): %s not checked\n",
                        path.c_str());
            return;
        }
        // The file goes to promtool on standard input; std::system returns 0 only when promtool
        // exits 0.
        const std::string command = "promtool check metrics < '" + path.string() + "' 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
    }
    // A file that does not parse fails the test here, and an empty WorkMetrics is returned so the
    // caller can go on.
    WorkMetrics read_back(const std::string& work) const {
        std::optional<WorkMetrics> m = parse(read_all(folder_ / file_name(work)));
        EXPECT_TRUE(m.has_value());
        return m.value_or(WorkMetrics{});
    }
    fs::path folder_;
};

// Fixed counts for one backup run; extended is 0x6801 for any nonzero result and 0 for success.
BackupRun run_of(int64_t time, int result, std::string device = "ABC12345678") {
    BackupRun run;
    run.device = std::move(device);
    run.work = "kasa1";
    run.time = time;
    run.result = result;
    run.extended = result ? 0x6801 : 0;
    run.copied_files = 3;
    run.copied_bytes = 3000;
    run.card_files = 40;
    run.card_bytes = 800000;
    run.duration_seconds = 1.25;
    return run;
}

// The labels of the byte-exact case, spelled out in its text.
#define LABELS "{device=\"ABC12345678\",work=\"kasa1\"}"

// Each series has HELP, then TYPE, then one sample with labels in the order device, work. 0x6801
// prints as 26625, and 12.5 seconds as "12.500". Off-site series come last.
TEST(MetricsText, IsByteExact) {
    WorkMetrics m;
    m.device = "ABC12345678";
    m.work = "kasa1";
    m.last_run = 1765670400;
    m.last_success = 1765584000;
    m.result = 234;
    m.extended = 0x6801;
    m.copied_files = 2;
    m.copied_bytes = 4096;
    m.card_files = 40;
    m.card_bytes = 800000;
    m.duration_seconds = 12.5;
    // The Offsite fields go in the order last_run, last_success, result, matching the three
    // off-site samples below.
    m.offsite = WorkMetrics::Offsite{1765670500, 1765584100, 1};
    const std::string expected =
        "# HELP tavrinex_backup_last_run_timestamp_seconds When the last backup run ended "
        "(success or not).\n"
        "# TYPE tavrinex_backup_last_run_timestamp_seconds gauge\n"
        "tavrinex_backup_last_run_timestamp_seconds" LABELS
        " 1765670400\n"
        "# HELP tavrinex_backup_last_success_timestamp_seconds When the last successful backup "
        "ended; 0 before the first.\n"
        "# TYPE tavrinex_backup_last_success_timestamp_seconds gauge\n"
        "tavrinex_backup_last_success_timestamp_seconds" LABELS
        " 1765584000\n"
        "# HELP tavrinex_backup_last_result The Driver's error number of the last backup run, "
        "0 for success.\n"
        "# TYPE tavrinex_backup_last_result gauge\n"
        "tavrinex_backup_last_result" LABELS
        " 234\n"
        "# HELP tavrinex_backup_last_extended_result The extended error value of the last "
        "backup run.\n"
        "# TYPE tavrinex_backup_last_extended_result gauge\n"
        "tavrinex_backup_last_extended_result" LABELS
        " 26625\n"
        "# HELP tavrinex_backup_copied_files Files copied from the card by the last backup run.\n"
        "# TYPE tavrinex_backup_copied_files gauge\n"
        "tavrinex_backup_copied_files" LABELS
        " 2\n"
        "# HELP tavrinex_backup_copied_bytes Bytes copied from the card by the last backup run.\n"
        "# TYPE tavrinex_backup_copied_bytes gauge\n"
        "tavrinex_backup_copied_bytes" LABELS
        " 4096\n"
        "# HELP tavrinex_card_files Files on the card as the last successful backup listed "
        "them.\n"
        "# TYPE tavrinex_card_files gauge\n"
        "tavrinex_card_files" LABELS
        " 40\n"
        "# HELP tavrinex_card_bytes Bytes on the card as the last successful backup listed "
        "them.\n"
        "# TYPE tavrinex_card_bytes gauge\n"
        "tavrinex_card_bytes" LABELS
        " 800000\n"
        "# HELP tavrinex_backup_duration_seconds How long the last backup run took.\n"
        "# TYPE tavrinex_backup_duration_seconds gauge\n"
        "tavrinex_backup_duration_seconds" LABELS
        " 12.500\n"
        "# HELP tavrinex_offsite_last_run_timestamp_seconds When the last off-site copy ended "
        "(success or not).\n"
        "# TYPE tavrinex_offsite_last_run_timestamp_seconds gauge\n"
        "tavrinex_offsite_last_run_timestamp_seconds" LABELS
        " 1765670500\n"
        "# HELP tavrinex_offsite_last_success_timestamp_seconds When the last successful "
        "off-site copy ended; 0 before the first.\n"
        "# TYPE tavrinex_offsite_last_success_timestamp_seconds gauge\n"
        "tavrinex_offsite_last_success_timestamp_seconds" LABELS
        " 1765584100\n"
        "# HELP tavrinex_offsite_last_result The exit status of the last off-site copy, 0 for "
        "success.\n"
        "# TYPE tavrinex_offsite_last_result gauge\n"
        "tavrinex_offsite_last_result" LABELS " 1\n";
    EXPECT_EQ(render(m), expected);
    // Read back whole.
    std::optional<WorkMetrics> back = parse(expected);
    ASSERT_TRUE(back);
    EXPECT_EQ(render(*back), expected);
}
#undef LABELS

TEST(MetricsText, EscapesLabelValuesAndFileNames) {
    struct Case {
        std::string value, label, file;
    };
    // Label values escape only backslash, double quote and newline; UTF-8 passes. File names
    // percent-encode other bytes, e.g. ':' as %3A, '\' as %5C, '/' as %2F, and each UTF-8 byte of
    // "ą" as %C4%85.
    const Case cases[] = {
        {"kasa1", "kasa1", "tavrinex-kasa1.prom"},
        {"a\"b", "a\\\"b", "tavrinex-a%22b.prom"},
        {"c:\\kasa", "c:\\\\kasa", "tavrinex-c%3A%5Ckasa.prom"},
        {"two\nlines", "two\\nlines", "tavrinex-two%0Alines.prom"},
        {"sklep ąę", "sklep ąę", "tavrinex-sklep%20%C4%85%C4%99.prom"},
        {"x/y", "x/y", "tavrinex-x%2Fy.prom"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(escape_label(c.value), c.label) << c.value;
        EXPECT_EQ(file_name(c.value), c.file) << c.value;
        // A name that needs escapes reads back as it was.
        WorkMetrics m;
        m.work = c.value;
        // The appended backslash, quote and newline make all three label escapes appear in one
        // value.
        m.device = c.value + "\\\"\n";
        std::optional<WorkMetrics> back = parse(render(m));
        ASSERT_TRUE(back) << c.value;
        EXPECT_EQ(back->work, m.work);
        EXPECT_EQ(back->device, m.device);
    }
}

TEST(MetricsText, RejectsWhatItDidNotWrite) {
    WorkMetrics m;
    m.work = "kasa1";
    const std::string good = render(m);
    // Rejected: empty text, text missing its last newline, a sample without labels, a second work
    // folder, and an unknown escape.
    const std::string bad[] = {
        "",
        good.substr(0, good.size() - 1),                               // cut short
        "tavrinex_backup_last_result 0\n",                             // no labels
        good + "tavrinex_card_files{device=\"\",work=\"other\"} 1\n",  // two work folders
        "tavrinex_backup_last_result{device=\"\\x\",work=\"a\"} 0\n",  // a bad escape
    };
    for (const std::string& text : bad)
        EXPECT_FALSE(parse(text)) << text;
}

TEST_F(MetricsFolder, AFailedRunKeepsTheLastSuccess) {
    // An empty string from record_backup means success; a first success sets last_run and
    // last_success to the same time.
    ASSERT_EQ(record_backup(folder_, run_of(1000, 0)), "");
    WorkMetrics m = read_back("kasa1");
    EXPECT_EQ(m.last_run, 1000);
    EXPECT_EQ(m.last_success, 1000);
    EXPECT_EQ(m.card_files, 40u);

    // Failed, and the device not even identified: the time and result move, the rest stays.
    BackupRun failed = run_of(2000, 64, "");
    failed.copied_files = 0;
    failed.copied_bytes = 0;
    failed.card_files = 0;
    failed.card_bytes = 0;
    ASSERT_EQ(record_backup(folder_, failed), "");
    m = read_back("kasa1");
    EXPECT_EQ(m.last_run, 2000);
    EXPECT_EQ(m.last_success, 1000);
    EXPECT_EQ(m.result, 64);
    EXPECT_EQ(m.extended, 0x6801u);
    EXPECT_EQ(m.device, "ABC12345678");
    EXPECT_EQ(m.copied_files, 0u);
    EXPECT_EQ(m.card_files, 40u);
    EXPECT_EQ(m.card_bytes, 800000u);
    // No off-site copy was ever recorded, so the file has no off-site series.
    EXPECT_FALSE(m.offsite);

    ASSERT_EQ(record_backup(folder_, run_of(3000, 0)), "");
    EXPECT_EQ(read_back("kasa1").last_success, 3000);
}

TEST_F(MetricsFolder, AFirstRunThatFailsHasNoSuccess) {
    // A failed first run gives last_success 0 and keeps the empty device.
    ASSERT_EQ(record_backup(folder_, run_of(1000, 21, "")), "");
    WorkMetrics m = read_back("kasa1");
    EXPECT_EQ(m.last_success, 0);
    EXPECT_EQ(m.result, 21);
    EXPECT_EQ(m.device, "");
}

TEST_F(MetricsFolder, OffsiteCopiesJoinTheBackupsFile) {
    ASSERT_EQ(record_backup(folder_, run_of(1000, 0)), "");
    // The off-site arguments are work, time and result: a success at 1100, then a failure with
    // exit status 3 at 2100.
    ASSERT_EQ(record_offsite(folder_, {"kasa1", 1100, 0}), "");
    ASSERT_EQ(record_offsite(folder_, {"kasa1", 2100, 3}), "");
    WorkMetrics m = read_back("kasa1");
    ASSERT_TRUE(m.offsite);
    EXPECT_EQ(m.offsite->last_run, 2100);
    EXPECT_EQ(m.offsite->last_success, 1100);
    EXPECT_EQ(m.offsite->result, 3);
    // Off-site records leave the backup series untouched.
    EXPECT_EQ(m.last_success, 1000);
    // A later backup keeps the off-site series.
    ASSERT_EQ(record_backup(folder_, run_of(3000, 0)), "");
    m = read_back("kasa1");
    ASSERT_TRUE(m.offsite);
    EXPECT_EQ(m.offsite->last_success, 1100);
}

TEST_F(MetricsFolder, EachWorkFolderHasItsFileAndNothingElseStays) {
    BackupRun second = run_of(1000, 0, "XYZ");
    second.work = "kasa \"2\"";
    ASSERT_EQ(record_backup(folder_, run_of(1000, 0)), "");
    ASSERT_EQ(record_backup(folder_, second), "");
    // Writing the same work twice must leave only its one file, with no other file behind.
    ASSERT_EQ(record_backup(folder_, second), "");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_))
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names,
              (std::vector<std::string>{"tavrinex-kasa%20%222%22.prom", "tavrinex-kasa1.prom"}));
    struct stat st {};
    ASSERT_EQ(::stat((folder_ / "tavrinex-kasa1.prom").c_str(), &st), 0);
    // The file is readable by all, mode 0644.
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_EQ(read_back("kasa \"2\"").device, "XYZ");
}

TEST_F(MetricsFolder, AFolderThatCannotBeUsedIsNamed) {
    const fs::path file = folder_ / "plain-file";
    std::ofstream(file) << "x";
    const struct {
        fs::path folder;
        std::string says;
    } cases[] = {
        {folder_ / "missing", "No such file or directory"},
        {file, "is not a folder"},
    };
    for (const auto& c : cases) {
        const std::string error = record_backup(c.folder, run_of(1000, 0));
        EXPECT_NE(error.find(c.folder.string()), std::string::npos) << error;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
    // A damaged file of ours is begun anew rather than trusted.
    std::ofstream(folder_ / "tavrinex-kasa1.prom") << "garbage";
    // "garbage" does not parse, so the file starts fresh: after a failed run, last_success is 0.
    ASSERT_EQ(record_backup(folder_, run_of(5000, 64)), "");
    EXPECT_EQ(read_back("kasa1").last_success, 0);
}

TEST(MetricsFolderSetting, TheIniComesBeforeTheEnvironment) {
    ::setenv("TAVRINEX_METRICS_DIR", "/from/env", 1);
    // A nonempty ini value wins; an empty one falls back to TAVRINEX_METRICS_DIR, and with neither
    // the result is "".
    EXPECT_EQ(metrics_folder("/from/ini"), "/from/ini");
    EXPECT_EQ(metrics_folder(""), "/from/env");
    ::unsetenv("TAVRINEX_METRICS_DIR");
    EXPECT_EQ(metrics_folder(""), "");
}

}  // namespace
}  // namespace tx::metrics
