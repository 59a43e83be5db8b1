// SPDX-License-Identifier: MIT
// The in-process transport, driven from the PC's end of the link layer's in-process line.

#include "sim/inproc.h"

#include <gtest/gtest.h>

#include <chrono>

#include "sim/sim_support.h"
#include "wait_checks.h"

namespace tx::sim::test {
namespace {

using namespace std::chrono_literals;
using platform::Deadline;

using ::tx::wait_checks::kHangGuard;

// Starts an InProcessDevice on a named in-process line and talks to it the way the PC does,
// through the serial backend opened on the line's PC end. The tests check the answers, the modem
// lines around a drop fault, and that a set baud rate paces the traffic in both directions.
// Running builds the device, the server and the port in that order, and stopping the server
// unregisters the line name.
constexpr uint8_t ACK = 0x06;

struct Pc {
    std::unique_ptr<link::SerialBackend> port;

    void send(const Bytes& b) {
        size_t written = 0;
        ASSERT_EQ(port->write(b, Deadline::after(1s), written), 0);
        ASSERT_EQ(written, b.size());
    }

    // Reads until count bytes have come, a read fails, or a read returns nothing by the deadline,
    // then returns what it has, so a short or empty result shows up in the hex comparison.
    Bytes read(size_t count, Deadline deadline) {
        Bytes out;
        while (out.size() < count) {
            Bytes buf(count - out.size());
            size_t got = 0;
            if (port->read(buf, deadline, got) != 0 || got == 0) break;
            out.insert(out.end(), buf.begin(), buf.begin() + got);
        }
        return out;
    }

    // Ignores the return of modem_lines and starts from 0.
    uint8_t lines() {
        uint8_t l = 0;
        port->modem_lines(l);
        return l;
    }
};

// dev is declared before sim and pc, so the device exists when start serves it. start registers
// the line under sim-test, which find_inprocess_line needs before the PC end can be opened.
struct Running {
    explicit Running(const char* profile, ServeOptions o = {}) : dev(profile) {
        sim = InProcessDevice::start(*dev.device, "sim-test", o);
        pc.port = link::find_inprocess_line("sim-test")->open_pc_end();
    }
    TestDevice dev;
    std::unique_ptr<InProcessDevice> sim;
    Pc pc;
};

TEST(InProcess, ServesTheDeviceOnTheRegisteredLine) {
    Running r("classic-116");
    EXPECT_EQ(r.sim->device_path(), "inproc:sim-test");
    r.pc.send(esc(254));
    EXPECT_EQ(hex(r.pc.read(4, Deadline::after(5s))), hex({ACK, 116, 5, 'A'}));
    r.sim->stop();
    EXPECT_EQ(link::find_inprocess_line("sim-test"), nullptr);
}

TEST(InProcess, ModemLinesAreUpAndADroppedLineComesBackOnTheNextRequest) {
    Running r("classic-116");
    r.dev.add_fault("drop:91:1");
    EXPECT_EQ(r.pc.lines(), 0xB0);  // CTS, DSR, carrier
    r.pc.send(esc(91));
    // A drop takes all modem lines to 0; waiting for that makes sure the drop happened before
    // checking that no answer came.
    ASSERT_TRUE(r.sim->line()->wait_modem_lines(0, Deadline::after(kHangGuard)));
    EXPECT_EQ(hex(r.pc.read(2, Deadline::after(0ms))), "");  // nothing came before the drop
    r.pc.send(esc(91));
    EXPECT_EQ(hex(r.pc.read(2, Deadline::after(5s))), hex({ACK, 0x58}));
    EXPECT_EQ(r.pc.lines(), 0xB0);
}

TEST(InProcess, LineSpeedPacesTheRequestAndTheAnswer) {
    ServeOptions o;
    o.baud = 9600;
    Running r("stx-150", o);
    Bytes request = stx_frame("", "DIR");
    Bytes answer = stx_frame("", gs_join({"0", "AEFG99887766", "BEJ_20240301_0007", "C0"}));
    auto start = std::chrono::steady_clock::now();
    r.pc.send(request);
    EXPECT_EQ(hex(r.pc.read(answer.size(), Deadline::after(kHangGuard))), hex(answer));
    // Both ways at 11 bits per byte: 1.1458 ms a byte at 9600 baud.
    EXPECT_GE(std::chrono::steady_clock::now() - start,
              std::chrono::microseconds(1145) * (request.size() + answer.size()));
    EXPECT_EQ(r.dev.device->stats().bytes_in.load(), request.size());
    EXPECT_EQ(r.dev.device->stats().bytes_out.load(), answer.size());
}

}  // namespace
}  // namespace tx::sim::test
