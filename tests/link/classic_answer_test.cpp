// SPDX-License-Identifier: MIT
// The device's side of a classic exchange judged without a channel: how many bytes each part
// takes, where they land and which error they make.

#include "link/classic_answer.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace tx::link {
namespace {

using Bytes = std::vector<uint8_t>;

// Gathers what judge reads off one ClassicAnswer after both parts are fed: its error, the bytes
// each part took, its lead byte, and the reply buffer the parts wrote into.
struct Outcome {
    uint8_t error = 0;
    size_t confirmation_taken = 0;  // bytes the confirmation part took
    size_t reply_taken = 0;
    // Expected to hold a value exactly when the reply part took bytes, as the table test checks.
    std::optional<uint8_t> lead;
    ReplyBuffer reply{};
};

// Feeds what each part wants from its own bytes; a part that wants more than is left stops.
size_t feed(ClassicAnswer& answer, const Bytes& bytes, ReplyBuffer& reply) {
    size_t at = 0;
    // wanted() of 0 ends the part. Any request must be at most 254 bytes, and space() must hand
    // back a span of exactly that size inside the reply buffer.
    while (size_t n = answer.wanted()) {
        EXPECT_LE(n, 254u);
        // Unused bytes are not an error; the returned count shows where feeding stopped. For
        // example, ConfirmationBytesFromPositionTwo offers 4 confirmation bytes and 3 are taken.
        if (at + n > bytes.size()) break;
        auto space = answer.space(reply);
        EXPECT_EQ(space.size(), n);
        std::copy_n(bytes.begin() + static_cast<ptrdiff_t>(at), n, space.begin());
        // took() lets the answer judge the bytes just written and decide what it wants next.
        answer.took(reply);
        at += n;
    }
    return at;
}

// The confirmation is fed first. begin_reply then switches the answer to its reply part before the
// reply bytes are fed. type and protocol_kind go to the ClassicAnswer constructor unchanged.
Outcome judge(const ClassicRequest& request, const Bytes& confirmation, const Bytes& reply,
              uint32_t type = 0, uint8_t protocol_kind = 0) {
    Outcome o;
    ClassicAnswer answer(request, type, protocol_kind);
    o.confirmation_taken = feed(answer, confirmation, o.reply);
    answer.begin_reply();
    o.reply_taken = feed(answer, reply, o.reply);
    o.error = answer.error();
    o.lead = answer.lead();
    return o;
}

Bytes zeros(size_t n) {
    return Bytes(n, 0);
}

// One table row holds the request, the bytes offered to each part, the expected error and counts
// taken, and reply positions with the values they must hold afterwards. type and protocol_kind
// default to 0.
struct AnswerCase {
    const char* name;
    ClassicRequest request;
    Bytes confirmation, reply;
    uint8_t error;
    size_t confirmation_taken, reply_taken;
    std::vector<std::pair<unsigned, uint8_t>> positions;
    uint32_t type = 0;
    uint8_t protocol_kind = 0;
};

void PrintTo(const AnswerCase& c, std::ostream* os) {
    *os << c.name;
}

Bytes with_tail(Bytes head, size_t zeros_after) {
    head.insert(head.end(), zeros_after, 0);
    return head;
}

// Positions 2..n of a list: 0x01 everywhere and 0xFF at `marker`.
Bytes list(unsigned n, unsigned marker) {
    // list(110, 29) gives 109 bytes for positions 2 to 110, with the marker as the 28th byte.
    Bytes b;
    for (unsigned k = 2; k <= n; ++k)
        b.push_back(k == marker ? kEndOfList : 0x01);
    return b;
}

Bytes cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Worked rows: in Status122StillTakesTwoBytes, reply length 1 with status 122 takes 3 bytes and
// gives 222, while under protocol kind 1 only the status is taken. A lead of 252 to command 229
// makes the reply 9 bytes long and is kept at position 256. In List71NotAtFourteenRunsTo66 the
// marker at 14 does not end the list, so all 200 bytes are read and 66 results. In Xor104Bad a
// single 1 among 214 zeros fails the XOR with 46.
const AnswerCase kCases[] = {
    {"NothingWantedWithoutConfirmationOrReply", {0x40}, {kAck}, {0}, 0, 0, 0, {}},
    {"ConfirmationBytesFromPositionTwo",
     {0x43, 3},
     {kAck, 0xAA, 0xBB, 0xCC},
     {},
     0,
     3,
     0,
     {{2, 0xAA}, {3, 0xBB}}},
    {"ConfirmationNakIs24", {0x44, 3}, {kNak, 1, 2}, {0}, 24, 1, 0, {}},
    {"ConfirmationOf93IsNotChecked", {93, 2}, {0x42, 0x55}, {}, 0, 2, 0, {{2, 0x55}}},
    {"ConfirmationListEndsAtItsMarker",
     {10, 110, 0, 0, 27},
     cat({kAck}, list(110, 29)),
     {},
     0,
     29,
     0,
     {{28, 0x01}, {29, kEndOfList}}},
    {"ReplyStatusThenPositions",
     {0x45, 0, 0, 3},
     {},
     {0, 0x31, 0x32},
     0,
     0,
     3,
     {{2, 0x31}, {3, 0x32}}},
    {"StatusEndsTheReply", {0x45, 0, 0, 3}, {}, {5, 0x31, 0x32}, 105, 0, 1, {}},
    {"Status122StillTakesTwoBytes",
     {0x46, 0, 0, 1},
     {},
     {122, 0xA1, 0xA2, 0xA3},
     222,
     0,
     3,
     {{2, 0xA1}, {3, 0xA2}}},
    {"Status122InPacketsOnlyWithThreeBytes", {0x46, 0, 0, 1}, {}, {122, 0xA1}, 222, 0, 1, {}, 0, 1},
    {"Status122InPacketsWithThreeBytes",
     {0x46, 0, 0, 3},
     {},
     {122, 0xA1, 0xA2},
     222,
     0,
     3,
     {{3, 0xA2}},
     0,
     1},
    {"LeadOf229SetsTheLength",
     {229, 0, 0, 2, 0, true},
     {},
     with_tail({252}, 8),
     0,
     0,
     9,
     {{256, 252}}},
    {"LeadOf229OutsideItsTableIs23", {229, 0, 0, 2, 0, true}, {}, {249, 0}, 23, 0, 1, {}},
    {"LeadOf114IsPutBackAndEndsTheReply",
     {114, 0, 0, 3, 0, true},
     {},
     {0x44, 9, 9},
     0,
     0,
     1,
     {{2, 0x44}, {256, 0x44}}},
    {"Lead158MustBeAck", {158, 0, 0, 1}, {}, {22}, 122, 0, 1, {}},
    {"Lead160OfAnOldTypeNak", {160, 0, 0, 2, 0, true}, {}, {kNak, 0}, 24, 0, 1, {}, 100},
    {"List71EndsAtFifteen",
     {71, 0, 0, 200, 13},
     {},
     cat({0}, list(200, 15)),
     0,
     0,
     15,
     {{15, 0xFF}}},
    {"List71NotAtFourteenRunsTo66",
     {71, 0, 0, 200, 13},
     {},
     cat({0}, list(200, 14)),
     66,
     0,
     200,
     {{200, 0x01}}},
    {"Xor104Good", {104, 0, 0, 215}, {}, cat({0}, zeros(214)), 0, 0, 215, {}},
    {"Xor104Bad", {104, 0, 0, 215}, {}, cat({0}, cat(zeros(213), {1})), 46, 0, 215, {}},
};

class ClassicAnswerTable : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(ClassicAnswerTable, TakesAsMuchAsItsPartsAndJudges) {
    const auto& c = GetParam();
    Outcome o = judge(c.request, c.confirmation, c.reply, c.type, c.protocol_kind);
    EXPECT_EQ(o.error, c.error);
    EXPECT_EQ(o.confirmation_taken, c.confirmation_taken);
    EXPECT_EQ(o.reply_taken, c.reply_taken);
    // Rows whose reply part took no bytes also check that no lead byte is reported.
    EXPECT_EQ(o.lead.has_value(), c.reply_taken > 0);
    for (auto [position, value] : c.positions)
        EXPECT_EQ(o.reply[position], value) << "position " << position;
}

// Each instance is named after its row so that a failure points at the rule it breaks.
INSTANTIATE_TEST_SUITE_P(Rules, ClassicAnswerTable, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A list is taken a byte at a time, so that nothing after its end is read; a fixed part at once.
TEST(ClassicAnswer, ListsAreReadByteByByte) {
    // Both answers have a reply length of 200 and are given their status byte. The fixed reply
    // then wants its remaining 199 bytes at once, while the listed one (command 71) wants only
    // one.
    ClassicAnswer fixed({0x45, 0, 0, 200}, 0, 0);
    fixed.begin_reply();
    ReplyBuffer reply{};
    fixed.space(reply)[0] = 0;
    fixed.took(reply);
    EXPECT_EQ(fixed.wanted(), 199u);
    ClassicAnswer listed({71, 0, 0, 200, 13}, 0, 0);
    listed.begin_reply();
    listed.space(reply)[0] = 0;
    listed.took(reply);
    EXPECT_EQ(listed.wanted(), 1u);
}

// The reply length is one more than the announced byte, and there is none for 255, whose 256 bytes
// would not fit a reply length.
TEST(ClassicAnswer, ExtendedStatusLengthMustFitAReplyLength) {
    const std::pair<uint8_t, std::optional<uint8_t>> cases[] = {
        {0, 1}, {3, 4}, {254, 255}, {255, std::nullopt}};
    for (auto [announced, length] : cases)
        EXPECT_EQ(extended_status_reply_length(announced), length) << int(announced);
}

}  // namespace
}  // namespace tx::link
