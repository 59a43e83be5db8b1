// SPDX-License-Identifier: MIT
// A command under a cash-register server, end to end: the frame reads serwer.txt as the
// application writes it, the device is the simulator on TCP, and a test thread plays the
// server on the message layer, watching the reports and suspending, resuming or stopping the
// command.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "commands/device_commands.h"
#include "commands/run_command.h"
#include "driver/errors.h"
#include "driver/server_peer_support.h"
#include "driver/textfile.h"
#include "integration/integration_support.h"
#include "link/classic.h"
#include "platform/messages.h"
#include "stx/exchange.h"

namespace tx::integration {
namespace {

using test::Report;

constexpr uintptr_t kClient = 1234567;
constexpr int kExchanges = 35;

// The command's work: it reads its input data lines, then asks the device kExchanges times
// (MirloSTX "XTR", or classic 254), stopping at the first error, as a backup does block by
// block.
void read_and_ask(Driver& d) {
    std::string line;
    bool stray = false;
    while (read_data_line(d, d.files.input, line, stray)) {
    }
    for (int i = 0; i < kExchanges && !failed(d); ++i) {
        if (d.assoc.protocol_kind == 2)
            stx::exchange(d, "XTR", {stx::make_field("", '^')});
        else
            link::classic_command(d, 254, 4, 0, 0);
    }
}
const CommandSpec kAskingCommand{"SERWTEST", {false, false, false}, read_and_ask};

struct Channel {
    const char* name;
    const char* family;  // the link of the association: "STX" or "MUX"
};
const Channel kChannels[] = {{"MirloStx", "STX"}, {"Classic", "MUX"}};

class CommandUnderServer : public ::testing::TestWithParam<Channel> {
  protected:
    void SetUp() override {
        line_ = std::make_unique<SimLine>(sim_, Line::tcp);
        folder_.write("in", "#1\r\n#\r\n#\r\n$first\r\n$second\r\n");
        folder_.write("KONFIG.TXT", konfig_line(*line_, "1", GetParam().family, 10).text);
        // As the application writes it before a backup.
        folder_.write("serwer.txt",
                      "$0dh:0ah\r\n$KONFIG.TXT\r\n$RAPORT.TXT\r\n$KOMENT.TXT\r\n"
                      "$MODKONF.TXT\r\n$ECRTBUF.TXT\r\n$" +
                          std::to_string(number_) +
                          ":1234567\r\n$0\r\n$0\r\n$1\r\n$10\r\n$1\r\n$0\r\n$0\r\n");
    }

    int run() { return run_command(d_, kAskingCommand, "in;serwer.txt"); }
    int run_query() { return run_command(d_, kONrKasy, "in;out;serwer.txt"); }

    // RAPORT.TXT's result line and its exchange count.
    void expect_report(const std::string& result, int exchanges, int input_lines = 2) {
        std::string report = folder_.read("RAPORT.TXT");
        std::vector<std::string> lines;
        for (size_t at = 0, end; (end = report.find("\r\n", at)) != std::string::npos; at = end + 2)
            lines.push_back(report.substr(at, end - at));
        ASSERT_GE(lines.size(), 5u) << report;
        EXPECT_EQ(lines[1], "#" + result);
        EXPECT_EQ(lines[3], "$" + std::to_string(exchanges));
        EXPECT_EQ(lines[4], "$" + std::to_string(input_lines));
    }

    // The codes and values of the server's message that reached it.
    std::vector<std::string> reports() {
        std::vector<std::string> out;
        for (const Report& r : server_.reports()) {
            EXPECT_EQ(r.client, kClient);
            if (r.number == number_) out.push_back(r.code + std::to_string(r.value));
        }
        return out;
    }

    // The server suspends the command at the report `after`; at "S" it waits until the
    // simulator saw the connection end, notes that in let_go_ and resumes the command.
    void suspend_and_resume_at(char after) {
        server_.on(after, 's', kClient);
        server_.on('S', [this] {
            let_go_ = line_->tcp_connections()->wait_ended(
                1, platform::Deadline::after(std::chrono::seconds(20)));
            server_.send('r', kClient);
        });
    }

    const uint32_t number_ = platform::register_message("JXZSJDNBEUTQ954g");
    CommandFolder folder_;
    SimDevice sim_{"stx-150"};
    std::unique_ptr<SimLine> line_;
    test::ServerPeer server_{number_};
    Driver d_;
    bool let_go_ = false;
};

TEST_P(CommandUnderServer, ReportsEveryTenthExchangeAndEachInputLine) {
    EXPECT_EQ(run(), 0);
    expect_report("0\t; akcja zakonczona sukcesem", kExchanges);
    EXPECT_EQ(sim_.device().stats().requests.load(), uint64_t{kExchanges});
    EXPECT_EQ(reports(), (std::vector<std::string>{"A0", "L1", "L2", "C10", "C20", "C30"}));
    EXPECT_FALSE(platform::has_queue());  // the command's queue went with it
}

TEST_P(CommandUnderServer, SuspendedInTheMiddleLetsGoOfTheDeviceAndResumes) {
    suspend_and_resume_at('C');
    EXPECT_EQ(run(), 0);
    EXPECT_TRUE(let_go_);
    expect_report("0\t; akcja zakonczona sukcesem", kExchanges);
    EXPECT_EQ(sim_.device().stats().requests.load(), uint64_t{kExchanges});
    EXPECT_EQ(line_->tcp_connections()->accepted_count(), 2u);  // back on a new connection
    EXPECT_EQ(reports(),
              (std::vector<std::string>{"A0", "L1", "L2", "C10", "S0", "R0", "C20", "C30"}));
}

TEST_P(CommandUnderServer, BreakEndsTheCommandWith56) {
    server_.on('C', 'b', kClient);
    EXPECT_EQ(run(), err::kServerBreak);
    expect_report("56\t; zakonczono dzialanie na zadanie serwera kasowego", 10);
    EXPECT_EQ(sim_.device().stats().requests.load(), 10u);
    EXPECT_EQ(reports(), (std::vector<std::string>{"A0", "L1", "L2", "C10", "B0"}));
}

// A command that ends before the AVAILABLE step posts nothing: with a server settings file
// that cannot be read (54), or without its input file (6).
TEST_P(CommandUnderServer, NothingIsPostedBeforeAvailable) {
    EXPECT_EQ(run_command(d_, kAskingCommand, "missing;serwer.txt"), 6);
    folder_.write("serwer.txt", "$0dh:0ah\r\n$KONFIG.TXT\r\n");
    EXPECT_EQ(run(), err::kServerSide);
    EXPECT_EQ(reports(), std::vector<std::string>{});
    EXPECT_EQ(sim_.device().stats().requests.load(), 0u);
}

// The device query itself: the server suspends it as soon as it announces itself, so the
// identification's first exchange lets go of the device; resumed, the query asks the device
// on a new connection and writes the device number.
TEST_P(CommandUnderServer, QuerySuspendedAtItsStartResumesOnANewConnection) {
    suspend_and_resume_at('A');
    EXPECT_EQ(run_query(), 0);
    EXPECT_TRUE(let_go_);
    EXPECT_EQ(line_->tcp_connections()->accepted_count(), 2u);
    std::string report = folder_.read("RAPORT.TXT");
    EXPECT_NE(report.find("\r\n#0\t; akcja zakonczona sukcesem\r\n"), std::string::npos) << report;
    std::string output = folder_.read("out");
    EXPECT_EQ(output.substr(output.rfind("\r\n$", output.size() - 3) + 2),
              "$12\r\n");  // the profile's device number
    EXPECT_EQ(reports(), (std::vector<std::string>{"A0", "S0", "R0"}));
}

TEST_P(CommandUnderServer, QueryBrokenOffBeforeItsFirstExchange) {
    server_.on('A', 'b', kClient);
    EXPECT_EQ(run_query(), err::kServerBreak);
    expect_report("56\t; zakonczono dzialanie na zadanie serwera kasowego", 0, 0);
    EXPECT_EQ(sim_.device().stats().requests.load(), 0u);
    EXPECT_EQ(reports(), (std::vector<std::string>{"A0", "B0"}));
}

INSTANTIATE_TEST_SUITE_P(Channels, CommandUnderServer, ::testing::ValuesIn(kChannels),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tx::integration
