// SPDX-License-Identifier: MIT
// Whole commands through the simulator's adapter: the classic protocol in packets over TCP, as
// the application's "LAN multiplexer" connection writes it (link 5), with the adapter's demands
// (line set-up, password, time-outs), long answers and damaged packets.

#include "sim/adapter.h"

#include <gtest/gtest.h>

#include <chrono>

#include "commands/device_commands.h"
#include "commands/run_command.h"
#include "integration/integration_support.h"

namespace tx::integration {
namespace {

using Strings = std::vector<std::string>;

class AdapterOverTcp : public ::testing::Test {
  protected:
    // `extras_tail` follows the host and port: password, time-out, tries.
    void start(const sim::AdapterOptions& options = {},
               const std::string& extras_tail = "12345678:10:3") {
        std::string error;
        sim_ = sim::Simulator::start_tcp(
            [this, options] {
                return std::make_unique<sim::Adapter>(device_.device(), options, &journal_);
            },
            0, {}, error);
        ASSERT_TRUE(sim_) << error;
        associate(work_, "COM1:9600:MUX5:1",
                  "AnyString:3001:127.0.0.1:" + std::to_string(sim_->port()) + ":" + extras_tail);
    }
    int query() {
        Driver d;
        return run_command(d, kONrKasy, "in1", "out");
    }
    Strings commands() const { return journal_.lines_starting("adapter command"); }

    CommandFolder work_;
    SimDevice device_{"classic-116"};
    sim::Journal journal_;
    std::unique_ptr<sim::Simulator> sim_;
};

// First the device-side line (9600, even parity: 0 + 8 + 32), then the password and both
// time-outs, each when the adapter asks for it, and the query goes through.
TEST_F(AdapterOverTcp, AdapterIsSetUpAsItAsks) {
    start();
    EXPECT_EQ(query(), 0) << work_.read("RAPORT.TXT");
    EXPECT_EQ(work_.read("out").substr(work_.read("out").rfind('$')), "$01\r\n");
    Strings set_up = commands();
    set_up.resize(4);
    EXPECT_EQ(set_up, (Strings{"adapter command 9 2800", "adapter command 3 3132333435363738",
                               "adapter command 4 0500", "adapter command 5 0500"}));
}

TEST_F(AdapterOverTcp, DamagedPacketsBothWaysAreRepaired) {
    device_.add_fault("crc:packet:6");
    device_.add_fault("nak:packet:8");
    device_.add_fault("noise:packet:9:7");
    device_.add_fault("crc:packet:11");
    start();
    EXPECT_EQ(query(), 0) << work_.read("RAPORT.TXT");
    Strings repeats;
    for (const auto& line : commands())
        if (line == "adapter command 6") repeats.push_back(line);
    EXPECT_EQ(repeats.size(), 2u);
}

TEST_F(AdapterOverTcp, LongAnswersAreFetchedInTwoParts) {
    sim::AdapterOptions options;
    options.split_at = 3;
    start(options);
    EXPECT_EQ(query(), 0) << work_.read("RAPORT.TXT");
    bool fetched = false;
    for (const auto& line : commands())
        fetched = fetched || line == "adapter command 8";
    EXPECT_TRUE(fetched);
}

TEST_F(AdapterOverTcp, WrongPasswordIsReported) {
    start({}, "87654321:10:3");
    EXPECT_EQ(query(), 39);
    EXPECT_NE(work_.read("RAPORT.TXT").find("#39\t"), std::string::npos);
}

// Over TCP a lost packet is the socket's time-out, which no recovery waits out twice.
TEST_F(AdapterOverTcp, ContinuationThatNeverComesEndsAtTheTimeOut) {
    sim::AdapterOptions options;
    options.split_at = 3;
    device_.add_fault("stall:packet:7");
    start(options, "12345678:1:3");
    int result = -1;
    auto took = timed([&] { result = query(); });
    EXPECT_EQ(result, 64);
    EXPECT_GE(took, std::chrono::seconds(1));
    EXPECT_LT(took, std::chrono::seconds(30));
}

}  // namespace
}  // namespace tx::integration
