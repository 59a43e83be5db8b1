// SPDX-License-Identifier: MIT
// The classic exchange in adapter packets over a modem line, against a scripted adapter: the
// request packet byte for byte, and what the Driver asks of the adapter when an answer is
// damaged, lost, refused or long.

#include "link/adapter.h"

#include <gtest/gtest.h>

#include "link/classic.h"
#include "link_support.h"

namespace tx::link::test {
namespace {

constexpr uint8_t kAck = 0x06;
constexpr uint8_t kCarrier = 0xB0;  // CTS, DSR and carrier

// ESC 0x1D, confirmation 1, data 1 2 3, reply 5, device channel 1 at 9600.
const Bytes kRequest = {0x4D, 0x49, 0x52, 0x4C, 0x4F, 0x80, 0x8E, 0xB0, 0x81, 0x85,
                        0x80, 0x9B, 0x9D, 0x8C, 0x81, 0x82, 0x83, 0xD3, 0xF7};
// Adapter commands 6 (repeat the last answer), 8 (the rest) and 3 (the password "12345678").
const Bytes kRepeat = {0x4D, 0x49, 0x52, 0x4C, 0x4F, 0x81, 0x8A, 0x80,
                       0x80, 0x80, 0x80, 0x86, 0x80, 0xC0, 0xA8};
const Bytes kRest = {0x4D, 0x49, 0x52, 0x4C, 0x4F, 0x80, 0x8A, 0x80,
                     0x80, 0x80, 0x80, 0x88, 0x81, 0x80, 0xEC};
const Bytes kAuthorise = {0x4D, 0x49, 0x52, 0x4C, 0x4F, 0x80, 0x93, 0x80, 0x80, 0x80, 0x80, 0x83,
                          0xB1, 0x80, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xC0, 0x9B, 0x9F};

// What the device says: ACK, then status 0 and four bytes.
const Bytes kDeviceBytes = {kAck, 0x00, 0xA1, 0xA2, 0xA3, 0xA4};

Bytes good() {
    return adapter_answer(0, kDeviceBytes);
}
Bytes flagged(uint8_t flags) {
    return adapter_answer(flags, {});
}
Bytes cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct AdapterRig : SerialRig {
    explicit AdapterRig(uint32_t read_ms = kAnswerMs) : SerialRig(1, read_ms) {
        line->set_modem_lines(kCarrier);
        auto& a = d.assoc;
        a.protocol_kind = 1;
        a.device_channel = 1;
        a.device_speed = 9600;
        a.parity = 0;
        a.tries = 3;
        a.password = "12345678";
        a.timeout = 5;
        const uint8_t data[] = {1, 2, 3};
        std::copy(std::begin(data), std::end(data), d.link.request.begin() + 1);
    }
    Bytes run(std::vector<Step> steps) {
        return play(std::move(steps), [&] { classic_command(d, 0x1D, 1, 3, 5); });
    }
};

// Where the Driver waits a read limit out and the script then goes on, the limit is shorter
// than the script's wait for the next request, with room for a thread kept off the processor.
constexpr uint32_t kWaitedOutMs = 2000;

struct Case {
    const char* name;
    std::vector<Step> steps;
    uint8_t error;
    uint32_t read_ms = SerialRig::kAnswerMs;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class AdapterExchange : public ::testing::TestWithParam<Case> {};

TEST_P(AdapterExchange, PacketsAndResult) {
    const auto& c = GetParam();
    AdapterRig rig(c.read_ms);
    Bytes sent = rig.run(c.steps);
    EXPECT_EQ(sent, expected_of(c.steps));
    EXPECT_EQ(rig.d.error.number, c.error);
    if (c.error == 0) {
        EXPECT_EQ(Bytes(rig.d.link.reply.begin() + 2, rig.d.link.reply.begin() + 6),
                  (Bytes{0xA1, 0xA2, 0xA3, 0xA4}));
    }
}

std::vector<Case> cases() {
    const Bytes first_part = adapter_answer(0x08, {kAck, 0x00, 0xA1});
    const Bytes second_part = adapter_answer(0x08, {0xA2, 0xA3, 0xA4});
    const Bytes bad = adapter_answer(0, kDeviceBytes, true);
    const Bytes junk(1024, 0x4D);
    const Bytes whole = good();
    const Bytes cut(whole.begin(), whole.begin() + 9);
    return {
        {"Answered", {{kRequest, good()}}, 0},
        {"WrongCrcRepairedByRepeat", {{kRequest, bad}, {kRepeat, good()}}, 0},
        {"WrongCrcAsOftenAsTheTriesAllow",
         {{kRequest, bad}, {kRepeat, bad}, {kRepeat, bad}, {kRepeat, bad}},
         34},
        {"RequestCalledDamagedIsSentAgain", {{kRequest, flagged(0x01)}, {kRequest, good()}}, 0},
        {"RequestCalledDamagedAsOftenAsTheTriesAllow",
         {{kRequest, flagged(0x01)},
          {kRequest, flagged(0x01)},
          {kRequest, flagged(0x01)},
          {kRequest, flagged(0x01)}},
         35},
        {"LongAnswerFetchedWhole", {{kRequest, first_part}, {kRest, second_part}}, 0},
        {"AuthorisedThenSentAgain",
         {{kRequest, flagged(0x10)}, {kAuthorise, flagged(0)}, {kRequest, good()}},
         0},
        {"RepeatedAnswerWasARefusalSoTheRequestGoesAgain",
         {{kRequest, adapter_answer(0x10, {}, true)},
          {kRepeat, flagged(0x10)},
          {kAuthorise, flagged(0)},
          {kRequest, good()}},
         0},
        {"RefusedAfterEveryPasswordEndsAfterTheTries",
         {{kRequest, flagged(0x10)},
          {kAuthorise, flagged(0)},
          {kRequest, flagged(0x10)},
          {kAuthorise, flagged(0)},
          {kRequest, flagged(0x10)},
          {kAuthorise, flagged(0)},
          {kRequest, flagged(0x10)}},
         39},
        {"PasswordRefused", {{kRequest, flagged(0x10)}, {kAuthorise, flagged(0x10)}}, 39},
        {"StrayBytesBeforeTheAnswer", {{kRequest, cat({0x00, 0x4D, 0xFF}, good())}}, 0},
        {"AnswerCutShortIsRepeated", {{kRequest, cut}, {kRepeat, good()}}, 0, kWaitedOutMs},
        {"SilentAdapterIsNotAskedToRepeat", {{kRequest, {}}}, 33, kWaitedOutMs},
        // A chattering line without the magic is given up after a packet buffer's worth.
        {"BytesThatNeverFormAPacket",
         {{kRequest, junk}, {kRepeat, junk}, {kRepeat, junk}, {kRepeat, junk}},
         34},
        {"ContinuationThatNeverComes", {{kRequest, first_part}, {kRest, {}}}, 33, kWaitedOutMs},
        {"DeviceTimeoutReportedByTheAdapter", {{kRequest, flagged(0x06)}}, 21},
        {"AdapterConfigurationError", {{kRequest, flagged(0x03)}}, 37},
    };
}

INSTANTIATE_TEST_SUITE_P(Cases, AdapterExchange, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AdapterExchangeLine, NoCarrierSendsNothing) {
    AdapterRig rig;
    rig.line->set_modem_lines(0x30);
    Bytes sent = rig.run({});
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(rig.d.error.number, 30);
}

TEST(AdapterExchangeLine, PacketBytesAndCarriedBytesAreTracedApart) {
    AdapterRig rig;
    rig.d.trans_on = true;
    rig.run({{kRequest, good()}});
    ASSERT_EQ(rig.d.error.number, 0);
    std::string packets;
    for (uint8_t b : kRequest) {
        char entry[4];
        std::snprintf(entry, sizeof entry, ">%02X", b);
        packets += entry;
    }
    EXPECT_EQ(rig.d.link.adapter_trace.substr(0, packets.size()), packets);
    EXPECT_EQ(rig.d.link.adapter_trace.size(), 3 * (kRequest.size() + good().size()));
    EXPECT_EQ(rig.d.link.classic_trace, "S1BS1DR06S01S02S03R00RA1RA2RA3RA4");
}

// An answer that gives more bytes than the exchange reads leaves them; the next exchange
// starts from its own packet.
TEST(AdapterExchangeLine, EachExchangeReadsItsOwnAnswer) {
    AdapterRig rig;
    rig.run({{kRequest, adapter_answer(0, cat(kDeviceBytes, {0xEE, 0xEE}))}});
    ASSERT_EQ(rig.d.error.number, 0);
    rig.run({{kRequest, good()}});
    EXPECT_EQ(rig.d.error.number, 0);
    EXPECT_EQ(rig.d.link.reply[2], 0xA1);
}

}  // namespace
}  // namespace tx::link::test
