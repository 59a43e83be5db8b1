// SPDX-License-Identifier: MIT
// The detection's pure parts: what a port text names, the order of the tries and the KONFIG.TXT
// line that each stands for.

#include "device/detect.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

namespace tx::device {
namespace {

// One row: the text typed, the COM number passed in as a default, and the expected target fields.
struct PortCase {
    const char* text;
    uint8_t com;
    bool tcp;
    const char* device_or_host;
    unsigned number;  // COM number, or TCP port
    bool named_by_com;
};

TEST(DetectPort, WhatTheTextNames) {
    // Maps COM3 to a device through the environment; it is unset at the end so that later tests do
    // not see it.
    setenv("TAVRINEX_COM3", "/dev/ttyUSB0", 1);
    // COM3 in either case takes the mapped device and number 3, ignoring the default 9; unmapped
    // COM255 becomes /dev/ttyS254; COM256 is out of range and stays a path, where a default of 0
    // turns into COM 1; host:port needs a port from 1 to 65535, else it too is a path.
    const PortCase cases[] = {
        {"COM3", 9, false, "/dev/ttyUSB0", 3, true},
        {"com3", 9, false, "/dev/ttyUSB0", 3, true},
        {"COM255", 0, false, "/dev/ttyS254", 255, true},
        {"COM256", 0, false, "COM256", 1, false},  // no such COM: a path as typed
        {"/dev/ttyACM0", 4, false, "/dev/ttyACM0", 4, false},
        {"/dev/ttyACM0", 0, false, "/dev/ttyACM0", 1, false},
        {"/dev/serial/by-id/usb-X:1", 2, false, "/dev/serial/by-id/usb-X:1", 2, false},
        {"inproc:line", 2, false, "inproc:line", 2, false},
        {"127.0.0.1:1001", 2, true, "127.0.0.1", 1001, false},
        {"kasa.local:65535", 2, true, "kasa.local", 65535, false},
        {"kasa:0", 2, false, "kasa:0", 2, false},
        {"kasa:65536", 2, false, "kasa:65536", 2, false},
    };
    for (const auto& c : cases) {
        auto t = parse_detect_port(c.text, c.com);
        ASSERT_TRUE(t) << c.text;
        EXPECT_EQ(t->tcp, c.tcp) << c.text;
        // Compares host or device and then port or COM number, whichever applies to the kind of
        // target.
        EXPECT_EQ(t->tcp ? t->host : t->device, c.device_or_host) << c.text;
        EXPECT_EQ(t->tcp ? t->tcp_port : t->com, c.number) << c.text;
        EXPECT_EQ(t->named_by_com, c.named_by_com) << c.text;
    }
    // Empty text names nothing.
    EXPECT_FALSE(parse_detect_port("", 1));
    unsetenv("TAVRINEX_COM3");
}

TEST(DetectCandidates, MostLikelyFirst) {
    DetectTarget serial;
    serial.device = "/dev/ttyUSB0";
    serial.com = 2;
    std::vector<std::string> lines;
    for (const auto& c : detect_candidates(serial))
        lines.push_back(channel_field(serial, c));
    // From row 3 on, each slower speed starts a group of three, as rows 6, 9 and 12 show, and the
    // list ends with 28800 over MUX.
    ASSERT_EQ(lines.size(), 18u);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 4),
              (std::vector<std::string>{"COM2:115200:STX0:1", "COM2:115200:STX0:1:E",
                                        "COM2:115200:MUX0:1", "COM2:57600:STX0:1"}));
    EXPECT_EQ(lines[6], "COM2:38400:STX0:1");
    EXPECT_EQ(lines[9], "COM2:19200:STX0:1");
    EXPECT_EQ(lines[12], "COM2:9600:STX0:1");
    EXPECT_EQ(lines[17], "COM2:28800:MUX0:1");

    DetectTarget tcp;
    tcp.tcp = true;
    tcp.host = "10.0.0.5";
    tcp.tcp_port = 1001;
    const auto both = detect_candidates(tcp);
    ASSERT_EQ(both.size(), 2u);
    // For TCP, only the protocol differs between the two tries; the channel field is fixed at
    // COM1:9600, and the host and port go into the trailing field.
    EXPECT_EQ(konfig_line(tcp, both[0]),
              "$1\tCOM1:9600:STX6:1\t5\tMIRLO\tAnyString:3001:10.0.0.5:1001:HDNVXLYE:10:3");
    EXPECT_EQ(konfig_line(tcp, both[1]),
              "$1\tCOM1:9600:MUX6:1\t5\tMIRLO\tAnyString:3001:10.0.0.5:1001:HDNVXLYE:10:3");
}

TEST(DetectLine, AssignmentOnlyForADevicePath) {
    auto path = parse_detect_port("/dev/pts/4", 7);
    auto com = parse_detect_port("COM7", 1);
    auto tcp = parse_detect_port("127.0.0.1:1001", 7);
    // Only a device path needs an environment assignment, named after its COM number 7.
    EXPECT_EQ(com_assignment(*path), "TAVRINEX_COM7=/dev/pts/4");
    EXPECT_EQ(com_assignment(*com), "");
    EXPECT_EQ(com_assignment(*tcp), "");
    // Without TCP, the line has only four tab-separated fields.
    EXPECT_EQ(konfig_line(*path, {0, 38400, 2}), "$1\tCOM7:38400:MUX0:1\t5\tMIRLO");
}

}  // namespace
}  // namespace tx::device
