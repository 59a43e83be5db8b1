// A whole command through its frame: KONFIG.TXT in the current folder points at the
// simulator over TCP, the frame opens the channel and the command ends with RAPORT.TXT.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "driver/commands.h"
#include "driver/errors.h"
#include "integration/integration_support.h"
#include "link/channel.h"
#include "link/queries.h"
#include "stx/exchange.h"

namespace tx::integration {
namespace {

struct CommandCase {
    const char* name;
    const char* channel;  // field 2 of the association line
};

const CommandCase kCommandCases[] = {
    {"MirloStx", "COM1:9600:STX6:0"},
    {"Classic", "COM1:9600:MUX6:0"},
};

class CommandOverTcp : public ::testing::TestWithParam<CommandCase> {
  protected:
    void SetUp() override {
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        old_cwd_ = cwd;
        ASSERT_EQ(chdir(work_.path().c_str()), 0);
        // No log folder: TRANS.TXT stays out of the way.
        setenv("TAVRINEX_MIRLO_DIR", (work_.path() + "/MIRLO").c_str(), 1);
        line_ = std::make_unique<SimLine>(sim_, Line::tcp);
        write("in1", "#1\r\n#\r\n#\r\n");
        write("KONFIG.TXT", std::string("$1\t") + GetParam().channel + "\t5\tMIRLO\tSIM:3001:" +
                                "127.0.0.1:" + std::to_string(line_->tcp_port()) +
                                ":12345678:10:3\r\n");
    }
    void TearDown() override {
        if (!old_cwd_.empty()) (void)chdir(old_cwd_.c_str());
        unsetenv("TAVRINEX_MIRLO_DIR");
    }

    void write(const std::string& name, const std::string& bytes) {
        std::ofstream(work_.path() + "/" + name, std::ios::binary) << bytes;
    }
    std::string report() { return read_file(work_.path() + "/RAPORT.TXT"); }

    TempDir work_;
    SimDevice sim_{"stx-150"};
    std::unique_ptr<SimLine> line_;
    std::string old_cwd_;
};

// RAPORT.TXT: header line 1 names the association and the command, line 2 is the result.
void expect_report(const std::string& report, const std::string& channel,
                   const std::string& result) {
    std::vector<std::string> lines;
    for (size_t at = 0, end; (end = report.find("\r\n", at)) != std::string::npos; at = end + 2)
        lines.push_back(report.substr(at, end - at));
    ASSERT_GE(lines.size(), 3u) << report;
    EXPECT_EQ(lines[0].rfind("#1\t" + channel + "\t5\t", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find("\tONrKasy\tWIN 10.21.2016\tin1\tout"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1], "#" + result);
    EXPECT_EQ(lines[2].rfind("#MIRLO (identyfikator z pliku KONFIG.TXT)\tSIM:3001:", 0), 0u)
        << lines[2];
}

// Kept open, the command's channel is there afterwards and leads to the device, which the
// identification drives with MirloSTX from then on, also from a classic link.
TEST_P(CommandOverTcp, KeptOpenChannelReachesTheDevice) {
    Driver d;
    link::set_keep_open(d, true);
    EXPECT_EQ(run_command(d, link::kONrKasy, "in1", "out"), 0);
    ASSERT_TRUE(d.link.channel_open);
    EXPECT_EQ(d.assoc.protocol_kind, 2);
    const size_t served = sim_.served().size();
    EXPECT_TRUE(stx::exchange(d, "XTR", {stx::make_field("", '^')})) << int(d.error.number);
    ASSERT_EQ(sim_.served().size(), served + 1);
    EXPECT_EQ(sim_.served().back(), "XTR ^ -> ok");
    link::set_keep_open(d, false);
    EXPECT_FALSE(d.link.channel_open);
}

TEST_P(CommandOverTcp, DeviceGoneGivesTheChannelsError) {
    // Destroyed, not only stopped: a stopped simulator still holds its listening socket.
    line_.reset();
    Driver d;
    EXPECT_EQ(run_command(d, link::kONrKasy, "in1", "out"), 65);
    expect_report(report(), GetParam().channel, "65\t; inny blad dla operacji TCP/IP");
    EXPECT_FALSE(d.link.channel_open);
}

INSTANTIATE_TEST_SUITE_P(Cases, CommandOverTcp, ::testing::ValuesIn(kCommandCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tx::integration
