// SPDX-License-Identifier: MIT
// The MirloSTX frame, byte for byte: built requests, parsed answers, tags, numbers and limits.

#include "stx/frame.h"

#include <gtest/gtest.h>

#include "driver/crc16.h"
#include "stx/stx_support.h"

namespace tx::stx {
namespace {

using test::answer;
using test::Bytes;
using test::bytes_of;
using test::frame_of;

// A request frame with frame number and maximum frame number both 1; the data section is the given
// fields joined, stored as one untagged field.
Frame request(std::string_view id, std::initializer_list<Field> data_fields) {
    Frame f;
    f.header[kCommandId] = make_field(id, 0);
    f.header[kFrameNo] = make_field("1", 0);
    f.header[kMaxFrameNo] = make_field("1", 0);
    f.data = make_field(join_fields(data_fields), 0);
    return f;
}

// Any build failure is reported through EXPECT, and the bytes are still returned so the caller's
// comparison also fails.
Bytes built(const Frame& f) {
    Bytes out;
    EXPECT_EQ(build_frame(f, out), BuildResult::ok);
    return out;
}

// 0xBB3D is the published check value of CRC-16/ARC for the ASCII string "123456789".
TEST(Crc16Arc, CheckValueOfTheDigitString) {
    EXPECT_EQ(crc16_arc(bytes_of("123456789")), 0xBB3D);
}

// Against the polynomial bit by bit, at every length around the eight-byte steps, from a
// running value, and in two pieces.
TEST(Crc16Arc, EqualsTheBitwiseDefinitionAtEveryLength) {
    // The reference form, bit by bit and least significant bit first, with the reflected
    // polynomial 0xA001 and a given starting value.
    auto bitwise = [](std::span<const uint8_t> bytes, uint16_t crc) {
        for (uint8_t b : bytes) {
            crc ^= b;
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
        }
        return crc;
    };
    // Multiplying by 151 and adding 17 wraps modulo 256, giving varied byte values rather than a
    // run of equal ones.
    Bytes data(70);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 151 + 17);
    for (size_t n = 0; n <= data.size(); ++n) {
        auto part = std::span<const uint8_t>(data).first(n);
        // The second argument of crc16_arc is the starting value; the split case feeds the CRC of
        // the first third as the start for the rest, which must equal a single pass.
        EXPECT_EQ(crc16_arc(part), bitwise(part, 0)) << n;
        EXPECT_EQ(crc16_arc(part, 0x8E3C), bitwise(part, 0x8E3C)) << n;
        EXPECT_EQ(crc16_arc(part.subspan(n / 3), crc16_arc(part.first(n / 3))), bitwise(part, 0))
            << n;
    }
}

// Command id 1 and frame numbers 1 are the defaults, so the header is empty. The frame is STX, FS,
// data, four hex digits and ETX.
TEST(BuildFrame, RequestWithIdOneHasAnEmptyHeader) {
    EXPECT_EQ(built(request("1", {make_field("DIR", 0)})), bytes_of("\x02\x1C"
                                                                    "DIRE8F1\x03"));
}

// Id 12 forms the header; after the mnemonic, GS separates the field that has tag D and value 1.
TEST(BuildFrame, RequestWithIdAndTaggedField) {
    EXPECT_EQ(built(request("12", {make_field("DPR", 0), make_field("1", 'D')})),
              bytes_of("\x02"
                       "12\x1C"
                       "DPR\x1D"
                       "D1BFBB\x03"));
}

// Receiver status "ALL", transformation "NDT" and a maximum frame number of 1, even written as " 1
// ", all count as defaults and are left out.
TEST(BuildFrame, HeaderFieldsAtTheirDefaultsAreLeftOut) {
    Frame f = request("1", {make_field("XHR", 0)});
    f.header[kReceiverStatus] = make_field("ALL", 0);
    f.header[kDataTransformation] = make_field("NDT", 0);
    f.header[kMaxFrameNo] = make_field(" 1 ", 0);
    EXPECT_EQ(build_header(f), "");
    f.header[kCommandId] = make_field("7", 0);
    f.header[kSender] = make_field("PC", 0);
    EXPECT_EQ(build_header(f), "7\x1DPC");
}

TEST(BuildFrame, CheckDigitsAreUpperCaseAndZeroPadded) {
    // The CRC of FS alone is 0xC901; one with a leading zero digit shows the padding.
    EXPECT_EQ(built(request("1", {})), bytes_of("\x02\x1C"
                                                "C901\x03"));
    // For ids 2 to 399, the four digits before ETX must be upper-case hex and equal the CRC of
    // every byte between STX and the digits. The span starts at 1 and is 6 bytes shorter: STX,
    // four digits, ETX.
    for (int id = 2; id < 400; ++id) {
        Bytes b = built(request(std::to_string(id), {make_field("DIR", 0)}));
        std::string digits(b.end() - 5, b.end() - 1);
        for (char c : digits)
            EXPECT_TRUE(std::isdigit(c) || (c >= 'A' && c <= 'F')) << digits;
        EXPECT_EQ(std::stoul(digits, nullptr, 16),
                  crc16_arc(std::span<const uint8_t>(b).subspan(1, b.size() - 6)));
    }
}

TEST(BuildFrame, RequestLimitIs4096BytesFromStxToEtx) {
    // With id 1 the header is empty, leaving 7 framing bytes (STX, FS, four digits, ETX), so 4096
    // - 7 bytes of data make exactly 4096 bytes; one more gives too_long.
    Frame f = request("1", {make_field(std::string(4096 - 7, 'A'), 0)});
    Bytes out;
    EXPECT_EQ(build_frame(f, out), BuildResult::ok);
    EXPECT_EQ(out.size(), 4096u);
    f.data.text += 'A';
    EXPECT_EQ(build_frame(f, out), BuildResult::too_long);
}

TEST(BuildFrame, RefusesBytesThatWouldEndOrRestartTheFrame) {
    // STX, ETX and FS are refused in a data field and in a header field alike.
    for (char c : {'\x02', '\x03', '\x1C'}) {
        Bytes out;
        EXPECT_EQ(
            build_frame(request("1", {make_field("DIR", 0), make_field(std::string(1, c), 'N')}),
                        out),
            BuildResult::framing_byte);
        Frame f = request("1", {make_field("DIR", 0)});
        f.header[kSender] = make_field(std::string("P") + c, 0);
        EXPECT_EQ(build_frame(f, out), BuildResult::framing_byte);
    }
    Frame f = request("1", {make_field("DIR", 0)});
    // GS separates header pieces, so it is refused inside a header field as well.
    f.header[kSender] = make_field("P\x1D", 0);
    Bytes out;
    EXPECT_EQ(build_frame(f, out), BuildResult::framing_byte);
}

TEST(JoinFields, TaggedFieldWithEmptyValueIsItsTagAlone) {
    // A tagged field with empty text still gives its tag, so "w" survives as a piece of its own.
    EXPECT_EQ(join_fields({make_field("XHR", 0), make_field("", 'w')}), "XHR\x1Dw");
}

TEST(JoinFields, FieldsNotMadeAndEmptyAreSkippedAndTrailingGsRemoved) {
    // A default Field with only a tag is skipped, while one with text is kept even though
    // make_field did not build it. Trailing GS are cut from the result, so "A\x1D\x1D" gives "A".
    Field absent;
    absent.tag = 'Q';
    Field text_only;  // not made with make_field, but it has text
    text_only.tag = 'N';
    text_only.text = "5";
    EXPECT_EQ(join_fields({make_field("DFR", 0), absent, text_only, absent}), "DFR\x1DN5");
    EXPECT_EQ(join_fields({make_field("A\x1D\x1D", 0)}), "A");
    EXPECT_EQ(join_fields({}), "");
}

TEST(MakeField, NumericWhenTheTextIsANumber) {
    // Spaces around digits still make a number; empty text is present but not numeric, and "4x" is
    // not numeric.
    Field f = make_field(" 42 ", 'T');
    EXPECT_TRUE(f.present);
    EXPECT_TRUE(f.is_number);
    EXPECT_EQ(f.number, 42u);
    EXPECT_EQ(f.tag, 'T');
    EXPECT_FALSE(make_field("4x", 0).is_number);
    EXPECT_TRUE(make_field("", 0).present);
    EXPECT_FALSE(make_field("", 0).is_number);
}

struct NumberCase {
    const char* text;
    NumberRead read;
    uint32_t value;
};

class ReadNumber : public ::testing::TestWithParam<NumberCase> {};

TEST_P(ReadNumber, Table) {
    // value starts at 77 so that a read which writes nothing would show; it is checked only for
    // the number result.
    uint32_t value = 77;
    EXPECT_EQ(read_number(GetParam().text, value), GetParam().read) << GetParam().text;
    if (GetParam().read == NumberRead::number) {
        EXPECT_EQ(value, GetParam().value);
    }
}

// Surrounding spaces and leading zeros are allowed, and 4294967295 is the largest value;
// 4294967296, inner spaces, signs, letters and a tab are bad, and text of spaces alone reads as
// empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadNumber,
    ::testing::Values(NumberCase{"", NumberRead::empty, 0}, NumberCase{"   ", NumberRead::empty, 0},
                      NumberCase{"0", NumberRead::number, 0},
                      NumberCase{"  12  ", NumberRead::number, 12},
                      NumberCase{"007", NumberRead::number, 7},
                      NumberCase{"4294967295", NumberRead::number, 4294967295u},
                      NumberCase{"4294967296", NumberRead::bad, 0},
                      NumberCase{"99999999999999999999999", NumberRead::bad, 0},
                      NumberCase{"1 2", NumberRead::bad, 0}, NumberCase{"+1", NumberRead::bad, 0},
                      NumberCase{"-1", NumberRead::bad, 0}, NumberCase{"12a", NumberRead::bad, 0},
                      NumberCase{"\t1", NumberRead::bad, 0}));

// The smallest answer is 7 bytes. An empty header reads as command id 1, and a passing check marks
// the detail as changed to empty, so success clears an old detail.
TEST(CheckFrame, SmallestAnswerPasses) {
    Bytes smallest = bytes_of(
        "\x02\x1C"
        "C901\x03");
    FrameCheck r = check_frame(smallest);
    EXPECT_EQ(r.error, 0);
    EXPECT_TRUE(r.detail_changed);
    EXPECT_EQ(r.detail, "");
    EXPECT_EQ(r.frame.header[kCommandId].number, 1u);
    EXPECT_EQ(r.frame.data.text, "");
    EXPECT_EQ(r.frame.check_value, 0xC901);
}

TEST(CheckFrame, LowerCaseCheckDigitsAreAccepted) {
    Bytes lower = test::frame_with_lower_digits(
        "\x1C"
        "0\x1D"
        "A5");
    // Making sure the helper really changed the digits, or the test would pass on upper case
    // alone.
    ASSERT_NE(lower, frame_of("\x1C"
                              "0\x1D"
                              "A5"));
    EXPECT_EQ(check_frame(lower).error, 0);
}

TEST(CheckFrame, HeaderOfIdAndStatusLeavesTheRestEmpty) {
    // The header has only two pieces; the missing frame numbers keep empty text but read as 1, and
    // the data section stops before the check digits.
    FrameCheck r =
        check_frame(bytes_of("\x02"
                             "7\x1D"
                             "SA\x1C"
                             "0\x1D"
                             "A5\x1D"
                             "B1232DC\x03"));
    ASSERT_EQ(r.error, 0);
    const auto& h = r.frame.header;
    EXPECT_EQ(h[kCommandId].number, 7u);
    EXPECT_EQ(h[kReceiverStatus].text, "SA");
    EXPECT_EQ(h[kFrameNo].text, "");
    EXPECT_EQ(h[kFrameNo].number, 1u);
    EXPECT_EQ(h[kMaxFrameNo].number, 1u);
    EXPECT_EQ(h[kDataTransformation].text, "");
    EXPECT_EQ(h[kDirection].text, "");
    EXPECT_EQ(h[kSender].text, "");
    EXPECT_EQ(r.frame.data.text,
              "0\x1D"
              "A5\x1D"
              "B12");
    EXPECT_EQ(std::string(r.frame.check_digits.begin(), r.frame.check_digits.end()), "32DC");
}

TEST(CheckFrame, HeaderPiecesBeyondTheSeventhAreIgnored) {
    // The header has nine pieces; the first seven fill the fields in order and the two extra are
    // dropped without error.
    FrameCheck r =
        check_frame(answer("3\x1D\x1D"
                           "2\x1D"
                           "5\x1D"
                           "NDT\x1D"
                           "a\x1D"
                           "DEV\x1D"
                           "junk\x1Dmore",
                           ""));
    ASSERT_EQ(r.error, 0) << r.detail;
    EXPECT_EQ(r.frame.header[kFrameNo].number, 2u);
    EXPECT_EQ(r.frame.header[kMaxFrameNo].number, 5u);
    EXPECT_EQ(r.frame.header[kSender].text, "DEV");
}

TEST(CheckFrame, DataSectionEndsAtASecondFs) {
    // Data stops at the second FS; the "B2" after it is not part of the data section, though the
    // CRC covers it.
    FrameCheck r = check_frame(answer("",
                                      "0\x1D"
                                      "A1\x1C"
                                      "B2"));
    ASSERT_EQ(r.error, 0);
    EXPECT_EQ(r.frame.data.text,
              "0\x1D"
              "A1");
}

// Frames refused before the header is looked at: error 23, detail text untouched.
TEST(CheckFrame, EnvelopeFailuresLeaveTheDetail) {
    Bytes good = answer("", "0");
    Bytes bad_crc = good;
    // The byte before ETX is the last check digit; the third of the four digits is overwritten
    // with 'G', which is not hex.
    bad_crc[bad_crc.size() - 2] ^= 1;
    Bytes bad_digit = good;
    bad_digit[bad_digit.size() - 3] = 'G';
    const std::vector<Bytes> cases = {
        bytes_of("\x02\x1C"
                 "90\x03"),  // 5 bytes: too short
        bytes_of("\x02\x1C"
                 "C90\x03"),  // FS where a check digit must be
        bytes_of("\x02"
                 "0000\x03"),  // 6 bytes: digits right, no FS
        frame_of("7\x1D"
                 "SA"),  // no FS at all
        bad_crc,
        bad_digit,
        Bytes{},
    };
    // Every case, including empty input, fails with 23 and leaves detail_changed false, so a
    // caller keeps its earlier detail.
    for (const Bytes& b : cases) {
        FrameCheck r = check_frame(b);
        EXPECT_EQ(r.error, 23) << test::text_of(b);
        EXPECT_FALSE(r.detail_changed) << test::text_of(b);
    }
}

TEST(CheckFrame, AnswerLimitIs1024BytesEvenWithARightCrc) {
    // STX, FS, data, 4 digits, ETX: 7 bytes around the data.
    Bytes largest = answer("", "0\x1D" + std::string(1024 - 7 - 2, 'x'));
    ASSERT_EQ(largest.size(), 1024u);
    EXPECT_EQ(check_frame(largest).error, 0);
    Bytes too_long = answer("", "0\x1D" + std::string(1025 - 7 - 2, 'x'));
    ASSERT_EQ(too_long.size(), 1025u);
    // The CRC is right, so only the length refuses the frame, and as an envelope failure the
    // detail is left untouched.
    FrameCheck r = check_frame(too_long);
    EXPECT_EQ(r.error, 23);
    EXPECT_FALSE(r.detail_changed);
}

TEST(IsAnswerTo, CommandIdAndLowerCaseOrEmptyDirection) {
    // A frame answers a request when its command id matches (an empty header reads as 1, and
    // spaces are allowed) and its direction is empty or lower case; 'Z' and 'A' fail.
    auto frame = [](std::string_view header) { return check_frame(answer(header, "0")).frame; };
    EXPECT_TRUE(is_answer_to(frame(""), 1));
    EXPECT_FALSE(is_answer_to(frame(""), 2));
    EXPECT_TRUE(is_answer_to(frame(" 12 "), 12));
    EXPECT_FALSE(is_answer_to(frame("11"), 12));
    EXPECT_TRUE(is_answer_to(frame("12\x1D\x1D\x1D\x1D\x1Dz"), 12));
    EXPECT_FALSE(is_answer_to(frame("12\x1D\x1D\x1D\x1D\x1DZ"), 12));
    EXPECT_FALSE(is_answer_to(frame("12\x1D\x1D\x1D\x1D\x1D"
                                    "A"),
                              12));
}

TEST(FindTag, DataSectionOfTwoTaggedFields) {
    std::string_view data =
        "0\x1D"
        "A5\x1D"
        "B12";
    // single_tag finds the GS piece whose first character is the tag and reads the rest as text
    // and number; a tag that is absent gives nothing.
    auto a = single_tag(data, kGs, 'A');
    ASSERT_TRUE(a);
    EXPECT_EQ(a->text, "5");
    EXPECT_EQ(a->number, 5u);
    auto b = single_tag(data, kGs, 'B');
    ASSERT_TRUE(b);
    EXPECT_EQ(b->number, 12u);
    EXPECT_FALSE(single_tag(data, kGs, 'C'));
}

TEST(FindTag, RepeatedTagIsMalformed) {
    std::string_view data =
        "0\x1D"
        "A5\x1D"
        "A6";
    // find_tag counts every piece with the tag and keeps the first value; single_tag refuses a
    // count of 2.
    EXPECT_EQ(find_tag(data, kGs, 'A').count, 2u);
    EXPECT_EQ(find_tag(data, kGs, 'A').value, "5");
    EXPECT_FALSE(single_tag(data, kGs, 'A'));
}

TEST(FindTag, SubfieldsAreReadInsideOneDataField) {
    std::string_view data =
        "0\x1D"
        "SA6\x1E"
        "B0000ABCD\x1D"
        "N7";
    EXPECT_EQ(find_tag(data, kGs, 'S').count, 1u);
    // A search by GS sees only the pieces S and N; B is found only by searching S's own text with
    // RS as the separator.
    EXPECT_FALSE(single_tag(data, kGs, 'B'));  // B is inside S, not a data field
    auto s = single_tag(data, kGs, 'S');
    ASSERT_TRUE(s);
    EXPECT_EQ(s->text,
              "A6\x1E"
              "B0000ABCD");
    auto a = single_tag(s->text, kRs, 'A');
    auto b = single_tag(s->text, kRs, 'B');
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->number, 6u);
    EXPECT_EQ(b->text, "0000ABCD");
}

TEST(FindTag, EmptyPiecesAndEmptyLevel) {
    // Empty text and empty pieces never match a tag; a piece made of the tag alone gives empty
    // text.
    EXPECT_EQ(find_tag("", kGs, 'A').count, 0u);
    EXPECT_EQ(find_tag("\x1D\x1D", kGs, 'A').count, 0u);
    auto tag_alone = single_tag("0\x1Dw", kGs, 'w');
    ASSERT_TRUE(tag_alone);
    EXPECT_EQ(tag_alone->text, "");
}

TEST(Piece, CountsFromZeroAndIsEmptyBeyondTheEnd) {
    // Pieces are counted from zero. Two adjacent separators make an empty piece, and an index past
    // the last piece gives empty text.
    EXPECT_EQ(piece("a\x1D"
                    "b\x1D\x1D"
                    "d",
                    kGs, 0),
              "a");
    EXPECT_EQ(piece("a\x1D"
                    "b\x1D\x1D"
                    "d",
                    kGs, 1),
              "b");
    EXPECT_EQ(piece("a\x1D"
                    "b\x1D\x1D"
                    "d",
                    kGs, 2),
              "");
    EXPECT_EQ(piece("a\x1D"
                    "b\x1D\x1D"
                    "d",
                    kGs, 3),
              "d");
    EXPECT_EQ(piece("a", kGs, 1), "");
}

}  // namespace
}  // namespace tx::stx
