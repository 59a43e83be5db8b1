// SPDX-License-Identifier: MIT
#include "link/classic.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

#include "link/channel.h"
#include "link/serial_port.h"
#include "link_support.h"

namespace tx::link::test {
namespace {

Bytes cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes filled(size_t n, uint8_t value) {
    return Bytes(n, value);
}

// Reply bytes for positions 2..n with 0xFF at `marker` (0: none) and 0x01 elsewhere.
Bytes list_bytes(unsigned n, unsigned marker) {
    // For example, list_bytes(15, 15) gives 14 bytes ending in 0xFF. With a status byte 0 in
    // front, as the list rows use it, they cover positions 2 to 15.
    Bytes b;
    for (unsigned k = 2; k <= n; ++k)
        b.push_back(k == marker ? 0xFF : 0x01);
    return b;
}

// A script whose answers must come within the read limit while one read waits it out: room for
// a peer kept off the processor a while, paid once.
constexpr uint32_t kAnswersThenATimeOutMs = 2000;

// One classic_command call per row: code, confirmation, the request data, the reply length, the
// scripted steps, the expected error, and reply positions to check. type_code defaults to 0.
struct ExchangeCase {
    const char* name;
    uint8_t code;
    uint8_t confirmation;
    Bytes data;
    uint8_t reply;
    std::vector<Step> steps;
    uint8_t error;
    std::vector<std::pair<unsigned, uint8_t>> positions;
    uint32_t type_code = 0;
};

void PrintTo(const ExchangeCase& c, std::ostream* os) {
    *os << c.name;
}

class ClassicExchangeTable : public ::testing::TestWithParam<ExchangeCase> {};

// The rig uses channel kind 0. Only rows that expect 21 (no answer in time) get the longer read
// limit; the rest use the rig's usual answer limit.
TEST_P(ClassicExchangeTable, BytesErrorAndReply) {
    const auto& c = GetParam();
    SerialRig rig(0, c.error == 21 ? kAnswersThenATimeOutMs : SerialRig::kAnswerMs);
    ASSERT_TRUE(rig.d.link.channel_open);
    rig.d.device.type_code = c.type_code;
    // The data start at position 1 of the request, and their count is the data length
    // classic_command is given.
    std::copy(c.data.begin(), c.data.end(), rig.d.link.request.begin() + 1);
    Bytes sent = rig.play(c.steps, [&] {
        classic_command(rig.d, c.code, c.confirmation, static_cast<uint8_t>(c.data.size()),
                        c.reply);
    });
    // Comparing against the scripted requests pins every byte the Driver sent, not just the
    // outcome.
    EXPECT_EQ(sent, expected_of(c.steps));
    EXPECT_EQ(rig.d.error.number, c.error);
    for (auto [position, value] : c.positions)
        EXPECT_EQ(rig.d.link.reply[position], value) << "position " << position;
}

const uint8_t kEsc = 0x1B, kAck = 0x06, kNak = 0x15;

// Worked rows: with confirmation 1, the data go out in a second write after the ACK; without it,
// ESC, code and data form one block. To command 2, reply length 3 makes the first byte 0x31 land
// at position 256 and the rest at 2 and 3. With length 1, the byte 5 counts as a status and gives
// 105. Command 161 with selector 7 sends nothing and gives 208.
std::vector<ExchangeCase> exchange_cases() {
    std::vector<ExchangeCase> cases = {
        {"NoDataNoReplySendsEscAndCode", 0x40, 0, {}, 0, {{{kEsc, 0x40}, {}}}, 0, {}},
        {"DataWithoutConfirmationIsOneBlock",
         0x41,
         0,
         {1, 2, 3},
         1,
         {{{kEsc, 0x41, 1, 2, 3}, {0}}},
         0,
         {}},
        {"DataWithConfirmationFollowsTheAck",
         0x42,
         1,
         {9, 8},
         1,
         {{{kEsc, 0x42}, {kAck}}, {{9, 8}, {0}}},
         0,
         {}},
        {"ConfirmationBytesFromPositionTwo",
         0x43,
         3,
         {},
         0,
         {{{kEsc, 0x43}, {kAck, 0xAA, 0xBB}}},
         0,
         {{2, 0xAA}, {3, 0xBB}}},
        {"UncheckedConfirmationOf93", 93, 2, {}, 0, {{{kEsc, 93}, {0x42, 0x55}}}, 0, {{2, 0x55}}},
        {"Lead2WithLongReplyIsData",
         2,
         0,
         {},
         3,
         {{{kEsc, 2}, {0x31, 0x32, 0x33}}},
         0,
         {{256, 0x31}, {2, 0x32}, {3, 0x33}}},
        {"Lead2WithShortReplyIsStatus", 2, 0, {}, 1, {{{kEsc, 2}, {5}}}, 105, {}},
        {"Lead17AlwaysData", 17, 0, {}, 1, {{{kEsc, 17}, {0x77}}}, 0, {{256, 0x77}}},
        {"Lead77CountsAsStatusZero", 77, 0, {}, 1, {{{kEsc, 77}, {0x88}}}, 0, {{256, 0x88}}},
        {"Lead229SetsReplyLength",
         229,
         0,
         {},
         2,
         {{{kEsc, 229}, cat({251}, cat(filled(16, 0x20), {0x5A}))}},
         0,
         {{256, 251}, {17, 0x20}, {18, 0x5A}}},
        {"Lead229Unknown", 229, 0, {}, 2, {{{kEsc, 229}, {0x10}}}, 23, {}},
        {"Lead160OldTypeNak", 160, 0, {}, 2, {{{kEsc, 160}, {kNak}}}, 24, {}, 100},
        {"Lead160OldTypeOther", 160, 0, {}, 2, {{{kEsc, 160}, {0x41}}}, 23, {}, 100},
        {"Lead160OldTypeAck",
         160,
         0,
         {},
         2,
         {{{kEsc, 160}, {kAck, 0x61}}},
         0,
         {{256, kAck}, {2, 0x61}},
         100},
        {"Lead160NewTypeIsStatus", 160, 0, {}, 1, {{{kEsc, 160}, {5}}}, 105, {}, 116},
        {"Lead158Refused1", 158, 0, {}, 1, {{{kEsc, 158}, {1}}}, 101, {}},
        {"Lead158Nak", 158, 0, {}, 1, {{{kEsc, 158}, {kNak}}}, 24, {}},
        {"Lead158Status22", 158, 0, {}, 1, {{{kEsc, 158}, {22}}}, 122, {}},
        {"Lead158Other", 158, 0, {}, 1, {{{kEsc, 158}, {0x30}}}, 23, {}},
        {"Lead158Ack", 158, 0, {}, 1, {{{kEsc, 158}, {kAck}}}, 0, {{256, kAck}}},
        {"Lead114PutBackAtPositionTwo",
         114,
         0,
         {},
         3,
         {{{kEsc, 114}, {0x44}}},
         0,
         {{2, 0x44}, {256, 0x44}}},
        {"Status19Gives46", 0x45, 0, {}, 1, {{{kEsc, 0x45}, {19}}}, 46, {}},
        {"Status140Gives240", 0x45, 0, {}, 1, {{{kEsc, 0x45}, {140}}}, 240, {}},
        {"Status110Gives23", 0x45, 0, {}, 1, {{{kEsc, 0x45}, {110}}}, 23, {}},
        {"Status122ContinuesWith222",
         0x46,
         0,
         {},
         1,
         {{{kEsc, 0x46}, {122, 0xA1, 0xA2}}},
         222,
         {{2, 0xA1}, {3, 0xA2}}},
        {"List71EndsAtFifteen",
         71,
         0,
         {},
         200,
         {{{kEsc, 71}, cat({0}, list_bytes(15, 15))}},
         0,
         {{14, 0x01}, {15, 0xFF}}},
        {"List71DoesNotEndAtFourteen",
         71,
         0,
         {},
         200,
         {{{kEsc, 71}, cat({0}, list_bytes(200, 14))}},
         66,
         {{14, 0xFF}, {200, 0x01}}},
        {"List161Selector0EndsAtNineteen",
         161,
         0,
         {0},
         40,
         {{{kEsc, 161, 0}, cat({0}, list_bytes(19, 19))}},
         0,
         {{19, 0xFF}}},
        {"List161UnknownSelectorSendsNothing", 161, 0, {7}, 40, {}, 208, {}},
        {"Xor104Good", 104, 0, {}, 215, {{{kEsc, 104}, cat({0}, filled(214, 0x00))}}, 0, {}},
        {"Xor104Bad",
         104,
         0,
         {},
         215,
         {{{kEsc, 104}, cat({0}, cat(filled(213, 0x00), {0x01}))}},
         46,
         {}},
        {"NoAnswerIs21", 0x47, 0, {}, 1, {{{kEsc, 0x47}, {}}}, 21, {}},
        {"TooFewReplyBytesIs21", 0x47, 0, {}, 4, {{{kEsc, 0x47}, {0, 1}}}, 21, {{2, 1}}},
    };
    // Each confirmation byte other than ACK is tried on command 0x44, paired with the error it
    // must give. NAK and 108 both give 24, and an unlisted byte such as 0x99 gives 23.
    const std::pair<uint8_t, uint8_t> confirmation_errors[] = {
        {1, 101}, {kNak, 24}, {108, 24}, {22, 122}, {101, 201}, {200, 26}, {0x99, 23}};
    // Each case holds only a const char* to its name, so the strings must outlive this function.
    // Reserving room for 16 stops reallocation from moving the seven short strings while pointers
    // to them are held.
    static std::vector<std::string> names;
    names.reserve(16);
    for (auto [byte, error] : confirmation_errors) {
        names.push_back("ConfirmationByte" + std::to_string(byte));
        cases.push_back(
            {names.back().c_str(), 0x44, 1, {}, 1, {{{kEsc, 0x44}, {byte}}}, error, {}});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Rules, ClassicExchangeTable, ::testing::ValuesIn(exchange_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- tries ----

struct TriesCase {
    // These values are written into the link before the call. tries is how many times the command
    // must go out unanswered.
    bool retry;
    bool first_exchange;
    int tries;
};

class ClassicTries : public ::testing::TestWithParam<TriesCase> {};

TEST_P(ClassicTries, TimeoutIsTriedAsOften) {
    const auto& c = GetParam();
    // A 250 ms read limit keeps up to four timed-out tries short.
    SerialRig rig(0, 250);
    rig.d.link.retry = c.retry;
    rig.d.link.first_exchange = c.first_exchange;
    std::vector<Step> steps(c.tries, Step{{kEsc, 0x50}, {}});
    Bytes sent = rig.play(steps, [&] { classic_command(rig.d, 0x50, 0, 0, 1); });
    EXPECT_EQ(sent, expected_of(steps));
    EXPECT_EQ(rig.d.error.number, 21);
    EXPECT_EQ(rig.d.count.exchanges, static_cast<uint32_t>(c.tries));
    EXPECT_FALSE(rig.d.link.first_exchange);
}

// Neither flag, or first_exchange alone, gives one send; both flags give two; retry alone gives
// four. Every case ends with 21, counts one exchange per send, and leaves first_exchange cleared.
INSTANTIATE_TEST_SUITE_P(Flags, ClassicTries,
                         ::testing::Values(TriesCase{false, false, 1}, TriesCase{false, true, 1},
                                           TriesCase{true, true, 2}, TriesCase{true, false, 4}));

// Status 19, which gives 46 without retrying (Status19Gives46), makes the command go out again
// when retry is set. The second answer's status 0 leaves no error.
TEST(ClassicCommand, Status19IsRetried) {
    SerialRig rig;
    rig.d.link.retry = true;
    rig.d.link.first_exchange = true;
    std::vector<Step> steps = {{{kEsc, 0x45}, {19}}, {{kEsc, 0x45}, {0}}};
    Bytes sent = rig.play(steps, [&] { classic_command(rig.d, 0x45, 0, 0, 1); });
    EXPECT_EQ(sent, expected_of(steps));
    EXPECT_EQ(rig.d.error.number, 0);
}

// With retry set, a NAK to the confirmation still ends the command after one send, with 24.
TEST(ClassicCommand, NakIsNotRetried) {
    SerialRig rig;
    rig.d.link.retry = true;
    std::vector<Step> steps = {{{kEsc, 0x44}, {kNak}}};
    Bytes sent = rig.play(steps, [&] { classic_command(rig.d, 0x44, 1, 0, 1); });
    EXPECT_EQ(sent, expected_of(steps));
    EXPECT_EQ(rig.d.error.number, 24);
}

// A file block at the line's pace: the Driver wakes for the confirmation and for the status
// byte, and sleeps through the 214 bytes that follow the status.
TEST(ClassicCommand, FileBlockAtLineSpeedWakesForTheConfirmationAndTheStatus) {
    SerialRig rig;
    // Bytes reach the Driver at the pace of a 9600 baud line rather than all at once.
    rig.line->set_pacing(9600);
    Bytes block(214);
    // The values only need to vary; the last byte is then set so that the XOR over all 214 bytes
    // is 0, which command 104 checks.
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<uint8_t>(i * 7);
    block[213] = 0;
    for (size_t i = 0; i < 213; ++i)
        block[213] ^= block[i];  // the XOR of the block is 0
    // The one data byte, 4, goes out as its own write after the ACK.
    rig.d.link.request[1] = 4;
    // The reply length of 215 is the status 0 plus the 214-byte block, which lands at positions 2
    // to 215.
    std::vector<Step> steps = {{{kEsc, 104}, {kAck}}, {{4}, cat({0}, block)}};
    Bytes sent = rig.play(steps, [&] { classic_command(rig.d, 104, 1, 1, 215); });
    EXPECT_EQ(sent, expected_of(steps));
    ASSERT_EQ(rig.d.error.number, 0);
    EXPECT_TRUE(std::equal(block.begin(), block.end(), rig.d.link.reply.begin() + 2));
    // Fewer when the peer is quicker than the reader on a loaded machine, never more.
    EXPECT_LE(rig.line->pc_waits(), 2u);
}

// A parity error injected on a line that gives no answer ends the command with 50.
TEST(ClassicCommand, LineErrorRecordsItsNumber) {
    SerialRig rig;
    rig.line->inject_line_error(LineError::parity);
    std::vector<Step> steps = {{{kEsc, 0x47}, {}}};
    Bytes sent = rig.play(steps, [&] { classic_command(rig.d, 0x47, 0, 0, 1); });
    EXPECT_EQ(sent, expected_of(steps));
    EXPECT_EQ(rig.d.error.number, 50);
}

// On a rig of channel kind 1, a missing answer gives 33, where kind 0 gives 21 (NoAnswerIs21).
TEST(ClassicCommand, ModemChannelReceiveFailureIs33) {
    SerialRig rig(1, 250);
    std::vector<Step> steps = {{{kEsc, 0x47}, {}}};
    rig.play(steps, [&] { classic_command(rig.d, 0x47, 0, 0, 1); });
    EXPECT_EQ(rig.d.error.number, 33);
}

// A line whose output flow control holds (a device switched off with CTS low) ends the
// command with the send time-out instead of hanging it.
TEST(ClassicCommand, HeldOutputEndsWith20) {
    SerialRig rig;
    // Short port time-outs of 200 and 300 ms bound how long the held write can wait.
    port::set_timeouts_ms(rig.d, 200, 300);
    rig.line->hold_output(true);
    // Even with retry set, the result is a single 20.
    rig.d.link.retry = true;
    classic_command(rig.d, 0x47, 0, 0, 1);
    EXPECT_EQ(rig.d.error.number, 20);
}

// A recorded error stops classic_command before anything is sent, and the number stays as it was.
TEST(ClassicCommand, DoesNothingWhileAnErrorIsRecorded) {
    SerialRig rig;
    rig.d.error.number = 7;
    Bytes sent = rig.play({}, [&] { classic_command(rig.d, 0x40, 0, 0, 0); });
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(rig.d.error.number, 7);
}

// ---- extended status ----

TEST(ClassicCommand, Status134ReadsTheExtendedStatus) {
    // Status 134 starts two command-29 exchanges. The first, with data 1, answers a length byte,
    // here 4. The second, with data 2, answers that length plus one, here 5 bytes. The error
    // becomes 234, and extended is assembled as 0x1234 from the 0x12 and 0x34 those answers carry.
    SerialRig rig;
    std::vector<Step> steps = {
        {{kEsc, 0x48}, {134}},
        {{kEsc, 29}, {kAck}},
        {{1}, {0, 0x12, 0x04}},
        {{kEsc, 29}, {kAck}},
        {{2}, {0, 0x34, 0x00, 0x00, 0x00}},
    };
    Bytes sent = rig.play(steps, [&] { classic_command(rig.d, 0x48, 0, 0, 1); });
    EXPECT_EQ(sent, expected_of(steps));
    EXPECT_EQ(rig.d.error.number, 234);
    EXPECT_EQ(rig.d.error.extended, 0x1234u);
}

// When the second read gets no answer, the result is that read's 21 rather than 234, and no
// extended value is stored.
TEST(ClassicCommand, FailedExtendedStatusReadLeavesItsError) {
    SerialRig rig(0, kAnswersThenATimeOutMs);
    std::vector<Step> steps = {
        {{kEsc, 0x48}, {134}},
        {{kEsc, 29}, {kAck}},
        {{1}, {0, 0x12, 0x04}},
        {{kEsc, 29}, {kAck}},
        {{2}, {}},
    };
    Bytes sent = rig.play(steps, [&] { classic_command(rig.d, 0x48, 0, 0, 1); });
    EXPECT_EQ(sent, expected_of(steps));
    EXPECT_EQ(rig.d.error.number, 21);
    EXPECT_EQ(rig.d.error.extended, 0u);
}

// A length byte of 255 announces 256 bytes, more than a reply length holds: the second read is
// not sent and the answer is refused.
TEST(ClassicCommand, ExtendedStatusLongerThanAReplyIsRefused) {
    // The first extended read announces length 255, so the script ends after it.
    SerialRig rig;
    std::vector<Step> steps = {
        {{kEsc, 0x48}, {134}},
        {{kEsc, 29}, {kAck}},
        {{1}, {0, 0x12, 0xFF}},
    };
    Bytes sent = rig.play(steps, [&] { classic_command(rig.d, 0x48, 0, 0, 1); });
    EXPECT_EQ(sent, expected_of(steps));
    EXPECT_EQ(rig.d.error.number, 23);
    EXPECT_EQ(rig.d.error.extended, 0u);
    EXPECT_EQ(rig.d.error.detail, "extended status of 256 bytes is longer than a reply");
}

// A 134 answer inside the extended read starts no further read: the error stays 234 and extended
// stays 0.
TEST(ClassicCommand, Status134DuringTheExtendedReadDoesNotNest) {
    SerialRig rig;
    std::vector<Step> steps = {{{kEsc, 0x48}, {134}}, {{kEsc, 29}, {kAck}}, {{1}, {134}}};
    Bytes sent = rig.play(steps, [&] { classic_command(rig.d, 0x48, 0, 0, 1); });
    EXPECT_EQ(sent, expected_of(steps));
    EXPECT_EQ(rig.d.error.number, 234);
    EXPECT_EQ(rig.d.error.extended, 0u);
}

// ---- re-synchronisation ----

Bytes resync_bytes() {
    // The 26 challenge bytes the scripted device sends after ACK to command 10, running from 0x30
    // in steps of 7 up to 0xDF.
    Bytes b;
    for (uint8_t i = 0; i < 26; ++i)
        b.push_back(static_cast<uint8_t>(0x30 + i * 7));
    return b;
}

// The answer computed here on its own: XOR of the odd and even halves, then CRC-16/ARC.
Bytes expected_resync_answer(const Bytes& b) {
    uint8_t first = 0, second = 0;
    // first covers the bytes at even indices and second those at odd ones.
    for (size_t i = 0; i < b.size(); i += 2)
        first ^= b[i];
    for (size_t i = 1; i < b.size(); i += 2)
        second ^= b[i];
    // The CRC starts at 0 and shifts right with the reflected polynomial 0xA001. The result goes
    // out low byte first.
    uint16_t crc = 0;
    for (uint8_t byte : b) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    return {first, second, static_cast<uint8_t>(crc), static_cast<uint8_t>(crc >> 8)};
}

// Type 151 answers NAK to the confirmation. The Driver then fetches the challenge with command 10,
// sends command 11, and after ACK writes the computed answer. On the reply 0 it sends the original
// command again, followed by data 5 after the ACK, and leaves no error with resync_enabled set.
TEST(ClassicCommand, NakFromType151Resynchronises) {
    SerialRig rig;
    rig.d.device.type_code = 151;
    rig.d.link.request[1] = 5;
    Bytes secret = resync_bytes();
    std::vector<Step> steps = {
        {{kEsc, 0x49}, {kNak}}, {{kEsc, 10}, cat({kAck}, secret)},
        {{kEsc, 11}, {kAck}},   {expected_resync_answer(secret), {0}},
        {{kEsc, 0x49}, {kAck}}, {{5}, {0}},
    };
    Bytes sent = rig.play(steps, [&] { classic_command(rig.d, 0x49, 1, 1, 1); });
    EXPECT_EQ(sent, expected_of(steps));
    EXPECT_EQ(rig.d.error.number, 0);
    EXPECT_TRUE(rig.d.link.resync_enabled);
}

// Type 156 also resynchronises when the NAK is the lead byte of a command without confirmation.
// The command then goes out again as ESC 0x4A.
TEST(ClassicCommand, NakLeadByteWithoutConfirmationResynchronisesToo) {
    SerialRig rig;
    rig.d.device.type_code = 156;
    Bytes secret = resync_bytes();
    std::vector<Step> steps = {
        {{kEsc, 0x4A}, {kNak}}, {{kEsc, 10}, cat({kAck}, secret)},
        {{kEsc, 11}, {kAck}},   {expected_resync_answer(secret), {0}},
        {{kEsc, 0x4A}, {0}},
    };
    Bytes sent = rig.play(steps, [&] { classic_command(rig.d, 0x4A, 0, 0, 1); });
    EXPECT_EQ(sent, expected_of(steps));
    EXPECT_EQ(rig.d.error.number, 0);
}

// Type 150 makes no resync: one send, then 24.
TEST(ClassicCommand, NakFromType150Is24AtOnce) {
    SerialRig rig;
    rig.d.device.type_code = 150;
    std::vector<Step> steps = {{{kEsc, 0x49}, {kNak}}};
    Bytes sent = rig.play(steps, [&] { classic_command(rig.d, 0x49, 1, 1, 1); });
    EXPECT_EQ(sent, expected_of(steps));
    EXPECT_EQ(rig.d.error.number, 24);
}

// After the refused answer the rest is drained and command 10 is sent again. The second challenge
// then completes the resync, and the original command succeeds.
TEST(ClassicCommand, RefusedResyncDrainsAndTriesCommand10Again) {
    SerialRig rig(0, kAnswersThenATimeOutMs);
    rig.d.device.type_code = 152;
    Bytes secret = resync_bytes();
    std::vector<Step> steps = {
        {{kEsc, 0x49}, {kNak}},
        {{kEsc, 10}, {0x99, 0x01, 0x02}},  // garbage: 23, then the rest is drained
        {{kEsc, 10}, cat({kAck}, secret)},
        {{kEsc, 11}, {kAck}},
        {expected_resync_answer(secret), {0}},
        {{kEsc, 0x49}, {kAck}},
        {{0}, {0}},
    };
    Bytes sent = rig.play(steps, [&] { classic_command(rig.d, 0x49, 1, 1, 1); });
    EXPECT_EQ(sent, expected_of(steps));
    EXPECT_EQ(rig.d.error.number, 0);
}

// NAK answers to both command-10 tries end the resync with 24, and resync_enabled stays set.
TEST(ClassicCommand, NakInsideTheResyncIsReportedAs24) {
    SerialRig rig(0, kAnswersThenATimeOutMs);
    rig.d.device.type_code = 153;
    std::vector<Step> steps = {
        {{kEsc, 0x49}, {kNak}},
        {{kEsc, 10}, {kNak}},
        {{kEsc, 10}, {kNak}},
    };
    Bytes sent = rig.play(steps, [&] { classic_command(rig.d, 0x49, 1, 1, 1); });
    EXPECT_EQ(sent, expected_of(steps));
    EXPECT_EQ(rig.d.error.number, 24);
    EXPECT_TRUE(rig.d.link.resync_enabled);
}

// ---- pure rules ----

TEST(ClassicRules, BlockRecordLengths) {
    struct Row {
        uint8_t code, confirmation, data, reply, selector;
        uint32_t type;
        std::optional<uint8_t> length;
    };
    // Command 10 has a record length of 27 only with confirmation 110, and commands 11 and 70 have
    // none. For 161 the selector decides: 2 gives 30, but 33 for type 117; 130 gives 33 for type
    // 151; the unknown selector 5 gives 0.
    const Row rows[] = {
        {10, 110, 0, 0, 0, 0, 27},
        {10, 27, 0, 0, 0, 0, std::nullopt},
        {11, 110, 0, 1, 0, 0, std::nullopt},
        {71, 0, 0, 200, 0, 0, 13},
        {72, 0, 0, 0, 0, 0, 13},
        {138, 0, 0, 0, 0, 0, 10},
        {161, 0, 1, 0, 128, 0, 17},
        {161, 0, 1, 0, 129, 0, 21},
        {161, 0, 1, 0, 2, 0, 30},
        {161, 0, 1, 0, 130, 151, 33},
        {161, 0, 1, 0, 2, 117, 33},
        {161, 0, 1, 0, 131, 0, 38},
        {161, 0, 1, 0, 4, 0, 43},
        {161, 0, 1, 0, 145, 0, 12},
        {161, 0, 1, 0, 5, 0, 0},
        {163, 0, 0, 0, 0, 0, 11},
        {174, 0, 0, 0, 0, 0, 16},
        {213, 0, 0, 0, 0, 0, 29},
        {231, 0, 0, 0, 0, 0, 4},
        {238, 0, 0, 0, 0, 0, 20},
        {234, 0, 0, 0, 0, 0, 8},
        {70, 0, 0, 0, 0, 0, std::nullopt},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(block_record_length(r.code, r.confirmation, r.data, r.reply, r.selector, r.type),
                  r.length)
            << "command " << int(r.code) << " selector " << int(r.selector);
    }
}

// Each listed status maps to itself plus 100, so 122 gives 222. Status 19 gives 46, and every
// other status from 1 to 255 gives 23; for example, 110 gives 23.
TEST(ClassicRules, StatusErrors) {
    for (unsigned s = 1; s < 256; ++s) {
        bool listed = (s >= 2 && s <= 5) || (s >= 7 && s <= 18) || s == 20 || s == 22 ||
                      (s >= 100 && s <= 109) || s == 111 || s == 112 || s == 115 || s == 117 ||
                      (s >= 120 && s <= 132) || s == 134 || s == 140;
        uint8_t expected = s == 19 ? 46 : listed ? static_cast<uint8_t>(s + 100) : 23;
        EXPECT_EQ(status_error(static_cast<uint8_t>(s)), expected) << "status " << s;
    }
}

// Command 190 takes a lead byte with a second argument of 2 but not 1, while 252 takes one with 1.
// Command 160 takes one for type 115 but not 116.
TEST(ClassicRules, LeadByteCommands) {
    EXPECT_TRUE(is_lead_byte_command(190, 2, 0));
    EXPECT_FALSE(is_lead_byte_command(190, 1, 0));
    EXPECT_TRUE(is_lead_byte_command(252, 1, 0));
    EXPECT_TRUE(is_lead_byte_command(160, 1, 115));
    EXPECT_FALSE(is_lead_byte_command(160, 1, 116));
    EXPECT_FALSE(is_lead_byte_command(3, 5, 0));
}

// The challenge sits from position 2 of the reply, and resync_answer must agree with the
// independent computation above.
TEST(ClassicRules, ResyncAnswer) {
    std::array<uint8_t, 511> reply{};
    Bytes secret = resync_bytes();
    std::copy(secret.begin(), secret.end(), reply.begin() + 2);
    auto answer = resync_answer(reply);
    EXPECT_EQ(Bytes(answer.begin(), answer.end()), expected_resync_answer(secret));
}

}  // namespace
}  // namespace tx::link::test
