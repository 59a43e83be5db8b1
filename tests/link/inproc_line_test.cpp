// SPDX-License-Identifier: MIT
#include "link/inproc_line.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include "wait_checks.h"

namespace tx::link {
namespace {

using namespace std::chrono_literals;
using platform::Deadline;

using ::tx::wait_checks::kHangGuard;
using ::tx::wait_checks::waited_out;

// Reads once into a 64-byte buffer and returns only the `got` bytes the backend reported. An empty
// vector therefore means either a timeout or an error, and a caller tells the two apart through
// `result`, which receives the return code.
std::vector<uint8_t> pc_read(SerialBackend& pc, Deadline deadline, int* result = nullptr) {
    std::array<uint8_t, 64> buffer{};
    size_t got = 0;
    int r = pc.read(buffer, deadline, got);
    if (result) *result = r;
    return {buffer.begin(), buffer.begin() + static_cast<ptrdiff_t>(got)};
}

// Two bytes written at the PC end arrive at device_read, and three bytes from device_write arrive
// at the PC end.
TEST(InProcessLine, BytesCrossInBothDirections) {
    InProcessLine line;
    auto pc = line.open_pc_end();
    const uint8_t out[] = {0x1B, 0x1D};
    size_t written = 0;
    ASSERT_EQ(pc->write(out, Deadline::after(100ms), written), 0);
    EXPECT_EQ(written, 2u);
    std::array<uint8_t, 8> seen{};
    ASSERT_EQ(line.device_read(seen, Deadline::after(100ms)), 2u);
    EXPECT_EQ(seen[0], 0x1B);
    EXPECT_EQ(seen[1], 0x1D);

    const uint8_t back[] = {0x06, 0x00, 0x42};
    line.device_write(back);
    EXPECT_EQ(pc_read(*pc, Deadline::after(100ms)), (std::vector<uint8_t>{0x06, 0x00, 0x42}));
}

TEST(InProcessLine, ReadWaitsForABytePutLater) {
    InProcessLine line;
    auto pc = line.open_pc_end();
    std::thread device([&] {
        uint8_t request[1];
        // Echoes only if exactly one byte came within two seconds. If the ping never crosses, the
        // PC's read below times out empty and the test fails instead of hanging.
        if (line.device_read(request, Deadline::after(2s)) == 1) line.device_write(request);
    });
    const uint8_t ping[] = {0x55};
    size_t written = 0;
    pc->write(ping, Deadline::never(), written);
    // The echo is written only after the device thread's read returns, so this read has to wait
    // for it.
    EXPECT_EQ(pc_read(*pc, Deadline::after(2s)), (std::vector<uint8_t>{0x55}));
    device.join();
}

TEST(InProcessLine, ReadTimesOutWithNothing) {
    InProcessLine line;
    auto pc = line.open_pc_end();
    auto start = std::chrono::steady_clock::now();
    // Starts at -2, which the read does not return here, so the check below proves that pc_read
    // stored the code.
    int result = -2;
    EXPECT_TRUE(pc_read(*pc, Deadline::after(50ms), &result).empty());
    // A timeout with nothing read returns 0, not an error code.
    EXPECT_EQ(result, 0);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(waited_out(took, 50ms));
}

TEST(InProcessLine, ModemLinesBothWays) {
    InProcessLine line;
    auto pc = line.open_pc_end();
    // The extra 0x0F bits are set with carrier and CTS, but the expectation below shows that
    // modem_lines reports only carrier and CTS.
    line.set_modem_lines(kLineCarrier | kLineCts | 0x0F);
    uint8_t lines = 0;
    ASSERT_EQ(pc->modem_lines(lines), 0);
    EXPECT_EQ(lines, kLineCarrier | kLineCts);

    // Lines raised from the PC end show in pc_lines, and clearing DTR leaves RTS alone.
    pc->set_line(OutputLine::dtr, true);
    pc->set_line(OutputLine::rts, true);
    EXPECT_EQ(line.pc_lines(), kLineDtr | kLineRts);
    pc->set_line(OutputLine::dtr, false);
    EXPECT_EQ(line.pc_lines(), kLineRts);
}

TEST(InProcessLine, InjectedErrorFailsTheNextReadOnceAndCounts) {
    InProcessLine line;
    auto pc = line.open_pc_end();
    const uint8_t reply[] = {0x06};
    line.device_write(reply);
    line.inject_line_error(LineError::parity);
    line.inject_line_error(LineError::framing);

    LineErrorCounts counts;
    // The counts already show both errors before any read, so each error is counted when it is
    // injected.
    ASSERT_EQ(pc->line_errors(counts), 0);
    EXPECT_EQ(counts.overrun, 0u);
    EXPECT_EQ(counts.parity, 1u);
    EXPECT_EQ(counts.framing, 1u);

    int result = 0;
    // Two errors were injected, so two reads fail with EIO and no bytes. Only the third read hands
    // over the byte that was queued before them.
    EXPECT_TRUE(pc_read(*pc, Deadline::after(10ms), &result).empty());
    EXPECT_EQ(result, EIO);
    EXPECT_TRUE(pc_read(*pc, Deadline::after(10ms), &result).empty());
    EXPECT_EQ(result, EIO);
    EXPECT_EQ(pc_read(*pc, Deadline::after(10ms), &result), (std::vector<uint8_t>{0x06}));
    EXPECT_EQ(result, 0);
}

TEST(InProcessLine, InjectedErrorWakesAWaitingRead) {
    InProcessLine line;
    auto pc = line.open_pc_end();
    std::thread device([&] {
        uint8_t request[1];
        // Injects the overrun only after the ping arrives, so the PC's read is already waiting
        // when the error comes.
        line.device_read(request, Deadline::after(2s));
        line.inject_line_error(LineError::overrun);
    });
    const uint8_t ping[] = {0x55};
    size_t written = 0;
    pc->write(ping, Deadline::never(), written);
    int result = 0;
    // The pending read ends with EIO instead of waiting out its two seconds for bytes that never
    // come.
    EXPECT_TRUE(pc_read(*pc, Deadline::after(2s), &result).empty());
    EXPECT_EQ(result, EIO);
    device.join();
}

TEST(InProcessLine, PacingSpreadsArrivals) {
    InProcessLine line;
    auto pc = line.open_pc_end();
    line.set_pacing(1100);  // 10 ms a byte
    std::vector<uint8_t> bytes(5, 0xAA);
    auto start = std::chrono::steady_clock::now();
    line.device_write(bytes);
    size_t total = 0;
    // Paced bytes arrive a few at a time, so reads repeat until all five are counted. Each read
    // must yield something within a second, or the test stops.
    while (total < bytes.size()) {
        auto got = pc_read(*pc, Deadline::after(1s));
        ASSERT_FALSE(got.empty());
        total += got.size();
    }
    auto took = std::chrono::steady_clock::now() - start;
    // Five bytes at 10 ms each take at least 50 ms from the write to the last byte.
    EXPECT_TRUE(waited_out(took, 50ms));
}

// Held output stays with the PC, as CTS flow control keeps it in the port's queue: queued at
// once, not drained by the deadline, handed over on release.
TEST(InProcessLine, HeldOutputWaitsForTheRelease) {
    InProcessLine line;
    auto pc = line.open_pc_end();
    line.hold_output(true);
    const uint8_t out[] = {0x1B, 0x5A};
    size_t written = 0;
    ASSERT_EQ(pc->write(out, Deadline::after(1s), written), 0);
    EXPECT_EQ(written, 2u);
    auto start = std::chrono::steady_clock::now();
    // Held bytes stay queued, so the drain runs its full 100 ms and reports ETIMEDOUT.
    EXPECT_EQ(pc->drain(Deadline::after(100ms)), ETIMEDOUT);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);
    std::array<uint8_t, 4> seen{};
    EXPECT_EQ(line.device_read(seen, Deadline::after(10ms)), 0u);

    // The release comes from another thread while drain waits. Drain then returns 0 once the bytes
    // are handed over.
    std::thread device([&] { line.hold_output(false); });
    EXPECT_EQ(pc->drain(Deadline::after(5s)), 0);
    device.join();
    ASSERT_EQ(line.device_read(seen, Deadline::after(1s)), 2u);
    EXPECT_EQ(seen[1], 0x5A);

    line.hold_output(true);
    ASSERT_EQ(pc->write(out, Deadline::after(1s), written), 0);
    // Purge drops the queued bytes, so the next drain succeeds at once and the release delivers
    // nothing.
    ASSERT_EQ(pc->purge(), 0);  // dropped with the unsent output
    EXPECT_EQ(pc->drain(Deadline::after(1s)), 0);
    line.hold_output(false);
    EXPECT_EQ(line.device_read(seen, Deadline::after(10ms)), 0u);
}

TEST(InProcessLine, PurgeDropsUnreadInput) {
    InProcessLine line;
    auto pc = line.open_pc_end();
    const uint8_t stale[] = {1, 2, 3};
    line.device_write(stale);
    // Drops the three bytes the device wrote that the PC had not yet read.
    ASSERT_EQ(pc->purge(), 0);
    EXPECT_TRUE(pc_read(*pc, Deadline::after(5ms)).empty());
}

TEST(InProcessLine, CloseHandsOverWhatIsLeftThenNothing) {
    InProcessLine line;
    auto pc = line.open_pc_end();
    // Slow pacing keeps the bytes undelivered when close is called. Close still hands them over,
    // and after that, reads at both ends return empty at once instead of waiting their 60 s.
    line.set_pacing(300);
    const uint8_t left[] = {7, 8};
    line.device_write(left);
    line.close();
    EXPECT_EQ(pc_read(*pc, Deadline::after(1s)), (std::vector<uint8_t>{7, 8}));
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(pc_read(*pc, Deadline::after(60s)).empty());
    std::array<uint8_t, 4> into{};
    EXPECT_EQ(line.device_read(into, Deadline::after(60s)), 0u);
    EXPECT_LT(std::chrono::steady_clock::now() - start, kHangGuard);
}

TEST(InProcessLine, SettingsReachTheDevice) {
    InProcessLine line;
    auto pc = line.open_pc_end();
    LineSettings settings;
    settings.baud = 19200;
    settings.parity = 0;
    // Settings configured at the PC end are recorded where pc_settings shows them to the device
    // side.
    pc->configure(settings);
    EXPECT_EQ(line.pc_settings().baud, 19200u);
    EXPECT_EQ(line.pc_settings().parity, 0);
}

TEST(InProcessLine, RegistryFindsByName) {
    auto line = std::make_shared<InProcessLine>();
    register_inprocess_line("unit", line);
    EXPECT_EQ(find_inprocess_line("unit"), line);
    unregister_inprocess_line("unit");
    // After unregistering, lookup by the same name gives nullptr.
    EXPECT_EQ(find_inprocess_line("unit"), nullptr);
}

}  // namespace
}  // namespace tx::link
