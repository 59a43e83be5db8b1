// SPDX-License-Identifier: MIT
// The port layer and the channel over an in-process line: what a pty cannot show (modem lines,
// line errors).

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>

#include "driver/errors.h"
#include "link/channel.h"
#include "link/serial_port.h"
#include "link_support.h"
#include "wait_checks.h"

namespace tx::link::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct LineErrorCase {
    std::vector<LineError> injected;
    uint8_t recorded;  // what a receive time-out becomes
};

class LineErrors : public ::testing::TestWithParam<LineErrorCase> {};

TEST_P(LineErrors, FailedReadSetsFlagsAndTheNumber) {
    SerialRig rig;
    for (auto e : GetParam().injected)
        rig.line->inject_line_error(e);
    uint8_t b = 0;
    EXPECT_FALSE(port::read_byte(rig.d, b));
    std::set<LineError> seen(GetParam().injected.begin(), GetParam().injected.end());
    EXPECT_EQ(rig.d.link.line_errors.overrun, seen.count(LineError::overrun) == 1);
    EXPECT_EQ(rig.d.link.line_errors.parity, seen.count(LineError::parity) == 1);
    EXPECT_EQ(rig.d.link.line_errors.framing, seen.count(LineError::framing) == 1);
    record(rig.d, 21);
    EXPECT_EQ(rig.d.error.number, GetParam().recorded);
}

INSTANTIATE_TEST_SUITE_P(
    OverrunWinsOverParityOverFraming, LineErrors,
    ::testing::Values(LineErrorCase{{LineError::parity}, 50},
                      LineErrorCase{{LineError::framing}, 51},
                      LineErrorCase{{LineError::overrun}, 49},
                      LineErrorCase{{LineError::parity, LineError::overrun}, 49},
                      LineErrorCase{{LineError::framing, LineError::parity}, 50},
                      LineErrorCase{{LineError::framing, LineError::overrun}, 49}));

TEST(InProcessPort, ReceiveByteRecords50ForAParityError) {
    SerialRig rig;
    rig.line->inject_line_error(LineError::parity);
    uint8_t b = 0;
    EXPECT_FALSE(receive_byte(rig.d, b));
    EXPECT_EQ(rig.d.error.number, 50);
    EXPECT_TRUE(rig.d.link.link_error);
}

TEST(InProcessPort, TimeoutLeavesTheFlagsClear) {
    SerialRig rig(0, 250);
    uint8_t b = 0;
    EXPECT_FALSE(port::read_byte(rig.d, b));
    EXPECT_FALSE(rig.d.link.line_errors.overrun || rig.d.link.line_errors.parity ||
                 rig.d.link.line_errors.framing);
    EXPECT_FALSE(receive_byte(rig.d, b));
    EXPECT_EQ(rig.d.error.number, 21);
}

// Output held by flow control: a write and the wait until sent each end at the write limit,
// not before, and fail; the bytes still go out once the line takes them.
TEST(InProcessPort, HeldOutputFailsWriteAndWaitAtTheWriteLimit) {
    SerialRig rig;
    port::set_timeouts_ms(rig.d, 200, 300);
    rig.line->hold_output(true);
    const Bytes out = {0x1B, 0x5A};
    auto start = Clock::now();
    EXPECT_FALSE(port::write_bytes(rig.d, out));
    auto took = Clock::now() - start;
    EXPECT_GE(took, 200ms);
    EXPECT_LT(took, 5s);
    start = Clock::now();
    EXPECT_FALSE(port::char_sent(rig.d));
    took = Clock::now() - start;
    EXPECT_GE(took, 200ms);
    EXPECT_LT(took, 5s);
    EXPECT_FALSE(send_bytes(rig.d, out));
    EXPECT_TRUE(rig.d.link.link_error);

    rig.line->hold_output(false);
    EXPECT_TRUE(port::char_sent(rig.d));
    Bytes seen(8);
    ASSERT_EQ(rig.line->device_read(seen, platform::Deadline::after(1s)), 4u);
    EXPECT_EQ(seen, (Bytes{0x1B, 0x5A, 0x1B, 0x5A, 0, 0, 0, 0}));
}

TEST(InProcessPort, TrafficResumesAfterTheFailedRead) {
    SerialRig rig;
    const Bytes reply = {0x06, 0x07};
    rig.line->device_write(reply);
    rig.line->inject_line_error(LineError::framing);
    uint8_t b = 0;
    EXPECT_FALSE(port::read_byte(rig.d, b));
    ASSERT_TRUE(port::read_byte(rig.d, b));
    EXPECT_EQ(b, 0x06);
    EXPECT_FALSE(rig.d.link.line_errors.framing);
}

TEST(InProcessPort, ModemStatusKeepsTheFourLines) {
    SerialRig rig;
    rig.line->set_modem_lines(0xF0);
    EXPECT_EQ(port::modem_status(rig.d), 0xF0);
    rig.line->set_modem_lines(kLineCarrier);
    EXPECT_EQ(channel_modem_status(rig.d), kLineCarrier);
    rig.d.assoc.channel_kind = kTcpChannel;
    EXPECT_EQ(channel_modem_status(rig.d), 0);
}

TEST(InProcessPort, SwitchedMultiplexerChannels) {
    SerialRig rig;
    const std::pair<uint8_t, uint8_t> rows[] = {
        {1, kLineRts}, {2, kLineDtr | kLineRts}, {3, 0}, {4, kLineDtr}};
    for (auto [channel, lines] : rows) {
        EXPECT_TRUE(port::select_switched_channel(rig.d, channel));
        EXPECT_EQ(rig.line->pc_lines(), lines) << int(channel);
    }
    auto start = Clock::now();
    EXPECT_FALSE(port::select_switched_channel(rig.d, 5));
    EXPECT_GE(Clock::now() - start, 50ms);
    EXPECT_EQ(rig.line->pc_lines(), kLineDtr);
}

TEST(InProcessPort, LineSetUpReachesTheDevice) {
    SerialRig rig;
    auto s = rig.line->pc_settings();
    EXPECT_EQ(s.baud, 9600u);
    EXPECT_EQ(s.parity, 2);
    EXPECT_EQ(s.byte_size, 8);
    EXPECT_EQ(s.stop_bits, 0);
    EXPECT_TRUE(s.cts_flow);  // the Driver's CTS flag starts at 1
    ASSERT_TRUE(port::change_parity(rig.d, 0));
    EXPECT_EQ(rig.line->pc_settings().parity, 0);
}

TEST(InProcessPort, ReadsAreServedFromOneArrival) {
    SerialRig rig(0, 0);
    const Bytes reply = {1, 2, 3, 4};
    rig.line->device_write(reply);
    Bytes got;
    uint8_t b = 0;
    ASSERT_TRUE(port::read_byte(rig.d, b));
    got.push_back(b);
    rig.line->close();  // what was taken with the first read is still handed out
    while (port::read_byte(rig.d, b))
        got.push_back(b);
    EXPECT_EQ(got, reply);
}

// ---- a reader that knows how many bytes it needs (runs at line speed) ----

// At 9600 baud a byte takes 1.15 ms on the line; the port is set to the same speed.
constexpr uint32_t kLineBaud = 9600;

Bytes counting(size_t n, uint8_t from = 1) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>(from + i);
    return b;
}

// The rest of a known reply arrives while the reader sleeps: one look takes all of it. Bytes the
// device is sending now (`streaming`) are let in before that look too: no wake-up for the
// first byte.
TEST(RunsAtLineSpeed, KnownReplyIsTakenInOneLook) {
    for (bool streaming : {false, true}) {
        SCOPED_TRACE(streaming);
        SerialRig rig;
        rig.line->set_pacing(kLineBaud);
        const Bytes reply = counting(24);
        rig.line->device_write(reply);
        std::span<const uint8_t> run;
        ASSERT_TRUE(port::pending(rig.d, run, reply.size(), streaming));
        EXPECT_EQ(Bytes(run.begin(), run.end()), reply);
        if (streaming) {
            EXPECT_EQ(rig.line->pc_waits(), 0u);
        }
    }
}

// Bytes said to be under way that never come: the read limit counts from the call, so the
// sleep for their line time (here far longer than the limit) neither cuts it short nor
// stretches it.
TEST(RunsAtLineSpeed, BytesUnderWayThatNeverComeEndAtTheLimit) {
    SerialRig rig(0, 300);
    ASSERT_TRUE(port::change_speed(rig.d, 300));  // 256 bytes take 9.4 s at 300 baud
    std::span<const uint8_t> run;
    auto start = Clock::now();
    EXPECT_FALSE(port::pending(rig.d, run, 256, true));
    EXPECT_TRUE(wait_checks::waited_out(Clock::now() - start, 300ms));
}

// At 115200 baud one sleep lets a whole MirloSTX frame in (1024 bytes take 98 ms); a longer
// run is looked at every 100 ms, so a device that falls silent in it is noticed soon. A sleep
// may last longer than asked on a loaded machine, so the longer run may need fewer looks than
// its 100 ms steps: their number is checked from above, the step from the sleep's bound.
TEST(RunsAtLineSpeed, OneSleepCoversAFrameAtFullSpeedButNoMore) {
    EXPECT_LT(port::line_time(115200, 1024), port::gather_sleep_most(115200));
    EXPECT_GT(port::line_time(115200, 2048), port::gather_sleep_most(115200));
    for (auto [bytes, looks] : {std::pair<size_t, size_t>{1024, 1}, {2048, 2}}) {
        SCOPED_TRACE(bytes);
        SerialRig rig;
        ASSERT_TRUE(port::change_speed(rig.d, 115200));
        rig.line->set_pacing(115200);
        const Bytes reply = counting(bytes);
        rig.line->device_write(reply);
        std::span<const uint8_t> run;
        ASSERT_TRUE(port::pending(rig.d, run, reply.size(), true));
        EXPECT_EQ(Bytes(run.begin(), run.end()), reply);
        EXPECT_GE(rig.line->pc_reads(), 1u);
        EXPECT_LE(rig.line->pc_reads(), looks);
    }
}

// Below about 28000 baud a sleep covers 256 bytes, however long they take.
TEST(RunsAtLineSpeed, LongestSleepIsTheLongerOf100msAnd256Bytes) {
    EXPECT_EQ(port::gather_sleep_most(115200), 100ms);
    EXPECT_EQ(port::gather_sleep_most(9600), port::line_time(9600, 256));
}

// A reader that expects nothing more looks once, as before, and takes what has come by then:
// the first byte at least, in order, and no sleep for the rest. (How many bytes have come
// depends on when the reader runs, so only the single look is certain.)
TEST(RunsAtLineSpeed, OneByteExpectedIsNotWaitedFor) {
    SerialRig rig;
    rig.line->set_pacing(kLineBaud);
    const Bytes reply = counting(24);
    rig.line->device_write(reply);
    std::span<const uint8_t> run;
    ASSERT_TRUE(port::pending(rig.d, run));
    ASSERT_FALSE(run.empty());
    ASSERT_LE(run.size(), reply.size());
    EXPECT_EQ(Bytes(run.begin(), run.end()), Bytes(reply.begin(), reply.begin() + run.size()));
    EXPECT_EQ(rig.line->pc_reads(), 1u);
}

// A reply that comes in two pieces with a pause between them is still read whole and in
// order, however the pieces fall into runs.
TEST(RunsAtLineSpeed, ReplySplitAcrossRunsIsWhole) {
    SerialRig rig;
    rig.line->set_pacing(kLineBaud);
    const Bytes reply = counting(40);
    rig.line->device_write(std::span(reply).first(10));
    std::thread device([&] {
        std::this_thread::sleep_for(100ms);  // the device pauses in the middle of its reply
        rig.line->device_write(std::span(reply).subspan(10));
    });
    Bytes got(reply.size());
    EXPECT_TRUE(receive_bytes(rig.d, got));
    device.join();
    EXPECT_EQ(got, reply);
    EXPECT_EQ(rig.d.link.received_bytes, reply.size());
}

// A byte that arrives shortly before the read limit is taken, though the reader expected more;
// the byte after it, which never comes, is waited for its whole limit.
TEST(RunsAtLineSpeed, ByteJustBeforeTheLimitIsTakenThenTheLimitRunsOut) {
    SerialRig rig(0, 300);
    rig.line->set_pacing(44);  // 11 bits at 44 baud: the byte is in 250 ms after it was sent
    rig.line->device_write(Bytes{0x42});
    std::span<const uint8_t> run;
    ASSERT_TRUE(port::pending(rig.d, run, 5));
    ASSERT_EQ(run.size(), 1u);
    EXPECT_EQ(run[0], 0x42);
    port::take(rig.d, 1);
    auto start = Clock::now();
    EXPECT_FALSE(port::pending(rig.d, run, 4));
    EXPECT_TRUE(wait_checks::waited_out(Clock::now() - start, 300ms));
}

// A device that falls silent in the middle of a reply of known length: what came is taken, and
// the read of the rest ends at its limit with the receive error, not before.
TEST(RunsAtLineSpeed, SilenceInTheMiddleEndsAtTheLimit) {
    SerialRig rig(0, 300);
    rig.line->set_pacing(kLineBaud);
    rig.line->device_write(counting(3));
    Bytes got(10);
    auto start = Clock::now();
    EXPECT_FALSE(receive_bytes(rig.d, got));
    EXPECT_TRUE(wait_checks::waited_out(Clock::now() - start, 300ms));
    EXPECT_EQ(rig.d.error.number, 21);
    EXPECT_EQ(rig.d.link.received_bytes, 3u);
    EXPECT_EQ(Bytes(got.begin(), got.begin() + 3), counting(3));
}

// With no read limit a read takes what is there and never waits for more.
TEST(RunsAtLineSpeed, ZeroLimitTakesWhatIsThere) {
    SerialRig rig(0, 0);
    rig.line->device_write(counting(4));
    std::span<const uint8_t> run;
    ASSERT_TRUE(port::pending(rig.d, run, 100));
    EXPECT_EQ(Bytes(run.begin(), run.end()), counting(4));
}

TEST(RunsAtLineSpeed, LineTimeIsElevenBitsAByteRoundedUp) {
    EXPECT_EQ(port::line_time(115200, 0).count(), 0);
    EXPECT_EQ(port::line_time(9600, 1).count(), 1145834);
    EXPECT_EQ(port::line_time(115200, 1024).count(), 97777778);
    EXPECT_EQ(port::line_time(0, 10).count(), 0);
}

}  // namespace
}  // namespace tx::link::test
