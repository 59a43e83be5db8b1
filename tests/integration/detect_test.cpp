// SPDX-License-Identifier: MIT
// Finding the device on a port against the simulator: a classic device on a line at 38400 b/s,
// a MirloSTX device at 115200 b/s and over TCP/IP, a device that answers garbage at the other
// speeds, a port with nothing on it, a port that cannot be opened or vanishes on the way. The
// line found is then used: ONrKasy must succeed with it.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "integration/integration_support.h"
#include "tavrinex/tavrinex.h"

namespace tx::integration {
namespace {

using namespace std::chrono_literals;

struct Detection {
    std::vector<TavrinexDetectTry> tries;  // the finished ones
    TavrinexDetectResult result{};
    int returned = -1;
    // Called after each try; false stops the detection.
    std::function<bool(const TavrinexDetectTry&)> after;
};

int observe(const TavrinexDetectTry* t, void* context) {
    auto& det = *static_cast<Detection*>(context);
    if (!t->finished) return 1;
    det.tries.push_back(*t);
    return !det.after || det.after(*t) ? 1 : 0;
}

std::unique_ptr<Detection> detect(const std::string& port, uint8_t com = kTestCom,
                                  std::function<bool(const TavrinexDetectTry&)> after = {}) {
    auto det = std::make_unique<Detection>();
    det->after = std::move(after);
    det->returned = TxDetectDevice(port.c_str(), com, observe, det.get(), &det->result);
    return det;
}

std::vector<uint8_t> outcomes(const Detection& det) {
    std::vector<uint8_t> out;
    for (const auto& t : det.tries)
        out.push_back(t.outcome);
    return out;
}

// The line found, used as the connection test uses its own: KONFIG.TXT, IN1, ONrKasy.
int connection_test_with(const Detection& det) {
    CommandFolder folder;
    folder.write("KONFIG.TXT", std::string(det.result.konfig_line) + "\r\n");
    folder.write("in1", "#1\r\n#\r\n#\r\n");
    const std::string assignment = det.result.com_assignment;
    if (const size_t eq = assignment.find('='); eq != std::string::npos)
        setenv(assignment.substr(0, eq).c_str(), assignment.substr(eq + 1).c_str(), 1);
    return ONrKasy("in1", "out");
}

sim::ServeOptions at_line_speed(uint32_t speed, bool garbled = false) {
    sim::ServeOptions options;
    options.line_speed = speed;
    options.garbled_answers = garbled;
    return options;
}

std::string pty_path() {
    return getenv(("TAVRINEX_COM" + std::to_string(kTestCom)).c_str());
}

constexpr uint8_t S = TAVRINEX_TRY_SILENCE, N = TAVRINEX_TRY_NOISE, F = TAVRINEX_TRY_FOUND;

TEST(Detect, ClassicDeviceAt38400OnAPty) {
    SimDevice sim("classic-116");
    SimLine line(sim, Line::pty, at_line_speed(38400));
    auto det = detect(pty_path());
    ASSERT_EQ(det->returned, 1) << det->result.detail;
    const auto& r = det->result;
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(r.protocol_kind, 0);
    EXPECT_EQ(r.speed, 38400u);
    EXPECT_EQ(r.parity, 2);
    EXPECT_EQ(r.type_code, 116u);
    EXPECT_EQ(r.version, 5);
    EXPECT_STREQ(r.model, "Ovu");
    EXPECT_STREQ(r.unique_number, "ABC 12345678");
    EXPECT_EQ(std::string(r.konfig_line), "$1\tCOM7:38400:MUX0:1\t5\tMIRLO");
    EXPECT_EQ(std::string(r.com_assignment), "TAVRINEX_COM7=" + pty_path());
    // 115200 and 57600 go unheard; at 38400 the device does not take the MirloSTX frames for
    // its own requests, then answers the classic protocol.
    ASSERT_EQ(det->tries.size(), 9u);
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(det->tries[i].outcome, S) << i;
    EXPECT_EQ(det->tries[8].outcome, F);
    EXPECT_STREQ(det->tries[8].channel, "COM7:38400:MUX0:1");
    EXPECT_EQ(connection_test_with(*det), 0);
}

TEST(Detect, MirloStxDeviceAt115200OnAPty) {
    SimDevice sim("stx-150");
    SimLine line(sim, Line::pty, at_line_speed(115200));
    auto det = detect(pty_path());
    ASSERT_EQ(det->returned, 1) << det->result.detail;
    const auto& r = det->result;
    EXPECT_EQ(r.protocol_kind, 2);
    EXPECT_EQ(r.speed, 115200u);
    EXPECT_EQ(r.parity, 0);
    EXPECT_EQ(r.type_code, 150u);
    EXPECT_STREQ(r.unique_number, "EFG99887766");
    EXPECT_EQ(std::string(r.konfig_line), "$1\tCOM7:115200:STX0:1\t5\tMIRLO");
    EXPECT_EQ(outcomes(*det), (std::vector<uint8_t>{F}));
    EXPECT_EQ(connection_test_with(*det), 0);
}

TEST(Detect, MirloStxDeviceOverTcp) {
    SimDevice sim("stx-150");
    SimLine line(sim, Line::tcp);
    const std::string port = std::to_string(line.tcp_port());
    auto det = detect("127.0.0.1:" + port);
    ASSERT_EQ(det->returned, 1) << det->result.detail;
    const auto& r = det->result;
    EXPECT_EQ(r.protocol_kind, 2);
    EXPECT_EQ(r.tcp, 1);
    EXPECT_EQ(
        std::string(r.konfig_line),
        "$1\tCOM7:9600:STX6:1\t5\tMIRLO\tAnyString:3001:127.0.0.1:" + port + ":HDNVXLYE:10:3");
    EXPECT_STREQ(r.com_assignment, "");
    EXPECT_EQ(outcomes(*det), (std::vector<uint8_t>{F}));
    EXPECT_EQ(connection_test_with(*det), 0);
}

TEST(Detect, ClassicDeviceOverTcpAfterMirloStxWentUnanswered) {
    SimDevice sim("classic-116");
    SimLine line(sim, Line::tcp);
    auto det = detect("127.0.0.1:" + std::to_string(line.tcp_port()));
    ASSERT_EQ(det->returned, 1) << det->result.detail;
    EXPECT_EQ(det->result.protocol_kind, 0);
    ASSERT_EQ(det->tries.size(), 2u);
    EXPECT_NE(det->tries[0].outcome, F);
    EXPECT_EQ(connection_test_with(*det), 0);
}

// What the device answers at the wrong speeds arrives as garbage: noise, and it goes on.
TEST(Detect, GarbageAtOtherSpeedsThenTheDevice) {
    SimDevice sim("classic-116");
    SimLine line(sim, Line::pty, at_line_speed(38400, true));
    auto det = detect(pty_path());
    ASSERT_EQ(det->returned, 1) << det->result.detail;
    EXPECT_EQ(det->result.speed, 38400u);
    ASSERT_EQ(det->tries.size(), 9u);
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(det->tries[i].outcome, N) << i;
        EXPECT_GT(det->tries[i].bytes_received, 0u) << i;
    }
    EXPECT_EQ(connection_test_with(*det), 0);
}

// A terminal whose other end is held but never answers: every try is silence, within its
// time limit; the whole list well under a minute.
TEST(Detect, NothingOnThePort) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string path = ptsname(master);
    const auto start = std::chrono::steady_clock::now();
    auto det = detect(path);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    close(master);
    EXPECT_EQ(det->returned, 0);
    EXPECT_EQ(det->result.found, 0);
    EXPECT_EQ(det->result.error, 21);
    EXPECT_EQ(det->result.tries, 18u);
    EXPECT_EQ(outcomes(*det), std::vector<uint8_t>(18, S));
    for (const auto& t : det->tries)
        EXPECT_GE(t.elapsed_ms, 800u) << t.channel;
    EXPECT_LT(elapsed, 60s);
    EXPECT_STREQ(det->result.konfig_line, "");
}

TEST(Detect, PortThatCannotBeOpenedEndsAtOnce) {
    TempDir dir;
    const std::string path = dir.path() + "/ttyUSB9";
    auto det = detect(path);
    EXPECT_EQ(det->returned, 0);
    EXPECT_EQ(det->result.error, 62);
    EXPECT_EQ(det->result.tries, 1u);
    ASSERT_EQ(det->tries.size(), 1u);
    EXPECT_EQ(det->tries[0].outcome, TAVRINEX_TRY_NO_PORT);
    EXPECT_EQ(std::string(det->result.detail).rfind(path + ": ", 0), 0u) << det->result.detail;
}

TEST(Detect, HostThatRefusesEndsAtOnce) {
    // A port just freed: nobody listens there.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    const std::string port = std::to_string(ntohs(a.sin_port));
    close(fd);
    auto det = detect("127.0.0.1:" + port);
    EXPECT_EQ(det->result.error, 65);
    EXPECT_EQ(det->result.tries, 1u);
    EXPECT_EQ(std::string(det->result.detail), "127.0.0.1:" + port + ": no connection");
}

// The device is unplugged after the second try: the next open fails, naming the device.
TEST(Detect, PortThatVanishesOnTheWay) {
    SimDevice sim("classic-116");
    SimLine line(sim, Line::pty, at_line_speed(9600));
    const std::string path = pty_path();
    auto det = detect(path, kTestCom, [&](const TavrinexDetectTry& t) {
        if (t.index == 2) line.stop();
        return true;
    });
    EXPECT_EQ(det->returned, 0);
    EXPECT_EQ(det->result.error, 62);
    EXPECT_EQ(det->result.tries, 3u);
    EXPECT_EQ(outcomes(*det), (std::vector<uint8_t>{S, S, TAVRINEX_TRY_NO_PORT}));
    EXPECT_EQ(std::string(det->result.detail).rfind(path + ": ", 0), 0u) << det->result.detail;
}

TEST(Detect, StopsWhenTheObserverSaysSo) {
    SimDevice sim("classic-116");
    SimLine line(sim, Line::pty, at_line_speed(9600));
    auto det = detect(pty_path(), kTestCom, [](const TavrinexDetectTry&) { return false; });
    EXPECT_EQ(det->returned, 0);
    EXPECT_EQ(det->result.cancelled, 1);
    EXPECT_EQ(det->result.tries, 1u);
}

// A channel that a command kept open is closed first, and the flag stays.
TEST(Detect, KeepOpenFlagStays) {
    SimDevice sim("stx-150");
    SimLine line(sim, Line::pty, at_line_speed(115200));
    UstawieniePozostawiacOtwartyPortSzeregowy(1);
    auto det = detect(pty_path());
    EXPECT_EQ(det->returned, 1);
    EXPECT_TRUE(process_driver().link.keep_open);
    EXPECT_FALSE(process_driver().link.channel_open);
    UstawieniePozostawiacOtwartyPortSzeregowy(0);
}

TEST(Detect, BadCalls) {
    TavrinexDetectResult r;
    EXPECT_EQ(TxDetectDevice("", 1, nullptr, nullptr, &r), 0);
    EXPECT_EQ(r.error, 255);
    EXPECT_EQ(TxDetectDevice(nullptr, 1, nullptr, nullptr, &r), 0);
    EXPECT_EQ(r.error, 255);
    EXPECT_EQ(TxDetectDevice("COM1", 1, nullptr, nullptr, nullptr), 0);
}

}  // namespace
}  // namespace tx::integration
