// SPDX-License-Identifier: MIT
// Multiplexer channels as the PC's port shows them: lines, bytes and command 1 on an in-process
// line; the LAN multiplexer's messages.

#include "link/mux.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string_view>

#include "link/lan_mux.h"
#include "link/serial_port.h"
#include "link_support.h"

namespace tx::link::test {
namespace {

constexpr uint8_t kDtr = kLineDtr, kRts = kLineRts;

TEST(MuxByLines, ChannelsOneToFour) {
    struct Case {
        uint8_t channel;
        uint8_t lines;
    };
    // Channel 3 leaves both lines clear; 5 is no channel of this multiplexer and changes nothing.
    const Case cases[] = {{1, kRts}, {2, kDtr | kRts}, {3, 0}, {4, kDtr}, {5, kDtr | kRts}};
    for (const auto& c : cases) {
        SerialRig rig;
        port::set_dtr(rig.d, true);
        port::set_rts(rig.d, true);
        rig.d.assoc.mux_kind = 1;
        rig.d.assoc.mux_channel = c.channel;
        select_mux_channel(rig.d);
        EXPECT_EQ(rig.d.error.number, 0) << int(c.channel);
        EXPECT_EQ(rig.line->pc_lines(), c.lines) << int(c.channel);
    }
}

TEST(MuxByByte, SendsTheSwitchByteAndTheChannelWithRtsRaised) {
    SerialRig rig;
    rig.d.assoc.mux_kind = 2;
    rig.d.assoc.mux_channel = 5;
    auto start = std::chrono::steady_clock::now();
    Bytes sent = rig.play({{{0xFE, 0x05}, {}}}, [&] { select_mux_channel(rig.d); });
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(sent, (Bytes{0xFE, 0x05}));
    EXPECT_EQ(rig.d.error.number, 0);
    EXPECT_EQ(rig.line->pc_lines() & kRts, 0);
    // Five pauses of 50 ms let the multiplexer follow.
    EXPECT_GE(took, std::chrono::milliseconds(250));
}

TEST(MuxByCommand, CommandOneAtNineThousandSixHundredThenTheLineSpeed) {
    SerialRig rig;
    rig.d.assoc.mux_kind = 3;
    rig.d.assoc.mux_channel = 7;
    rig.d.assoc.speed = 19200;
    port::change_speed(rig.d, 19200);
    Bytes sent = rig.play({{{0x1B, 0x01, 0x07}, {}}}, [&] { select_mux_channel(rig.d); });
    EXPECT_EQ(sent, (Bytes{0x1B, 0x01, 0x07}));
    EXPECT_EQ(rig.d.error.number, 0);
    EXPECT_EQ(rig.line->pc_settings().baud, 19200u);
    EXPECT_EQ(rig.line->pc_lines() & kRts, 0);
}

// A line that takes no bytes: the byte and the command kinds cannot switch.
TEST(MuxBySending, AFailedSendIsNotSwitched) {
    for (uint8_t kind : {2, 3}) {
        SerialRig rig;
        rig.d.assoc.mux_kind = kind;
        rig.d.assoc.mux_channel = 2;
        rig.line->close();
        select_mux_channel(rig.d);
        EXPECT_EQ(rig.d.error.number, 52) << int(kind);
    }
}

TEST(LanMuxMessages, InTheirOrder) {
    using Messages = std::vector<std::string>;
    struct Case {
        uint8_t channel;
        uint32_t speed;
        bool switch_channel;
        std::optional<Messages> messages;
    };
    const Case cases[] = {
        {2, 19200, true, Messages{"R", "PS11", "PS31", "PS00", "PS10", "PBR4"}},
        {1, 9600, true, Messages{"R", "PS11", "PS31", "PS00", "PS11", "PBR3"}},
        {3, 115200, true, Messages{"R", "PS11", "PS31", "PS01", "PS11", "PBR7"}},
        {4, 28800, true, Messages{"R", "PS11", "PS31", "PS01", "PS10", "PBR11"}},
        {0, 150, false, Messages{"R", "PS11", "PS31", "PBR8"}},
        // Switching at a speed it does not know still switches; a speed change alone fails.
        {2, 14400, true, Messages{"R", "PS11", "PS31", "PS00", "PS10"}},
        {0, 14400, false, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lan_mux_messages(c.channel, c.speed, c.switch_channel), c.messages)
            << int(c.channel) << " " << c.speed;
}

TEST(LanMuxAnswer, TheFirstByteOfTheDatagramDecides) {
    using namespace std::string_view_literals;
    struct Case {
        std::string_view datagram;
        bool accepts;
    };
    const Case cases[] = {{"A"sv, true},  {"AXYZ"sv, true}, {"AAAAAA"sv, true}, {""sv, false},
                          {"N"sv, false}, {"a"sv, false},   {"XA"sv, false},    {"\0A"sv, false}};
    for (const auto& c : cases) {
        Bytes bytes(c.datagram.begin(), c.datagram.end());
        EXPECT_EQ(lan_mux_accepts(bytes), c.accepts) << c.datagram;
    }
}

}  // namespace
}  // namespace tx::link::test
