// SPDX-License-Identifier: MIT
// The exported serial port layer and channel settings, on the process's Driver.

#include <gtest/gtest.h>
#include <pty.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>

#include "link/inproc_line.h"
#include "link_support.h"
#include "tavrinex/tavrinex.h"
#include "tty_speed_support.h"

namespace tx::link::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Each test gets a fresh in-process line registered as "api", so "inproc:api" opens it. TearDown
// closes the port before unregistering the line it uses.
class WinseriaApi : public ::testing::Test {
  protected:
    void SetUp() override {
        line_ = std::make_shared<InProcessLine>();
        register_inprocess_line("api", line_);
        // Closing the port leaves port_delay at 100, as OpenTalkAndClose checks, so every test
        // sets 0 again to avoid waiting.
        SetPortDelay(0);
    }
    void TearDown() override {
        UnInitializePort();
        unregister_inprocess_line("api");
    }
    std::shared_ptr<InProcessLine> line_;
};

// Record 200 was never opened: handle -1 and speed 0, and the number is written as 0 over the 99
// put there first.
TEST_F(WinseriaApi, RecordsNeverOpened) {
    EXPECT_EQ(GetCOMHandle(200), -1);
    EXPECT_EQ(GetSpeed(200), 0u);
    uint8_t number = 99;
    GetCOMNumber(200, &number);
    EXPECT_EQ(number, 0);
}

TEST_F(WinseriaApi, Selector) {
    uint8_t selector = 0;
    GetComSelector(&selector);
    // The selector starts at 1 and is process-wide Driver state, so the test sets it back to 1 for
    // later tests.
    EXPECT_EQ(selector, 1);
    SetComSelector(5);
    GetComSelector(&selector);
    EXPECT_EQ(selector, 5);
    SetComSelector(1);
}

TEST_F(WinseriaApi, OpenTalkAndClose) {
    // A return of 0 means the port opened; GetSpeed(1) then reports the speed passed here.
    ASSERT_EQ(pInitializeAnyPort("inproc:api", 4, 0, 19200, 0, 0, 8, 1, 1), 0);
    ASSERT_EQ(SetSerialParameters(), 0);
    EXPECT_EQ(GetSpeed(1), 19200u);
    EXPECT_NE(GetCOMHandle(1), -1);
    EXPECT_EQ(line_->pc_settings().parity, 0);

    const uint8_t out[] = {0x1B, 0x1D};
    // WriteBytes returns 1 for success, not a byte count.
    EXPECT_EQ(WriteBytes(out, 2), 1);
    EXPECT_EQ(WriteByte(0x07), 1);
    uint8_t seen[4] = {};
    // The device side gets both writes as one run of three bytes.
    EXPECT_EQ(line_->device_read(seen, platform::Deadline::after(1s)), 3u);
    EXPECT_EQ(Bytes(seen, seen + 3), (Bytes{0x1B, 0x1D, 0x07}));

    const uint8_t reply[] = {0x06};
    line_->device_write(reply);
    uint8_t b = 0;
    EXPECT_EQ(ReadByte(&b), 1);
    EXPECT_EQ(b, 0x06);
    // After a 100 ms read timeout, ReadByte with nothing waiting returns 0.
    EXPECT_EQ(MsSetTimeouts(100, 0), 1);
    EXPECT_EQ(ReadByte(&b), 0);

    line_->set_modem_lines(0x80);
    // ModemStatus passes on the line's modem bits unchanged.
    EXPECT_EQ(ModemStatus(), 0x80);
    EXPECT_NE(SetDTRLine(), 0);
    EXPECT_NE(SetRTSLine(), 0);
    EXPECT_EQ(line_->pc_lines(), 0x03);
    EXPECT_NE(ClearDTRLine(), 0);
    EXPECT_NE(ClearRTSLine(), 0);
    EXPECT_EQ(line_->pc_lines(), 0x00);
    // Channel 2 raises both PC lines again, as DTR and RTS did above.
    EXPECT_EQ(UstawKanalWinseria(2), 1);
    EXPECT_EQ(line_->pc_lines(), 0x03);
    EXPECT_EQ(CharSent(), 1);
    EXPECT_EQ(ClearPort(), 0);
    EXPECT_EQ(ChangeParity(1), 1);
    EXPECT_EQ(line_->pc_settings().parity, 1);
    EXPECT_EQ(ChangeSpeedWinseria(9600), 1);
    EXPECT_EQ(line_->pc_settings().baud, 9600u);

    EXPECT_EQ(UnInitializePort(), 0);
    EXPECT_EQ(GetCOMHandle(1), -1);
    // With the port closed, ClearPort returns 2 where it returned 0 while open.
    EXPECT_EQ(ClearPort(), 2);
    EXPECT_EQ(process_driver().link.serial->port_delay, 100);
    SetPortDelay(0);
}

// An unknown channel returns 0, only after a pause of at least 50 ms, and leaves both PC lines
// low.
TEST_F(WinseriaApi, UnknownChannelPausesAndChangesNothing) {
    ASSERT_EQ(pInitializeAnyPort("inproc:api", 4, 0, 9600, 2, 0, 8, 1, 1), 0);
    auto start = Clock::now();
    EXPECT_EQ(UstawKanalWinseria(5), 0);
    EXPECT_GE(Clock::now() - start, 50ms);
    EXPECT_EQ(line_->pc_lines(), 0);
}

// Speeds without a Bnnn code, as KONFIG.TXT may name them, on a pseudo-terminal.
TEST_F(WinseriaApi, SpeedsWithoutACodeOnATerminal) {
    int master = -1, slave = -1;
    char path[128] = {};
    // A pseudo-terminal is a real tty, so the speed can be read back through termios2;
    // TAVRINEX_COM1 points COM1 at its slave side.
    ASSERT_EQ(openpty(&master, &slave, path, nullptr, nullptr), 0);
    setenv("TAVRINEX_COM1", path, 1);
    EXPECT_EQ(InitializePort(1, 28800, 1, 1), 0);
    // 28800 and 14400 have no Bnnn code, yet the tty holds them exactly.
    EXPECT_EQ(tty_output_speed(GetCOMHandle(1)), 28800u);
    EXPECT_EQ(ChangeSpeedWinseria(14400), 1);
    EXPECT_EQ(tty_output_speed(GetCOMHandle(1)), 14400u);
    EXPECT_EQ(ChangeSpeedWinseria(28800), 1);
    EXPECT_EQ(GetSpeed(1), 28800u);
    EXPECT_EQ(UnInitializePort(), 0);
    unsetenv("TAVRINEX_COM1");
    close(slave);
    close(master);
}

// TAVRINEX_COM3 maps COM3 onto the in-process line, which also makes SerialPortPresent report it.
TEST_F(WinseriaApi, InitializePortThroughTheEnvironment) {
    setenv("TAVRINEX_COM3", "inproc:api", 1);
    EXPECT_EQ(SerialPortPresent(3), 1);
    UstawCTS(0);
    ASSERT_EQ(InitializePort(3, 9600, 3, 3), 0);
    // The settings the line received for this open: 9600 baud, parity 2, 8 data bits, stop_bits 0.
    auto s = line_->pc_settings();
    EXPECT_EQ(s.baud, 9600u);
    EXPECT_EQ(s.parity, 2);
    EXPECT_EQ(s.byte_size, 8);
    EXPECT_EQ(s.stop_bits, 0);
    for (uint32_t baud : {28800u, 14400u}) {
        EXPECT_EQ(ChangeSpeedWinseria(baud), 1);
        EXPECT_EQ(line_->pc_settings().baud, baud);
    }
    uint8_t number = 0;
    // Record 1 holds port number 3, the port named at open.
    GetCOMNumber(1, &number);
    EXPECT_EQ(number, 3);
    unsetenv("TAVRINEX_COM3");
    // A path that does not exist makes the port count as absent.
    setenv("TAVRINEX_COM3", "/nonexistent/ttyX", 1);
    EXPECT_EQ(SerialPortPresent(3), 0);
    unsetenv("TAVRINEX_COM3");
}

// Null arguments return failure values, and the void getters just return without writing.
TEST_F(WinseriaApi, BadArgumentsFailQuietly) {
    EXPECT_EQ(pInitializeAnyPort(nullptr, 1, 0, 9600, 2, 0, 8, 1, 1), 1);
    EXPECT_EQ(WriteBytes(nullptr, 3), 0);
    EXPECT_EQ(ReadByte(nullptr), 0);
    GetComSelector(nullptr);
    GetCOMNumber(1, nullptr);
}

// The plain and the __Std setter both drive the same keep_open flag.
TEST(ChannelApi, KeepOpenSetters) {
    UstawieniePozostawiacOtwartyPortSzeregowy(1);
    EXPECT_TRUE(process_driver().link.keep_open);
    UstawieniePozostawiacOtwartyPortSzeregowy(0);
    EXPECT_FALSE(process_driver().link.keep_open);
    __StdUstawieniePozostawiacOtwartyPortSzeregowy(1);
    EXPECT_TRUE(process_driver().link.keep_open);
    __StdUstawieniePozostawiacOtwartyPortSzeregowy(0);
    EXPECT_FALSE(process_driver().link.keep_open);
}

TEST(ChannelApi, ClearingResetsTheCount) {
    process_driver().link.received_bytes = 17;
    // Clearing the port resets received_bytes to 0.
    CzyscPortSzeregowy();
    EXPECT_EQ(process_driver().link.received_bytes, 0u);
}

TEST(ChannelApi, IpAddressOfAComPort) {
    // TAVRINEX_COM4_IP is returned only when it holds an address; anything else, or no variable at
    // all, gives "".
    setenv("TAVRINEX_COM4_IP", "10.0.0.5", 1);
    EXPECT_STREQ(PIPAdress(4), "10.0.0.5");
    setenv("TAVRINEX_COM4_IP", "not an address", 1);
    EXPECT_STREQ(PIPAdress(4), "");
    unsetenv("TAVRINEX_COM4_IP");
    EXPECT_STREQ(PIPAdress(4), "");
}

}  // namespace
}  // namespace tx::link::test
