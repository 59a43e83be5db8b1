// SPDX-License-Identifier: MIT
#include "link/channel.h"

#include <gtest/gtest.h>

#include "link/serial_port.h"
#include "link/trace.h"
#include "link_support.h"

namespace tx::link::test {
namespace {

// A rig's channel comes up open and marked fresh with no error recorded, and port slot 1 holds
// COM9, the port the rig's association names.
TEST(Channel, OpensTheAssociationsPort) {
    SerialRig rig;
    EXPECT_TRUE(rig.d.link.channel_open);
    EXPECT_TRUE(rig.d.link.fresh_channel);
    EXPECT_EQ(rig.d.error.number, 0);
    EXPECT_EQ(port::com_number(rig.d, 1), 9);
}

// The environment points COM77 at a path that cannot be opened. open_channel reports this as a
// channel left closed, not as an error number. The variable is removed at the end so later tests
// never see it.
TEST(Channel, MissingPortLeavesItClosedWithoutError) {
    Driver d;
    d.assoc.channel_kind = kSerialChannel;
    d.assoc.com = 77;
    setenv("TAVRINEX_COM77", "/nonexistent/tty77", 1);
    port::set_delay(d, 0);
    d.error.number = 12;  // opening starts with a clean error
    open_channel(d);
    EXPECT_FALSE(d.link.channel_open);
    EXPECT_EQ(d.error.number, 0);
    unsetenv("TAVRINEX_COM77");
}

// A channel kind of 5 is not one open_channel opens. The channel stays closed and no error is set.
TEST(Channel, UnknownChannelKindStaysClosed) {
    Driver d;
    d.assoc.channel_kind = 5;
    open_channel(d);
    EXPECT_FALSE(d.link.channel_open);
    EXPECT_EQ(d.error.number, 0);
}

// With keep-open set, close_channel leaves the channel open. The next open_channel reuses the same
// handle and marks the channel fresh again. Clearing the flag closes the channel at once: it marks
// the device stale and sets slot 1's handle back to -1.
TEST(Channel, KeepOpenFlag) {
    SerialRig rig;
    int32_t handle = port::com_handle(rig.d, 1);
    set_keep_open(rig.d, true);
    close_channel(rig.d);
    EXPECT_TRUE(rig.d.link.channel_open);
    // Cleared by hand so the reopen below can be seen to set it again.
    rig.d.link.fresh_channel = false;
    port::set_delay(rig.d, 0);
    open_channel(rig.d);
    EXPECT_TRUE(rig.d.link.fresh_channel);
    EXPECT_EQ(port::com_handle(rig.d, 1), handle);
    // Cleared so that clearing keep-open can be seen to set it.
    rig.d.device.stale = false;
    set_keep_open(rig.d, false);
    EXPECT_FALSE(rig.d.link.channel_open);
    EXPECT_TRUE(rig.d.device.stale);
    EXPECT_EQ(port::com_handle(rig.d, 1), -1);
}

// Kept open for COM9, the channel is not another port's: an association naming COM8 closes it
// and opens COM8; one naming COM8 again keeps that.
TEST(Channel, KeptOpenChannelIsReusedOnlyForItsPort) {
    SerialRig rig;
    auto other = std::make_shared<InProcessLine>();
    register_inprocess_line("other", other);
    // COM8 resolves through the environment to the in-process line registered as "other".
    setenv("TAVRINEX_COM8", "inproc:other", 1);
    set_keep_open(rig.d, true);
    rig.d.assoc.com = 8;
    open_channel(rig.d);
    EXPECT_EQ(rig.d.error.number, 0);
    ASSERT_TRUE(rig.d.link.channel_open);
    EXPECT_EQ(port::com_number(rig.d, 1), 8);
    // Moving to another port marks the device stale, just as closing does in KeepOpenFlag.
    EXPECT_TRUE(rig.d.device.stale);
    // The bytes go to the device on COM8, not to the one on COM9.
    const Bytes out = {0x1B, 0x20};
    ASSERT_TRUE(send_bytes(rig.d, out));
    uint8_t seen[4] = {};
    // The device side of COM8 sees both bytes within two seconds, while the COM9 line sees nothing
    // within 20 ms.
    EXPECT_EQ(other->device_read(seen, platform::Deadline::after(std::chrono::seconds(2))), 2u);
    EXPECT_EQ(rig.line->device_read(seen, platform::Deadline::after(std::chrono::milliseconds(20))),
              0u);
    // Opening again for the same COM8 keeps the very same backend object in slot 1.
    const auto* backend = rig.d.link.serial->ports[1].backend.get();
    open_channel(rig.d);
    EXPECT_EQ(rig.d.link.serial->ports[1].backend.get(), backend);
    // Clearing keep-open and removing the registration and the variable leave no port state for
    // other tests.
    set_keep_open(rig.d, false);
    unregister_inprocess_line("other");
    unsetenv("TAVRINEX_COM8");
}

// The 300 ms read limit bounds the failing receive at the end. One of the two waiting bytes is
// read, which makes the count 1. clear_serial_port then resets the count to 0 and discards the
// second byte, so nothing is left to receive.
TEST(Channel, ClearingEmptiesCountAndInput) {
    SerialRig rig(kSerialChannel, 300);
    const Bytes stale = {9, 9};
    rig.line->device_write(stale);
    uint8_t b = 0;
    ASSERT_TRUE(receive_byte(rig.d, b));
    EXPECT_EQ(rig.d.link.received_bytes, 1u);
    clear_serial_port(rig.d);
    EXPECT_EQ(rig.d.link.received_bytes, 0u);
    EXPECT_FALSE(receive_byte(rig.d, b));
}

// receive_bytes fills the whole vector it is given, so each call here asks for exactly two bytes.
TEST(Channel, ReceivingManyBytesCountsAndTracesEachAcrossReads) {
    SerialRig rig(kSerialChannel, 300);
    rig.d.trans_on = true;
    rig.line->device_write(Bytes{1, 2, 3});
    Bytes got(2);
    ASSERT_TRUE(receive_bytes(rig.d, got));
    EXPECT_EQ(got, (Bytes{1, 2}));
    // The 3 already read from the line comes first, then what arrives later.
    rig.line->device_write(Bytes{4});
    ASSERT_TRUE(receive_bytes(rig.d, got));
    EXPECT_EQ(got, (Bytes{3, 4}));
    EXPECT_EQ(rig.d.link.received_bytes, 4u);
    // Each received byte is traced as R followed by two hex digits, whichever call read it.
    EXPECT_EQ(rig.d.link.classic_trace, "R01R02R03R04");
    // Short of bytes: what came is kept, the read fails as ReceiveByte does.
    rig.line->device_write(Bytes{5});
    Bytes three(3);
    // Only one byte is there for three wanted. The call records error 21 and sets link_error, and
    // the lone byte still counts, bringing the total to 5.
    EXPECT_FALSE(receive_bytes(rig.d, three));
    EXPECT_EQ(three[0], 5);
    EXPECT_EQ(rig.d.error.number, 21);
    EXPECT_TRUE(rig.d.link.link_error);
    EXPECT_EQ(rig.d.link.received_bytes, 5u);
}

// peek_channel_bytes shows the waiting bytes without consuming them, and take_channel_bytes then
// drops the first two. Neither call changes the received count or the trace. The ordinary
// receive_byte afterwards reads the third byte and traces it as R03.
TEST(Channel, CollectorReadCountsAndTracesNothing) {
    SerialRig rig;
    rig.d.trans_on = true;
    const Bytes frame = {0x02, 0x41, 0x03};
    rig.line->device_write(frame);
    auto run = peek_channel_bytes(rig.d);
    ASSERT_EQ(Bytes(run.begin(), run.end()), frame);
    take_channel_bytes(rig.d, 2);
    EXPECT_EQ(rig.d.link.received_bytes, 0u);
    EXPECT_TRUE(rig.d.link.classic_trace.empty());
    uint8_t b = 0;
    ASSERT_TRUE(receive_byte(rig.d, b));
    EXPECT_EQ(b, 0x03);
    EXPECT_EQ(rig.d.link.classic_trace, "R03");
}

// With block_write at 0, send_bytes_traced still delivers all three bytes in order and traces each
// one as S plus hex.
TEST(Channel, SendingTracesAndWritesByteByByteWithoutBlockWrite) {
    SerialRig rig;
    rig.d.trans_on = true;
    rig.d.assoc.block_write = 0;
    const Bytes out = {0x1B, 0x1D, 0x00};
    ASSERT_TRUE(send_bytes_traced(rig.d, out));
    EXPECT_EQ(rig.d.link.classic_trace, "S1BS1DS00");
    uint8_t seen[8] = {};
    EXPECT_EQ(rig.line->device_read(seen, platform::Deadline::after(std::chrono::seconds(1))), 3u);
    EXPECT_EQ(Bytes(seen, seen + 3), out);
}

// Under protocol kind 1, send_bytes reports success but puts nothing on the line, and receive_byte
// fails with 45.
TEST(Channel, AdapterProtocolSendsNothingItself) {
    SerialRig rig;
    rig.d.assoc.protocol_kind = 1;
    const Bytes out = {0x1B, 0x1D};
    EXPECT_TRUE(send_bytes(rig.d, out));
    uint8_t seen[8];
    EXPECT_EQ(rig.line->device_read(seen, platform::Deadline::after(std::chrono::milliseconds(20))),
              0u);
    uint8_t b = 0;
    EXPECT_FALSE(receive_byte(rig.d, b));
    EXPECT_EQ(rig.d.error.number, 45);
}

}  // namespace
}  // namespace tx::link::test
