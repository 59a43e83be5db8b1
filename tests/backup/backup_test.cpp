// SPDX-License-Identifier: MIT
// X000034X against the simulator in each access method over TCP, a pseudo-terminal and the
// in-process line: the copy equals the card, STATUS.TXT says what the device told.

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "backup/backup_support.h"
#include "tavrinex/tavrinex.h"

namespace tx::backup::test {
namespace {

struct TreeCase {
    const char* name;
    const char* profile;
    bool mirlostx;
    Line line;
    const char* data_folder;  // in the work folder; one per method ends in "/"
    const char* reports;      // status file line 8
};

const TreeCase kTreeCases[] = {
    {"StxTcp", "stx-150", true, Line::tcp, "data", "150\t1950"},
    {"StxPty", "stx-150", true, Line::pty, "data/", "150\t1950"},
    {"StxInProcess", "stx-150", true, Line::inproc, "data", "150\t1950"},
    {"ClassicTcp", "classic-116", false, Line::tcp, "data/", "150\t?"},
    {"ClassicPty", "classic-116", false, Line::pty, "data", "150\t?"},
    {"ClassicInProcess", "classic-116", false, Line::inproc, "data", "150\t?"},
    {"TextTcp", "text-130", false, Line::tcp, "data", "150\t1850"},
    {"TextPty", "text-130", false, Line::pty, "data", "150\t1850"},
    {"TextInProcess", "text-130", false, Line::inproc, "data/", "150\t1850"},
};

// The receipt header as the status file joins it: MirloSTX lines as the device gives them,
// classic lines cut or padded to the width (40 for the types 128 to 131).
std::string header_lines(const sim::Profile& p, bool mirlostx) {
    size_t width = p.type >= 128 && p.type <= 131 ? 40 : p.header_width;
    std::string out;
    for (size_t i = 0; i < p.header_lines.size(); ++i) {
        std::string line = p.header_lines[i];
        if (!mirlostx) {
            line.resize(std::min<size_t>(width, 40), ' ');
            line.resize(width, ' ');
        }
        out += (i ? "\t" : "") + line;
    }
    return out;
}

class BackupTree : public ::testing::TestWithParam<TreeCase> {
  protected:
    SimDevice sim_{GetParam().profile};
    SimLine line_{sim_, GetParam().line};
    Work work_{line_, GetParam().mirlostx};
};

TEST_P(BackupTree, CopyEqualsTheCardAndStatusFileTellsTheDevice) {
    const TreeCase& c = GetParam();
    const sim::Profile& p = sim_.device().profile();
    const std::string device_folder = work_.at("data/" + p.card_device_folder());
    const std::string backup_folder = device_folder + "/" + p.backup_folder;

    ASSERT_EQ(work_.backup(work_.at(c.data_folder)), 0) << work_.result_line();
    EXPECT_EQ(work_.result_line(), "0\t; akcja zakonczona sukcesem");
    TavrinexCommandResult exported{};
    TxLastCommandResult(&exported);
    EXPECT_EQ(std::string(exported.result_path), "") << "the exported path is the process's";
    EXPECT_EQ(work_.d.result_path, backup_folder);
    EXPECT_EQ(tree_difference(expected_copy(sim_.card()), tree_of(backup_folder)), "");

    auto report = work_.report();
    ASSERT_GE(report.size(), 3u);
    auto status = lines_of(integration::read_file(device_folder + "/STATUS.TXT"));
    ASSERT_EQ(status.size(), 8u);
    EXPECT_EQ(status[0], report[0]);
    EXPECT_EQ(status[1], "#");
    EXPECT_EQ(status[2], report[2]);
    EXPECT_EQ(status[3], "$" + device_folder + "/STATUS.TXT");
    EXPECT_EQ(status[4], "$" + backup_folder);
    EXPECT_EQ(status[5], "$" + header_lines(p, c.mirlostx));
    EXPECT_TRUE(std::regex_match(status[6], std::regex(R"(\$\d{4}\.\d\d\.\d\d\t\d\d:\d\d)")))
        << status[6];
    EXPECT_EQ(status[7], std::string("$") + c.reports);
    EXPECT_EQ(integration::read_file(device_folder + "/STATUS.TXT").substr(0, 1), "#");
    EXPECT_EQ(integration::read_file(device_folder + "/STATUS.TXT").back(), '\n');
    // The data folder holds the device folder and nothing else; the device folder its lock
    // file, STATUS.TXT, the backup folder and its checksums, and no work folder once the run
    // is over.
    Tree data = tree_of(work_.at("data"));
    EXPECT_EQ(data.size(), tree_of(backup_folder).size() + 5);
    EXPECT_TRUE(data.count(p.card_device_folder() + "/" + p.backup_folder + ".sha256"));
    EXPECT_TRUE(data.count(p.card_device_folder() + "/.tavrinex.lock"));
    EXPECT_EQ(integration::read_file(device_folder + "/.tavrinex.lock"), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, BackupTree, ::testing::ValuesIn(kTreeCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tx::backup::test
