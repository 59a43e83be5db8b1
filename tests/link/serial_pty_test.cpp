// SPDX-License-Identifier: MIT
// The termios backend and the port layer over a pseudo-terminal pair: the Driver opens the
// slave by its path, the test plays the device on the master.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "driver/errors.h"
#include "link/serial_port.h"
#include "link/termios_backend.h"
#include "link_support.h"
#include "tty_speed_support.h"
#include "wait_checks.h"

namespace tx::link::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using ::tx::wait_checks::kHangGuard;
using ::tx::wait_checks::waited_out;

class PtyPort : public ::testing::Test {
  protected:
    void SetUp() override {
        // openpty writes the slave's path into name; the Driver later opens that path itself, so
        // the fixture's own slave_ descriptor only keeps the pair alive until TearDown.
        char name[128] = {};
        ASSERT_EQ(openpty(&master_, &slave_, name, nullptr, nullptr), 0);
        path_ = name;
        // The master stays raw so bytes cross unchanged both ways.
        termios t{};
        tcgetattr(master_, &t);
        cfmakeraw(&t);
        tcsetattr(master_, TCSANOW, &t);
        // The port delay is set to 0 before any open; UninitializeRestoresThePortDelay shows that
        // uninitialize puts it back to 100.
        port::set_delay(d_, 0);
    }
    void TearDown() override {
        // The Driver's port is shut first, then the fixture's ends; master_ is -1 when a test has
        // already closed it to hang the line up.
        port::uninitialize(d_);
        close(slave_);
        if (master_ >= 0) close(master_);
    }

    // read_timeout is in seconds: open_port(1) makes a read wait out about 1000 ms. The number 9
    // is what com_number reports afterwards; both calls return 0 on success.
    void open_port(uint32_t read_timeout = 1) {
        ASSERT_EQ(port::initialize_any(d_, path_, 9, 0, 9600, 2, 0, 8, 1, read_timeout), 0);
        ASSERT_EQ(port::set_serial_parameters(d_), 0);
    }

    // Reads back what the kernel kept on the Driver's own descriptor, not what the backend asked
    // for, so flags the pty driver drops cannot be checked here.
    termios applied() {
        termios t{};
        tcgetattr(port::com_handle(d_, 1), &t);
        return t;
    }

    // The write must go through whole; poll then waits up to 2 s until the slave side is readable.
    void device_sends(const Bytes& bytes) {
        ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        // Until the slave can read them: a pty hands bytes over asynchronously.
        pollfd p{port::com_handle(d_, 1), POLLIN, 0};
        ASSERT_EQ(poll(&p, 1, 2000), 1);
    }

    // Reads at most n - got.size() per call, so it never takes more than n bytes; 2 s of silence
    // or a failed read ends the loop early and returns a short result for the caller's comparison
    // to catch.
    Bytes device_reads(size_t n) {
        Bytes got;
        while (got.size() < n) {
            pollfd p{master_, POLLIN, 0};
            if (poll(&p, 1, 2000) != 1) break;
            uint8_t buffer[256];
            ssize_t r = read(master_, buffer, std::min(sizeof buffer, n - got.size()));
            if (r <= 0) break;
            got.insert(got.end(), buffer, buffer + r);
        }
        return got;
    }

    Driver d_;
    int master_ = -1, slave_ = -1;
    std::string path_;
};

// The pty driver keeps the speed, PARODD, CMSPAR and the input flags as set, but forces CS8 and
// clears PARENB; the flags it drops are checked on the attributes the backend builds.
TEST_F(PtyPort, SpeedAndParityApplied) {
    open_port();
    termios t = applied();
    EXPECT_EQ(cfgetospeed(&t), B9600);
    // Parity code 2 sets INPCK without PARODD; PARENB is not checked because the pty clears it.
    EXPECT_TRUE(t.c_iflag & INPCK);
    EXPECT_FALSE(t.c_cflag & PARODD);
    EXPECT_FALSE(t.c_cflag & CSTOPB);
    EXPECT_FALSE(t.c_cflag & CRTSCTS);
    EXPECT_FALSE(t.c_lflag & ICANON);

    // Parity code 1 gives PARODD without CMSPAR and code 4 gives CMSPAR without PARODD; code 0
    // turns input parity checking off.
    ASSERT_TRUE(port::change_parity(d_, 1));
    t = applied();
    EXPECT_TRUE((t.c_iflag & INPCK) && (t.c_cflag & PARODD) && !(t.c_cflag & CMSPAR));
    ASSERT_TRUE(port::change_parity(d_, 4));
    t = applied();
    EXPECT_TRUE((t.c_iflag & INPCK) && !(t.c_cflag & PARODD) && (t.c_cflag & CMSPAR));
    ASSERT_TRUE(port::change_parity(d_, 0));
    EXPECT_FALSE(applied().c_iflag & INPCK);

    // change_speed sets the input and output speeds alike, and the Driver's record reports the new
    // speed too.
    ASSERT_TRUE(port::change_speed(d_, 19200));
    t = applied();
    EXPECT_EQ(cfgetospeed(&t), B19200);
    EXPECT_EQ(cfgetispeed(&t), B19200);
    EXPECT_EQ(port::speed(d_, 1), 19200u);
}

// termios_for builds attributes without a device, so the flags a pty would drop (PARENB, CSTOPB,
// CRTSCTS, character size) can be checked. Each row names the c_cflag bits that must be set and
// those that must be clear.
TEST(TermiosAttributes, ParityByteSizeStopBitsAndFlow) {
    struct Row {
        uint8_t parity, byte_size, stop_bits;
        bool cts;
        tcflag_t set, clear;
    };
    const Row rows[] = {
        {0, 8, 0, false, CS8, PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS},
        {1, 8, 0, false, CS8 | PARENB | PARODD, CMSPAR},
        {2, 7, 0, false, CS7 | PARENB, PARODD | CMSPAR},
        {3, 8, 2, false, CS8 | PARENB | PARODD | CMSPAR | CSTOPB, 0},
        {4, 5, 0, true, CS5 | PARENB | CMSPAR | CRTSCTS, PARODD},
    };
    for (const auto& r : rows) {
        termios t{};
        // The row fields are passed in the order baud, parity, stop bits, byte size, CTS flow;
        // stop bits 2 gives CSTOPB, 0 leaves it clear.
        LineSettings s{9600, r.parity, r.stop_bits, r.byte_size, r.cts};
        ASSERT_TRUE(termios_for(s, t));
        EXPECT_EQ(t.c_cflag & r.set, r.set) << int(r.parity);
        EXPECT_EQ(t.c_cflag & r.clear, 0u) << int(r.parity);
        // The size is compared as a whole field because the CSn values share bits: with CS8 set,
        // t.c_cflag & CS7 still equals CS7, and CS5 is zero, so the set-mask check alone would
        // pass.
        EXPECT_EQ(t.c_cflag & CSIZE, r.set & CSIZE) << int(r.parity);
        EXPECT_EQ(bool(t.c_iflag & INPCK), r.parity != 0);
        EXPECT_FALSE(t.c_iflag & (IXON | IXOFF | PARMRK | IGNPAR));
        // VMIN 0 means a read does not wait for a minimum number of bytes.
        EXPECT_EQ(t.c_cc[VMIN], 0);
    }
    termios t{};
    // Parity code 5 and byte size 9 are outside what termios_for accepts.
    EXPECT_FALSE(termios_for(LineSettings{9600, 5, 0, 8, false}, t));
    EXPECT_FALSE(termios_for(LineSettings{9600, 2, 0, 9, false}, t));
}

// set_cts only changes the Driver's flag; the terminal sees CRTSCTS once set_serial_parameters
// runs again.
TEST_F(PtyPort, CtsFlagTakesEffectAtTheNextSetUp) {
    open_port();
    port::set_cts(d_, 1);
    EXPECT_FALSE(applied().c_cflag & CRTSCTS);
    ASSERT_EQ(port::set_serial_parameters(d_), 0);
    EXPECT_TRUE(applied().c_cflag & CRTSCTS);
}

// Speeds without a Bnnn code are set as numbers; the port keeps working at each of them, and
// setting the speed it already has is no failure either.
TEST_F(PtyPort, AnySpeedTheKernelTakes) {
    open_port();
    // 14400 comes twice in a row to show that setting the current speed succeeds; at each speed a
    // byte is written and read on the master to show the port still works.
    for (uint32_t baud : {28800u, 14400u, 14400u, 250000u}) {
        ASSERT_TRUE(port::change_speed(d_, baud)) << baud;
        EXPECT_EQ(tty_output_speed(port::com_handle(d_, 1)), baud);
        EXPECT_EQ(port::speed(d_, 1), baud);
        ASSERT_TRUE(port::write_byte(d_, 0x5A)) << baud;
        EXPECT_EQ(device_reads(1), Bytes{0x5A}) << baud;
    }
    ASSERT_TRUE(port::change_speed(d_, 9600));  // a speed with a code is set by its code
    // applied() returns a temporary, and cfgetospeed wants a pointer; the cast to a const
    // reference gives it an address.
    EXPECT_EQ(cfgetospeed(&static_cast<const termios&>(applied())), B9600);
    EXPECT_FALSE(port::change_speed(d_, 0));  // B0 hangs a line up: no speed
}

TEST_F(PtyPort, InitializePortAtSpeedsWithoutACode) {
    // The environment maps port number 12 to the slave's path; the variable is removed afterwards,
    // which also runs when an EXPECT fails.
    setenv("TAVRINEX_COM12", path_.c_str(), 1);
    for (uint32_t baud : {28800u, 14400u}) {
        EXPECT_EQ(port::initialize(d_, 12, baud, 1, 1, 2), 0) << baud;
        EXPECT_EQ(tty_output_speed(port::com_handle(d_, 1)), baud);
    }
    unsetenv("TAVRINEX_COM12");
}

TEST_F(PtyPort, BytesCrossBothWays) {
    open_port();
    const Bytes out = {0x1B, 0x1D, 0x00, 0xFF};
    // 0x00 and 0xFF cross unchanged because both ends are raw.
    ASSERT_TRUE(port::write_bytes(d_, out));
    EXPECT_EQ(device_reads(out.size()), out);

    device_sends({0x06, 0x11, 0x22});
    for (uint8_t expected : {0x06, 0x11, 0x22}) {
        uint8_t b = 0;
        ASSERT_TRUE(port::read_byte(d_, b));
        EXPECT_EQ(b, expected);
    }
}

TEST_F(PtyPort, ReadTimeLimitIsMet) {
    open_port();
    // The first limit is the write's and the second the read's, so the read here waits out 200 ms;
    // a time-out sets none of the line error flags.
    ASSERT_TRUE(port::set_timeouts_ms(d_, 1000, 200));
    uint8_t b = 0;
    auto start = Clock::now();
    EXPECT_FALSE(port::read_byte(d_, b));
    auto took = Clock::now() - start;
    EXPECT_TRUE(waited_out(took, 200ms));
    EXPECT_FALSE(d_.link.line_errors.overrun || d_.link.line_errors.parity ||
                 d_.link.line_errors.framing);
}

TEST_F(PtyPort, SecondsTimeLimitFromTheRecord) {
    open_port(1);
    uint8_t b = 0;
    auto start = Clock::now();
    EXPECT_FALSE(port::read_byte(d_, b));
    auto took = Clock::now() - start;
    EXPECT_TRUE(waited_out(took, 1000ms));
}

TEST_F(PtyPort, ZeroReadTimeoutReturnsAtOnce) {
    open_port(0);
    uint8_t b = 0;
    auto start = Clock::now();
    EXPECT_FALSE(port::read_byte(d_, b));
    EXPECT_LT(Clock::now() - start, kHangGuard);
    device_sends({0x42});
    EXPECT_TRUE(port::read_byte(d_, b));
    EXPECT_EQ(b, 0x42);
}

TEST_F(PtyPort, PurgeDropsArrivedAndBufferedBytes) {
    // A zero read limit keeps the last read from waiting: it fails only if clear dropped both the
    // bytes 2 and 3 already in the port's buffer and the 4 still in the kernel's queue.
    open_port(0);
    device_sends({1, 2, 3});
    uint8_t b = 0;
    ASSERT_TRUE(port::read_byte(d_, b));  // 2 and 3 now wait in the port's buffer
    device_sends({4});
    EXPECT_EQ(port::clear(d_), 0);
    EXPECT_FALSE(port::read_byte(d_, b));
}

TEST_F(PtyPort, HangUpFailsTheReadWithoutWaiting) {
    // Closing the master hangs the slave up; the read fails at once although its limit is 60 s.
    // master_ is set to -1 so TearDown does not close it again.
    open_port(60);
    close(master_);
    master_ = -1;
    uint8_t b = 0;
    auto start = Clock::now();
    EXPECT_FALSE(port::read_byte(d_, b));
    EXPECT_LT(Clock::now() - start, kHangGuard);
}

TEST_F(PtyPort, CharSentDrainsAndPauses) {
    open_port();
    // At 300 baud char_sent waits for the byte to drain and then pauses 64 ms, the value
    // CharSentPauses lists for that speed.
    ASSERT_TRUE(port::change_speed(d_, 300));
    ASSERT_TRUE(port::write_byte(d_, 0x55));
    auto start = Clock::now();
    EXPECT_TRUE(port::char_sent(d_));
    EXPECT_GE(Clock::now() - start, 64ms);
    EXPECT_EQ(device_reads(1), Bytes{0x55});
}

// The other end takes nothing: the terminal's queue fills, and the write ends at its limit.
TEST_F(PtyPort, WriteThatCannotLeaveEndsAtTheWriteLimit) {
    open_port();
    ASSERT_TRUE(port::set_timeouts_ms(d_, 200, 200));
    // 1 MiB is written while the master reads nothing, so the pty's queue fills and the write
    // fails at its 200 ms limit.
    const Bytes lot(1 << 20, 0x55);
    auto start = Clock::now();
    EXPECT_FALSE(port::write_bytes(d_, lot));
    auto took = Clock::now() - start;
    EXPECT_TRUE(waited_out(took, 200ms));
}

TEST_F(PtyPort, ModemLinesAreNotApplicableAndTheDriverCopes) {
    open_port();
    EXPECT_EQ(port::modem_status(d_), 0);
    EXPECT_TRUE(port::set_dtr(d_, true));
    EXPECT_TRUE(port::set_rts(d_, false));
}

TEST_F(PtyPort, RecordReportsNumberHandleAndSpeed) {
    // Before any open the record holds handle -1 and speed 0; handle 2 stays -1 because only one
    // port was opened, and uninitialize resets handle and number.
    EXPECT_EQ(port::com_handle(d_, 1), -1);
    EXPECT_EQ(port::speed(d_, 1), 0u);
    open_port();
    uint8_t number = port::com_number(d_, 1);
    EXPECT_EQ(number, 9);
    EXPECT_GE(port::com_handle(d_, 1), 3);
    EXPECT_EQ(port::com_handle(d_, 2), -1);
    EXPECT_EQ(port::uninitialize(d_), 0);
    EXPECT_EQ(port::com_handle(d_, 1), -1);
    EXPECT_EQ(port::com_number(d_, 1), 0);
}

TEST_F(PtyPort, UninitializeRestoresThePortDelay) {
    open_port();
    port::set_delay(d_, 7);
    EXPECT_EQ(port::uninitialize(d_), 0);
    EXPECT_EQ(d_.link.serial->port_delay, 100);
}

TEST_F(PtyPort, ComNumberResolvesThroughTheEnvironment) {
    setenv("TAVRINEX_COM12", path_.c_str(), 1);
    EXPECT_EQ(port::initialize(d_, 12, 4800, 3, 3, 2), 0);
    EXPECT_EQ(cfgetospeed(&static_cast<const termios&>(applied())), B4800);
    EXPECT_TRUE(port::present(12));
    unsetenv("TAVRINEX_COM12");
}

TEST(SerialPort, MissingDeviceFailsToOpen) {
    Driver d;
    port::set_delay(d, 0);
    // A Driver that never opened a port gives EBADF from clear; after a failed open,
    // initialize_any returns 1 and set_serial_parameters and clear return 2.
    EXPECT_EQ(port::clear(d), EBADF);  // never opened
    EXPECT_EQ(port::initialize_any(d, "/nonexistent/tty", 3, 1, 9600, 2, 0, 8, 1, 1), 1);
    EXPECT_EQ(port::com_handle(d, 1), -1);
    EXPECT_EQ(port::set_serial_parameters(d), 2);
    EXPECT_EQ(port::clear(d), 2);
    uint8_t b = 0;
    EXPECT_FALSE(port::read_byte(d, b));
    EXPECT_FALSE(port::write_byte(d, 1));
}

TEST(SerialPort, AFileThatIsNoTerminalIsRefusedBySetUp) {
    Driver d;
    port::set_delay(d, 0);
    std::string path = temp_path("not-a-tty");
    // Creates an empty regular file: it opens like a device, but set_serial_parameters refuses it
    // with ENOTTY.
    close(open(path.c_str(), O_CREAT | O_WRONLY, 0600));
    ASSERT_EQ(port::initialize_any(d, path, 3, 1, 9600, 2, 0, 8, 1, 1), 0);
    EXPECT_EQ(port::set_serial_parameters(d), ENOTTY);
    port::uninitialize(d);
}

TEST(SerialPort, CharSentPauses) {
    // From 300 to 9600 baud the pause halves as the speed doubles; 14400 still gets 2 ms and 19200
    // and above get 1 ms.
    const std::pair<uint32_t, uint32_t> rows[] = {{300, 64},  {600, 32},  {1200, 16},
                                                  {2400, 8},  {4800, 4},  {9600, 2},
                                                  {14400, 2}, {19200, 1}, {115200, 1}};
    for (auto [baud, ms] : rows)
        EXPECT_EQ(port::char_sent_pause_ms(baud), ms) << baud;
}

TEST(SerialPort, DeviceNames) {
    setenv("TAVRINEX_COM3", "/dev/ttyUSB7", 1);
    EXPECT_EQ(port::device_path_of("\\\\.\\COM3"), "/dev/ttyUSB7");
    EXPECT_EQ(port::device_path_of("COM3"), "/dev/ttyUSB7");
    unsetenv("TAVRINEX_COM3");
    EXPECT_EQ(port::device_path_of("COM4"), "/dev/ttyS3");
    EXPECT_EQ(port::device_path_of("\\\\.\\LPT1"), "/dev/lp0");
    EXPECT_EQ(port::device_path_of("COM0"), "COM0");
    EXPECT_EQ(port::device_path_of("COMX"), "COMX");
    EXPECT_EQ(port::device_path_of("/dev/pts/3"), "/dev/pts/3");
    EXPECT_EQ(port::device_path_of("inproc:sim"), "inproc:sim");
}

}  // namespace
}  // namespace tx::link::test
