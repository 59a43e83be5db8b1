// SPDX-License-Identifier: MIT
// The equipment the simulator puts in front of devices, on its own: the adapter's packets, a
// multiplexer that must not switch on a device's traffic, the modem's escape.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "sim/modem.h"
#include "sim/mux.h"
#include "sim/packet.h"
#include "sim/sim_support.h"

namespace tx::sim::test {
namespace {

// ESC 0x1D, confirmation 1, data 1 2 3, reply 5, flags 0x30: as a PC sends it.
const Bytes kRequest = {0x4D, 0x49, 0x52, 0x4C, 0x4F, 0x80, 0x8E, 0xB0, 0x81, 0x85,
                        0x80, 0x9B, 0x9D, 0x8C, 0x81, 0x82, 0x83, 0xD3, 0xF7};

TEST(AdapterPackets, RequestAndAnswerOnTheWire) {
    auto r = packet::read_request(kRequest);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->flags, 0x30);
    EXPECT_EQ(r->confirmation, 1);
    EXPECT_EQ(r->reply, 5);
    EXPECT_EQ(r->record, 0);
    EXPECT_EQ(r->rest, (Bytes{0x1B, 0x1D, 1, 2, 3}));
    Bytes damaged = kRequest;
    damaged[17] ^= 0x01;
    EXPECT_FALSE(packet::read_request(damaged));

    EXPECT_EQ(packet::answer(0x08, {0x06, 0xFF}),
              (Bytes{0x4D, 0x49, 0x52, 0x4C, 0x4F, 0x8C, 0x87, 0x88, 0x86, 0xFF, 0xC3, 0xD6}));
}

TEST(AdapterPackets, AssemblerSkipsWhatComesBeforeTheMagic) {
    Bytes stream = {0x00, 'M', 'M', 0x55};
    stream.insert(stream.end(), kRequest.begin(), kRequest.end());
    packet::Assembler a;
    size_t done = 0;
    for (size_t i = 0; i < stream.size(); ++i)
        if (a.push(stream[i])) done = i + 1;
    EXPECT_EQ(done, stream.size());
    EXPECT_EQ(a.packet(), kRequest);
}

TEST(Multiplexer, SwitchByteInsideARequestIsTheDevicesData) {
    TestDevice first("classic-116"), fifth("classic-116");
    Multiplexer::Channels channels;
    channels[1] = std::make_unique<Session>(*first.device);
    channels[5] = std::make_unique<Session>(*fifth.device);
    Multiplexer mux(MuxSwitch::byte, std::move(channels));
    // 0xFE 5 between requests switches; inside command 104's data it is data.
    written(mux.feed(Bytes{0xFE, 0x05}));
    Bytes request = {0x1B, 104, 3};
    request.resize(3 + 200, 0);
    request[3] = 0xFE;
    request[4] = 0x01;
    written(mux.feed(request));
    EXPECT_EQ(first.device->stats().requests.load(), 0u);
    EXPECT_EQ(fifth.device->stats().requests.load(), 1u);
}

// "+++" is an escape only after a quiet spell; within data it is data.
TEST(ModemPair, EscapeNeedsQuietBeforeIt) {
    struct Recorder : Endpoint {
        Bytes got;
        Actions feed(std::span<const uint8_t> bytes) override {
            got.insert(got.end(), bytes.begin(), bytes.end());
            return {};
        }
        Actions expire() override { return {}; }
        bool mid_request() const override { return false; }
    };
    auto recorder = std::make_unique<Recorder>();
    Recorder* far = recorder.get();
    ModemOptions options;
    options.answer_after = std::chrono::milliseconds(0);
    options.guard = std::chrono::milliseconds(30);
    ModemPair modem(std::move(recorder), options);
    Bytes connect = written(modem.feed(bytes("ATDT1\r")));
    EXPECT_EQ(connect, bytes("\r\nCONNECT 9600\r\n"));
    modem.feed(bytes("x+++"));
    EXPECT_EQ(far->got, bytes("x+++"));
    std::this_thread::sleep_for(std::chrono::milliseconds(60));  // the quiet itself
    EXPECT_EQ(written(modem.feed(bytes("+++"))), bytes("\r\nOK\r\n"));
    modem.feed(bytes("ATH0\r"));
    EXPECT_EQ(far->got, bytes("x+++"));
}

}  // namespace
}  // namespace tx::sim::test
