// SPDX-License-Identifier: MIT
// The device's own text for a data-section error (236), asked with "XHR" and "YER".

#include "stx/error_query.h"

#include <gtest/gtest.h>

#include "link/channel.h"
#include "stx/peer_support.h"

namespace tx::stx {
namespace {

using namespace test;

// "błąd nr 12 sekcji dane protokołu MirloSTX" in CP1250, as the end routine hands it over.
const std::string kText =
    "b\xB3\xB9"
    "d nr 12 sekcji dane protoko\xB3u MirloSTX";

// The first request has id 1, so its header is empty; the second carries id 2. Each ends with its
// four check digits and ETX.
const Bytes kXhrRequest = bytes_of("\x02\x1CXHR\x1Dw96DC\x03");
const Bytes kYerRequest = bytes_of(
    "\x02"
    "2\x1CYER\x1DT129DE1\x03");

// One case: the device replies in order, how many requests the device must have got, and the text
// expected to be appended.
struct Case {
    const char* name;
    std::vector<Reply> replies;
    size_t requests;     // 1: only "XHR" was asked
    std::string suffix;  // what the text gains; empty: it stays as it was
};

// An XHR answer with result 0 whose field 'w' holds the subfields A (the code page name) and B1,
// separated by RS.
Reply xhr_page(const std::string& page) {
    return answer_with("0\x1DwA" + page +
                       "\x1E"
                       "B1");
}

// A YER answer with result 0 followed by the given fields, where T carries the error number and U
// the device text.
Reply yer(const std::string& fields) {
    return answer_with("0\x1D" + fields);
}

// In the expected suffixes, the U text is in lower case, in CP1250 and in parentheses. A "%s" in
// the device text takes the detail "R" and "%%" becomes "%"; cases with a second number in T, no
// T, an empty or repeated U, or a refused query leave the text as it was.
const std::vector<Case>& cases() {
    static const std::vector<Case> table = {
        {"Cp1250", {xhr_page("CP1250"), yer("T12\x1DUZ\xA3Y ZNAK")}, 2, " (z\xB3y znak)"},
        {"Cp852", {xhr_page("CP852"), yer("T12\x1DUZ\x9DY ZNAK")}, 2, " (z\xB3y znak)"},
        {"Mazovia", {xhr_page("MAZOVIA"), yer("T12\x1DUZ\x9CY ZNAK")}, 2, " (z\xB3y znak)"},
        {"UnknownPageIsCp852", {xhr_page("UTF8"), yer("T12\x1DUZ\x9DY")}, 2, " (z\xB3y)"},
        {"NoPageIsCp852", {answer_with("0"), yer("T12\x1DUZ\x9DY")}, 2, " (z\xB3y)"},
        {"XhrRefusedWith204IsIgnored", {answer_with("204"), yer("T 12 \x1DUNo")}, 2, " (no)"},
        {"DeviceTextTakesTheDetail",
         {answer_with("0"), yer("T12\x1DUPole %s 100%%")},
         2,
         " (pole R 100%)"},
        {"XhrFailsOtherwise", {answer_with("1\x1DXHR")}, 1, ""},
        {"XhrFrameRefused",
         {fixed(bytes_of("\x02\x1C"
                         "0000\x03"))},
         1,
         ""},
        {"OtherNumberInT", {answer_with("0"), yer("T13\x1DUtekst")}, 2, ""},
        {"NoT", {answer_with("0"), yer("UTekst")}, 2, ""},
        {"EmptyU", {answer_with("0"), yer("T12\x1DU")}, 2, ""},
        {"TwoU", {answer_with("0"), yer("T12\x1DUa\x1DUb")}, 2, ""},
        {"YerRefused", {answer_with("0"), answer_with("1\x1DYER")}, 2, ""},
    };
    return table;
}

class DescribeDataError : public ::testing::TestWithParam<size_t> {};

TEST_P(DescribeDataError, TextGainsTheDeviceTextAndTheErrorStays) {
    // Each case starts from a fresh Driver and transport with its own scripted peer.
    const Case& c = cases()[GetParam()];
    auto transport = tcp_transport();
    Driver d;
    transport->set_up(d, 2);
    ScriptedPeer peer(transport->device_end(), c.replies);
    link::open_channel(d);
    ASSERT_TRUE(d.link.channel_open);
    // The Driver holds a data-section error 236 with code 12 and detail "R", as an exchange would
    // leave it; describing the error must not change any of the three.
    d.error.number = 236;
    d.error.extended = 12;
    d.error.detail = "R";

    std::string text = kText;
    describe_data_error(d, text);
    EXPECT_EQ(text, kText + c.suffix);
    EXPECT_EQ(d.error.number, 236);
    EXPECT_EQ(d.error.extended, 12u);
    EXPECT_EQ(d.error.detail, "R");
    link::close_channel(d);
    std::vector<Bytes> expected = {kXhrRequest, kYerRequest};
    // Cutting the list to the case's count means a case that stops after XHR must not have sent
    // YER.
    expected.resize(c.requests);
    EXPECT_EQ(peer.finish(), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, DescribeDataError, ::testing::Range<size_t>(0, cases().size()),
                         [](const auto& info) { return std::string(cases()[info.param].name); });

// With a silent device and a 1 s timeout, the query's own receive failure must neither change the
// text nor replace the recorded error.
TEST(DescribeDataErrorWithoutDevice, NoAnswerLeavesTheText) {
    auto transport = tcp_transport();
    Driver d;
    transport->set_up(d, 1);
    ScriptedPeer peer(transport->device_end(), {silence()});
    link::open_channel(d);
    ASSERT_TRUE(d.link.channel_open);
    // This is aggregate order: number, extended value, detail, and a last member this test does
    // not check.
    d.error = {236, 7, "N", ""};
    std::string text =
        "b\xB3\xB9"
        "d nr 7";
    describe_data_error(d, text);
    EXPECT_EQ(text,
              "b\xB3\xB9"
              "d nr 7");
    EXPECT_EQ(d.error.number, 236);
    EXPECT_EQ(d.error.extended, 7u);
    EXPECT_EQ(d.error.detail, "N");
    link::close_channel(d);
}

}  // namespace
}  // namespace tx::stx
