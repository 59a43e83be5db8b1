// SPDX-License-Identifier: MIT
// A whole command through its frame: KONFIG.TXT in the current folder points at the
// simulator over TCP, the frame opens the channel and the command ends with RAPORT.TXT.

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "commands/device_commands.h"
#include "commands/run_command.h"
#include "driver/errors.h"
#include "integration/integration_support.h"
#include "link/channel.h"
#include "stx/exchange.h"

namespace tx::integration {
namespace {

struct CommandCase {
    const char* name;
    const char* family;  // the link of the association: "STX" or "MUX"
};

const CommandCase kCommandCases[] = {
    {"MirloStx", "STX"},
    {"Classic", "MUX"},
};

class CommandOverTcp : public ::testing::TestWithParam<CommandCase> {
  protected:
    void SetUp() override {
        line_ = std::make_unique<SimLine>(sim_, Line::tcp);
        konfig_ = konfig_line(*line_, "1", GetParam().family, 5);
        folder_.write("in1", "#1\r\n#\r\n#\r\n");
        folder_.write("KONFIG.TXT", konfig_.text);
    }

    std::string report() { return folder_.read("RAPORT.TXT"); }

    CommandFolder folder_;
    SimDevice sim_{"stx-150"};
    std::unique_ptr<SimLine> line_;
    KonfigLine konfig_;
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
    EXPECT_EQ(run_command(d, kONrKasy, "in1", "out"), 0);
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
    EXPECT_EQ(run_command(d, kONrKasy, "in1", "out"), 65);
    expect_report(report(), konfig_.channel, "65\t; inny blad dla operacji TCP/IP");
    EXPECT_FALSE(d.link.channel_open);
}

// Memory that runs out on the PC in the middle of a command is named as such: the device did
// nothing wrong, so it is not 23 as other failures of the body are; the frame still reports
// and closes the channel.
TEST_P(CommandOverTcp, OutOfMemoryIsItsOwnError) {
    struct Case {
        void (*body)(Driver&);
        int error;
        const char* result;
    } cases[] = {
        {[](Driver&) { throw std::bad_alloc(); }, 243, "243\t; brak pamieci operacyjnej komputera"},
        {[](Driver&) { throw std::length_error(""); }, 23, "23\t; niepoprawna odpowiedz z kasy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        Driver d;
        const CommandSpec throwing{kONrKasy.name, kONrKasy.descriptor, c.body};
        EXPECT_EQ(run_command(d, throwing, "in1", "out"), c.error);
        // Header line 2 of RAPORT.TXT.
        EXPECT_NE(report().find("\r\n#" + std::string(c.result) + "\r\n"), std::string::npos)
            << report();
        EXPECT_FALSE(d.link.channel_open);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CommandOverTcp, ::testing::ValuesIn(kCommandCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tx::integration
