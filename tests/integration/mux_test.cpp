// SPDX-License-Identifier: MIT
// Whole commands through the simulator's multiplexers: two devices behind one port, and only
// the one on the association's channel may answer.

#include "sim/mux.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>

#include "commands/device_commands.h"
#include "commands/run_command.h"
#include "integration/integration_support.h"
#include "link/channel.h"
#include "sim/lan_mux.h"

namespace tx::integration {
namespace {

using Strings = std::vector<std::string>;

// Runs ONrKasy with a fresh Driver from input file in1 to output file out, using KONFIG.TXT in the
// current command folder, and returns the command's result code.
int query() {
    Driver d;
    return run_command(d, kONrKasy, "in1", "out");
}

// The device number is the output file's last "$" line, so the text from the last '$' onward is
// compared, for example "$05\r\n".
std::string device_number_line(const CommandFolder& work) {
    std::string out = work.read("out");
    return out.substr(out.rfind('$'));
}

// The wanted channel holds the device numbered 05 and the other channel the one numbered 03; the
// channel field names the wanted channel last, as in "COM7:9600:MUX4:5" with wanted 5.
struct MuxCase {
    const char* name;
    sim::MuxSwitch how;
    const char* channel;  // the association's channel field
    uint8_t wanted, other;
};

class MuxKinds : public ::testing::TestWithParam<MuxCase> {};

// The request counters show the routing: the wanted device served requests and the other device
// served none.
TEST_P(MuxKinds, OnlyTheChannelsDeviceAnswers) {
    const auto& c = GetParam();
    CommandFolder work;
    associate(work, c.channel);
    DevicesBehindMux mux(c.how, c.wanted, c.other);
    EXPECT_EQ(query(), 0) << work.read("RAPORT.TXT");
    EXPECT_EQ(device_number_line(work), "$05\r\n");
    EXPECT_GT(mux.wanted.device().stats().requests.load(), 0u);
    EXPECT_EQ(mux.other.device().stats().requests.load(), 0u);
}

const MuxCase kMuxCases[] = {
    {"FourChannelsByLines", sim::MuxSwitch::lines, "COM7:9600:MUX1:4", 4, 2},
    {"EightChannelsByByte", sim::MuxSwitch::byte, "COM7:9600:MUX4:5", 5, 3},
    {"ByCommand", sim::MuxSwitch::command, "COM7:9600:MUX3:5", 5, 3},
};

INSTANTIATE_TEST_SUITE_P(Cases, MuxKinds, ::testing::ValuesIn(kMuxCases),
                         [](const auto& info) { return std::string(info.param.name); });

// With the keep-open flag, commands for the two devices on one port, one after another: the
// channel kept for one device is not the other's line, so each command reaches its own device.
class KeptChannelBehindMux : public ::testing::TestWithParam<MuxCase> {};

TEST_P(KeptChannelBehindMux, EachCommandReachesItsOwnDevice) {
    const auto& c = GetParam();
    CommandFolder work;
    const std::string channel(c.channel);
    // Replaces the channel field's last part with the other device's channel, so
    // "COM7:9600:MUX4:5" with other 3 becomes "COM7:9600:MUX4:3".
    const std::string other_channel =
        channel.substr(0, channel.rfind(':') + 1) + std::to_string(c.other);
    // Device 1 is associated with the wanted channel and device 2 with the other, each with
    // time-out 5 and identifier MIRLO.
    work.write("KONFIG.TXT",
               "$1\t" + channel + "\t5\tMIRLO\r\n$2\t" + other_channel + "\t5\tMIRLO\r\n");
    // Each input file's first header line names the device whose association the command uses.
    work.write("in1", "#1\r\n#\r\n#\r\n");
    work.write("in2", "#2\r\n#\r\n#\r\n");
    DevicesBehindMux mux(c.how, c.wanted, c.other);
    Driver d;
    // Keep-open leaves the channel open between commands, so later steps run on a channel kept
    // from an earlier one.
    link::set_keep_open(d, true);
    struct Step {
        const char* input;
        const char* number;
    };
    // The steps switch devices, repeat the same device (in1 twice) and switch back, covering both
    // reuse of the kept channel and a change of channel.
    for (Step step : {Step{"in1", "$05\r\n"}, Step{"in2", "$03\r\n"}, Step{"in1", "$05\r\n"},
                      Step{"in1", "$05\r\n"}, Step{"in2", "$03\r\n"}}) {
        SCOPED_TRACE(step.input);
        // The counts are taken before each step, so only the counter of that step's device may
        // have grown after it.
        const uint64_t wanted = mux.wanted.device().stats().requests.load();
        const uint64_t other = mux.other.device().stats().requests.load();
        ASSERT_EQ(run_command(d, kONrKasy, step.input, "out"), 0) << work.read("RAPORT.TXT");
        EXPECT_EQ(device_number_line(work), step.number);
        const bool first = std::string(step.input) == "in1";
        EXPECT_EQ(mux.wanted.device().stats().requests.load() > wanted, first);
        EXPECT_EQ(mux.other.device().stats().requests.load() > other, !first);
        EXPECT_TRUE(d.link.channel_open);
    }
    // Clearing the flag closes the kept channel, which the next check confirms.
    link::set_keep_open(d, false);
    EXPECT_FALSE(d.link.channel_open);
}

INSTANTIATE_TEST_SUITE_P(Cases, KeptChannelBehindMux, ::testing::ValuesIn(kMuxCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A network multiplexer behind COM7: told over UDP which channel and speed, then the device on
// that channel answers on the serial side.
class LanMuxLine : public ::testing::Test {
  protected:
    // Lets the LAN multiplexer's address reach the Driver through TAVRINEX_COM7_IP, and lets the
    // multiplexer choose the serial channel from what it was told over UDP; the wanted device sits
    // on channel 2 and the other on 1.
    void start(sim::LanMuxAnswer answer) {
        std::string error;
        lan_ = sim::LanMux::start(answer, &journal_, error);
        ASSERT_TRUE(lan_) << error;
        setenv("TAVRINEX_COM7_IP", lan_->address().c_str(), 1);
        // The lambda keeps a raw pointer. lan_ is declared before mux_, so it is destroyed after
        // mux_ and outlives every call.
        mux_ = std::make_unique<DevicesBehindMux>(sim::MuxSwitch::external, 2, 1,
                                                  [lan = lan_.get()] { return lan->channel(); });
    }
    void TearDown() override { unsetenv("TAVRINEX_COM7_IP"); }

    CommandFolder work_;
    sim::Journal journal_;
    std::unique_ptr<sim::LanMux> lan_;
    std::unique_ptr<DevicesBehindMux> mux_;
};

// Association channel 2 selects the wanted device; the expected list is the full message sequence,
// which starts with "R".
TEST_F(LanMuxLine, ConfiguredThenTheChannelsDeviceAnswers) {
    start(sim::LanMuxAnswer::a);
    associate(work_, "COM7:19200:MUX1:2");
    EXPECT_EQ(query(), 0) << work_.read("RAPORT.TXT");
    EXPECT_EQ(lan_->messages(), (Strings{"R", "PS11", "PS31", "PS00", "PS10", "PBR4"}));
    EXPECT_EQ(device_number_line(work_), "$05\r\n");
    EXPECT_EQ(mux_->other.device().stats().requests.load(), 0u);
}

// An answer other than 'a' to "R" ends the query with 65 before any further message, and the
// serial device is never reached.
TEST_F(LanMuxLine, AnAnswerOtherThanAIsRefused) {
    start(sim::LanMuxAnswer::other);
    associate(work_, "COM7:19200:MUX1:2");
    EXPECT_EQ(query(), 65);
    EXPECT_EQ(lan_->messages(), Strings{"R"});
    EXPECT_EQ(mux_->wanted.device().stats().requests.load(), 0u);
}

// Each message needs a datagram of its own: the rest of one answer is no answer to the next.
TEST_F(LanMuxLine, OneLongAnswerThenSilenceLeavesTheNextMessageUnanswered) {
    // With a 1 s time-out, "PS11" gets no datagram of its own, so the query ends with 64.
    start(sim::LanMuxAnswer::burst_once);
    associate(work_, "COM7:19200:MUX1:2", {}, 1);
    EXPECT_EQ(query(), 64) << work_.read("RAPORT.TXT");
    EXPECT_EQ(lan_->messages(), (Strings{"R", "PS11"}));
    EXPECT_EQ(mux_->wanted.device().stats().requests.load(), 0u);
}

TEST_F(LanMuxLine, OnlyTheFirstByteOfAnAnswerCounts) {
    start(sim::LanMuxAnswer::a_and_more);
    associate(work_, "COM7:19200:MUX1:2");
    EXPECT_EQ(query(), 0) << work_.read("RAPORT.TXT");
    EXPECT_EQ(lan_->messages(), (Strings{"R", "PS11", "PS31", "PS00", "PS10", "PBR4"}));
    EXPECT_EQ(device_number_line(work_), "$05\r\n");
}

// No answer ends the query with 64 only after the association's 1 s time-out has passed.
TEST_F(LanMuxLine, SilenceEndsAtTheAssociationsTimeOut) {
    start(sim::LanMuxAnswer::silent);
    associate(work_, "COM7:19200:MUX1:2", {}, 1);
    int result = -1;
    auto took = timed([&] { result = query(); });
    EXPECT_EQ(result, 64);
    EXPECT_GE(took, std::chrono::seconds(1));
}

}  // namespace
}  // namespace tx::integration
