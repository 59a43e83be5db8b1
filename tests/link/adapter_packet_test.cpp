// SPDX-License-Identifier: MIT
#include "link/adapter_packet.h"

#include <gtest/gtest.h>

#include "link/adapter.h"
#include "link_support.h"

namespace tx::link::adapter {
namespace {

TEST(AdapterPacket, SevenBitGroupsCarryBitSevenInTheirPrefix) {
    // Eight raw bytes: a full group of seven, then a group of one.
    const Bytes raw = {0x80, 0x01, 0xFF, 0x7F, 0x00, 0x81, 0x02, 0x83};
    const Bytes wire = {0xD2, 0x80, 0x81, 0xFF, 0xFF, 0x80, 0x81, 0x82, 0xC0, 0x83};
    EXPECT_EQ(encode_body(raw), wire);
    EXPECT_EQ(decode_body(wire), raw);
    EXPECT_EQ(encoded_size(raw.size()), wire.size());
}

// ESC 0x1D with a confirmation of 1, three data bytes and a reply of 5, device channel 1 at
// 9600: 12 raw body bytes, two prefixes, length 14, 19 bytes with the magic.
TEST(AdapterPacket, ClassicRequestWithThreeDataBytes) {
    const uint8_t command[] = {0x1B, 0x1D};
    const uint8_t data[] = {1, 2, 3};
    uint8_t flags = request_flags({1, 9600, true, true, false});
    auto packet = build_packet({flags, 1, 5, 0}, command, data);
    ASSERT_TRUE(packet);
    const Bytes expected = {0x4D, 0x49, 0x52, 0x4C, 0x4F, 0x80, 0x8E, 0xB0, 0x81, 0x85,
                            0x80, 0x9B, 0x9D, 0x8C, 0x81, 0x82, 0x83, 0xD3, 0xF7};
    EXPECT_EQ(*packet, expected);
}

TEST(AdapterPacket, RequestFlags) {
    struct Case {
        RequestFlags in;
        uint8_t flags;
    };
    const Case cases[] = {
        {{1, 9600, true, false, false}, 0x20},
        {{4, 19200, true, true, true}, 0x7B},
        {{8, 9600, false, false, false}, 0x07},
        {{2, 115200, true, false, true}, 0x61},
    };
    for (const auto& c : cases)
        EXPECT_EQ(request_flags(c.in), c.flags) << int(c.in.device_channel);
}

TEST(AdapterPacket, BodyTooLongForTheLengthByteIsRefused) {
    const uint8_t command[] = {0x1B, 104};
    Bytes fits(214, 0), too_long(215, 0);
    EXPECT_TRUE(build_packet({}, command, fits));
    EXPECT_FALSE(build_packet({}, command, too_long));
}

TEST(AdapterPacket, AnswerUnpacksToFlagsAndPayload) {
    const Bytes payload = {0x06, 0x00, 0xFF, 0x80, 0x7F};
    auto answer = parse_answer(test::adapter_answer(0x08, payload));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->flags, 0x08);
    EXPECT_EQ(answer->payload, payload);
}

TEST(AdapterPacket, DamagedAnswersAreRefused) {
    const Bytes good = test::adapter_answer(0, {0x06, 0x41});
    struct Case {
        const char* name;
        Bytes packet;
    };
    std::vector<Case> cases;
    Bytes crc = good;
    crc.back() ^= 0x01;
    cases.push_back({"WrongCrc", crc});
    Bytes low_bit7 = good;
    low_bit7[8] &= 0x7F;
    cases.push_back({"ByteWithoutBitSeven", low_bit7});
    Bytes length = good;
    length[6] += 1;
    cases.push_back({"LengthNotTheSize", length});
    cases.push_back({"PrefixAlone", Bytes(good.begin(), good.begin() + 6)});
    // Three raw bytes: fewer than length, flags and CRC.
    cases.push_back({"TooShort", {'M', 'I', 'R', 'L', 'O', 0x80, 0x84, 0x80, 0x80}});
    for (const auto& c : cases)
        EXPECT_FALSE(parse_answer(c.packet)) << c.name;
    EXPECT_TRUE(parse_answer(good));
}

// Feeds bytes to a receiver; the count of bytes taken when a packet completed, or 0.
size_t completes_after(const Bytes& bytes, Bytes& packet) {
    Receiver r;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (r.push(bytes[i])) {
            packet = r.packet();
            return i + 1;
        }
    }
    return 0;
}

TEST(AdapterPacket, ReceiverFindsTheMagicAfterStrayBytes) {
    const Bytes packet = test::adapter_answer(0, {0x06, 0x01, 0x02});
    Bytes body(packet.begin() + 5, packet.end());
    auto with_lead = [&](const Bytes& lead) {
        Bytes all = lead;
        all.insert(all.end(), body.begin(), body.end());
        return all;
    };
    struct Case {
        const char* name;
        Bytes lead;  // what comes before the body
        Bytes magic;
    };
    // A byte that breaks the magic starts a new packet and is not compared itself.
    const Case cases[] = {
        {"Clean", {'M', 'I', 'R', 'L', 'O'}, {'M', 'I', 'R', 'L', 'O'}},
        {"NoiseFirst", {0x55, 0xAA, 'M', 'I', 'R', 'L', 'O'}, {'M', 'I', 'R', 'L', 'O'}},
        {"DoubledM", {'M', 'M', 'I', 'R', 'L', 'O'}, {'M', 'I', 'R', 'L', 'O'}},
        {"BrokenMagicAgain", {'M', 'I', 'R', 'M', 'I', 'R', 'L', 'O'}, {'M', 'I', 'R', 'L', 'O'}},
        {"FirstByteUnchecked", {0x00, 'X', 'I', 'R', 'L', 'O'}, {'X', 'I', 'R', 'L', 'O'}},
    };
    for (const auto& c : cases) {
        Bytes got;
        Bytes all = with_lead(c.lead);
        EXPECT_EQ(completes_after(all, got), all.size()) << c.name;
        Bytes want = c.magic;
        want.insert(want.end(), body.begin(), body.end());
        EXPECT_EQ(got, want) << c.name;
    }
}

TEST(AdapterPacket, ReceiverSizeComesFromPrefixAndLength) {
    EXPECT_EQ(packet_size(0x80, 0x8E), 19u);
    EXPECT_EQ(packet_size(0xC0, 0x84), 0x84u + 5);  // bit 7 of the length from bit 6
    // A length that cannot even hold itself ends the packet at once (it is then damaged).
    Bytes got;
    EXPECT_EQ(completes_after({'M', 'I', 'R', 'L', 'O', 0x80, 0x81, 0x80}, got), 7u);
    EXPECT_FALSE(parse_answer(got));
}

TEST(AdapterPacket, FlagsErrors) {
    const std::pair<uint8_t, uint8_t> cases[] = {
        {0x01, 35}, {0x02, 36}, {0x03, 37}, {0x04, 38}, {0x10, 39}, {0x20, 40}, {0x40, 41},
        {0x05, 20}, {0x06, 21}, {0x07, 42}, {0x09, 43}, {0x80, 43}, {0x31, 35}, {0x16, 39},
    };
    for (auto [flags, error] : cases)
        EXPECT_EQ(flags_error(flags), error) << int(flags);
}

TEST(AdapterPacket, DeviceLineCode) {
    struct Case {
        uint32_t speed;
        uint8_t parity;
        std::optional<std::array<uint8_t, 2>> code;
    };
    const Case cases[] = {
        {9600, 2, std::array<uint8_t, 2>{40, 0}},
        {19200, 0, std::array<uint8_t, 2>{33, 0}},
        {28800, 1, std::array<uint8_t, 2>{58, 0}},
        {115200, 2, std::array<uint8_t, 2>{45, 0}},
        {14400, 2, std::nullopt},
        {9600, 3, std::nullopt},
        {9600, 4, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(device_line_code(c.speed, c.parity), c.code) << c.speed << " " << int(c.parity);
}

}  // namespace
}  // namespace tx::link::adapter
