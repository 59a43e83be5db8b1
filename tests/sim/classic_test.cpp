// SPDX-License-Identifier: MIT
// The classic family driven with raw bytes: one row per command, byte-exact.

#include "sim/classic.h"

#include <gtest/gtest.h>

#include "sim/sim_support.h"

namespace tx::sim::test {
namespace {

// The acknowledge and refusal bytes that start or form the device's replies.
constexpr uint8_t ACK = 0x06, NAK = 0x15;

// One exchange: the bytes sent to the device and the exact bytes expected back.
struct Step {
    Bytes in;
    Bytes out;
};

// A row names the test and the shipped profile, then lists its steps in order. One device keeps
// its state across all the steps of a row.
struct Row {
    const char* name;
    const char* profile;
    std::vector<Step> steps;
};

// A successful reply: ACK followed by the payload.
Bytes ack(const Bytes& payload) {
    return cat({{ACK}, payload});
}

// Builds a fixed-width text field padded with spaces. Because resize also truncates, longer text
// is cut to width.
Bytes padded(const std::string& text, size_t width) {
    Bytes b = bytes(text);
    b.resize(width, ' ');
    return b;
}

// Information block reply: status, length, 128 bytes, XOR of the length and block bytes.
Bytes block_reply(uint8_t length, const std::vector<std::pair<size_t, Bytes>>& items) {
    // Index 0 holds status 0, index 1 the length, indexes 2 to 129 the 128 block bytes, and index
    // 130 the check.
    Bytes out(131, 0);
    out[1] = length;
    for (const auto& [at, item] : items)
        std::copy(item.begin(), item.end(), out.begin() + 2 + at);
    // The check XORs indexes 1 through 129. For example, length 24 with a single byte 116 in the
    // block gives 24 ^ 116 = 108.
    for (size_t i = 1; i < 130; ++i)
        out[130] ^= out[i];
    return out;
}

// A listing reply of command 104: flags, size, packed date, path.
Bytes entry(uint8_t flags, uint32_t size, const Bytes& bcd_date, const std::string& path) {
    // The size goes out low byte first: 300 becomes 0x2C, 0x01, 0, 0.
    Bytes p{flags, static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8),
            static_cast<uint8_t>(size >> 16), static_cast<uint8_t>(size >> 24)};
    p = cat({p, bcd_date, bytes(path)});
    return reply_104(p);
}

// n must not exceed b.size().
Bytes first_bytes(const Bytes& b, size_t n) {
    return Bytes(b.begin(), b.begin() + n);
}

// Payload for sub-function 0: the 11-byte unique number, then a backup folder name zero-filled to
// its field width, then the end marker 1.
Bytes names_116() {
    Bytes p = cat({bytes("ABC12345678"), bytes("EJ_20240102_0001")});
    p.resize(11 + 30, 0);
    p.push_back(1);  // position 11 + 32
    return reply_104(p);
}

// A file block is one length byte followed by the data. The rows expect an empty block once the
// file is used up, and straight away for an empty file.
Bytes block_104(const Bytes& data) {
    return reply_104(cat({{static_cast<uint8_t>(data.size())}, data}));
}

// Data for command 207: sub-function 2 and the limit name in a 40-byte field padded with spaces.
Bytes limit_request(const std::string& name) {
    return cat({{2}, padded(name, 40)});
}

// Packed date bytes for the four entries of the test card, in listing order.
const Bytes kDateA = {0x20, 0x24, 0x01, 0x02, 0x10, 0x20, 0x30};
const Bytes kDateDoc = {0x20, 0x24, 0x02, 0x03, 0x04, 0x05, 0x06};
const Bytes kDateB = {0x20, 0x24, 0x12, 0x31, 0x23, 0x59, 0x59};
const Bytes kDateEmpty = {0x20, 0x24, 0x06, 0x15, 0x12, 0x00, 0x00};

// b holds the content read back as /DOC/B.BIN. Its 300 bytes come out as a 200-byte block, then
// the remaining 100, then an empty block.
std::vector<Row> rows() {
    // Command 104 sub-functions in these rows: 0 reads the names, 1 starts a listing and 2
    // continues it until reply_104({0}), open_104 opens a file, and 4 reads its next block.
    Bytes b = b_bin();
    // The NAK rows show refusals: unknown command 200, 104 on the text and mirlostx families, 10
    // on a device without resynchronisation, 207 without a configured limit, and 29 on a profile
    // without information blocks.
    return {
        {"type_version_letter_254", "classic-116", {{esc(254), ack({116, 5, 'A'})}}},
        {"type_255", "classic-116", {{esc(255), ack({116})}}},
        {"status_91_with_report_bit", "classic-116", {{esc(91), ack({0x58})}}},
        {"status_84", "classic-100", {{esc(84), ack({0x10})}}},
        {"status_85", "classic-100", {{esc(85), ack({0x00})}}},
        {"status_86", "classic-100", {{esc(86), ack({0x02})}}},
        {"status_87", "classic-116", {{esc(87), ack({0x00})}}},
        {"status_83", "resync-151", {{esc(83), ack({0x01})}}},
        {"unique_number_113", "classic-116", {{esc(113), ack(bytes("ABC12345678"))}}},
        {"unique_number_101", "classic-116", {{esc(101), ack(bytes("ABC12345678  "))}}},
        {"device_number_192", "classic-100", {{esc(192), ack(bytes("07"))}}},
        {"largest_goods_111", "classic-116", {{esc(111), ack({0xD0, 0x07})}}},
        {"report_count_217", "classic-116", {{esc(217), ack({150, 0})}}},
        {"next_report_202", "classic-116", {{esc(202), ack({151, 0})}}},
        {"info_block_0",
         "classic-116",
         {{esc(29), {ACK}},
          {{3, 0}, block_reply(24, {{0, {116, 5, 'A'}}, {21, {24}}, {23, {4}}})}}},
        {"info_block_1",
         "classic-116",
         {{esc(29), {ACK}}, {{3, 1}, block_reply(24, {{0, padded("Ovu", 24)}})}}},
        {"info_block_128",
         "classic-116",
         {{esc(29), {ACK}},
          {{3, 128}, block_reply(33, {{1, bytes("01")}, {21, bytes("ABC 12345678")}})}}},
        {"info_block_missing_has_length_0",
         "resync-151",
         {{esc(29), {ACK}}, {{3, 1}, block_reply(0, {})}}},
        {"info_blocks_refused", "classic-100", {{esc(29), {NAK}}}},
        {"header_line_157",
         "classic-116",
         {{esc(157), {ACK}}, {{1}, cat({{0, 0}, padded("   SKLEP SPOZYWCZY", 40)})}}},
        {"header_line_157_unset_is_blank",
         "classic-116",
         {{esc(157), {ACK}}, {{6}, cat({{0, 0}, padded("", 40)})}}},
        {"header_line_157_beyond_slots", "classic-116", {{esc(157), {ACK}}, {{17}, {2}}}},
        {"header_line_158_leads_with_line_number",
         "text-130",
         {{esc(158), {ACK}}, {{2}, cat({{2, 0}, padded("         ul. Zytnia 3, Brzeg", 40)})}}},
        {"daily_limit_207",
         "text-130",
         {{esc(207), {ACK}},
          {limit_request("daily.records.limit"), cat({{0}, padded("2000", 40)})}}},
        {"daily_limit_207_other_name",
         "text-130",
         {{esc(207), {ACK}}, {limit_request("x"), {108}}}},
        {"daily_limit_207_refused_without_limit", "classic-116", {{esc(207), {NAK}}}},
        {"goods_230_within", "classic-100", {{esc(230), {ACK}}, {{0xDC, 0x05}, {102}}}},
        {"goods_230_beyond", "classic-100", {{esc(230), {ACK}}, {{0xDD, 0x05}, {5}}}},
        {"goods_230_zero", "classic-100", {{esc(230), {ACK}}, {{0, 0}, {5}}}},
        {"goods_172", "classic-100", {{esc(172), {ACK}}, {{1, 0}, {102}}}},
        {"unknown_command", "classic-116", {{esc(200), {NAK}}}},
        {"no_104_on_text_device", "text-130", {{esc(104), {NAK}}}},
        {"no_104_on_mirlostx_device", "stx-150", {{esc(104), {NAK}}}},
        {"no_resync_on_other_types", "classic-116", {{esc(10), {NAK}}}},
        {"card_state_244",
         "classic-116",
         {{esc(244), ack({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0, 0, 0})}}},
        {"card_names_104_0", "classic-116", {{esc(104), {ACK}}, {{0}, names_116()}}},
        {"listing_104",
         "classic-116",
         {{esc(104), {ACK}},
          {{1}, entry(3, 5, kDateA, "/A.TXT")},
          {esc(104), {ACK}},
          {{2}, entry(1, 0, kDateDoc, "/DOC")},
          {esc(104), {ACK}},
          {{2}, entry(3, 300, kDateB, "/DOC/B.BIN")},
          {esc(104), {ACK}},
          {{2}, entry(3, 0, kDateEmpty, "/DOC/EMPTY.TXT")},
          {esc(104), {ACK}},
          {{2}, reply_104({0})}}},
        {"listing_104_backslash_paths",
         "classic-100",
         {{esc(104), {ACK}},
          {{1}, entry(3, 5, kDateA, "\\A.TXT")},
          {esc(104), {ACK}},
          {{2}, entry(1, 0, kDateDoc, "\\DOC")},
          {esc(104), {ACK}},
          {{2}, entry(3, 300, kDateB, "\\DOC\\B.BIN")}}},
        {"file_104_in_blocks",
         "classic-116",
         {{esc(104), {ACK}},
          {open_104("/DOC/B.BIN"), block_104(first_bytes(b, 200))},
          {esc(104), {ACK}},
          {{4}, block_104(Bytes(b.begin() + 200, b.end()))},
          {esc(104), {ACK}},
          {{4}, block_104({})}}},
        {"file_104_drive_and_backslash_path",
         "classic-116",
         {{esc(104), {ACK}}, {open_104("C:\\A.TXT"), block_104(bytes("hello"))}}},
        {"file_104_empty_file",
         "classic-116",
         {{esc(104), {ACK}}, {open_104("/DOC/EMPTY.TXT"), block_104({})}}},
    };
}

// Each row runs on a fresh device built from the row's profile.
class ClassicRequest : public ::testing::TestWithParam<Row> {};

TEST_P(ClassicRequest, AnswersByteForByte) {
    const Row& row = GetParam();
    TestDevice dev(row.profile);
    for (size_t i = 0; i < row.steps.size(); ++i) {
        // Comparing hex strings prints the whole differing reply on failure, and the step number
        // shows which exchange failed.
        EXPECT_EQ(hex(dev.talk(row.steps[i].in)), hex(row.steps[i].out)) << "step " << i + 1;
    }
    // After the last step the session must not be waiting for more bytes of a request.
    EXPECT_FALSE(dev.session.mid_request());
}

// The lambda names each instance after its row, so a row name may contain only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Table, ClassicRequest, ::testing::ValuesIn(rows()),
                         [](const auto& info) { return std::string(info.param.name); });

// 104 errors leave their extended code for the two command-29 reads of the Driver.
struct ErrorRow {
    const char* name;
    Bytes request;  // the data bytes after ESC 104
    // The code comes back in two reads, high byte first.
    uint16_t extended;
};

class Classic104Error : public ::testing::TestWithParam<ErrorRow> {};

// A failed 104 request answers the single byte 134. Command 29 with data 1 then returns 0, the
// high byte and 1, and with data 2 returns 0 and the low byte, so 0x6805 reads as 0x68 then 0x05.
// Once both bytes are read, 29 is refused again.
TEST_P(Classic104Error, Status134ThenExtendedCodeThroughCommand29) {
    TestDevice dev("classic-100");  // no information blocks: 29 is open only for the status
    EXPECT_EQ(hex(dev.talk(esc(104))), hex({ACK}));
    EXPECT_EQ(hex(dev.talk(GetParam().request)), hex({134}));
    EXPECT_EQ(hex(dev.talk(esc(29))), hex({ACK}));
    EXPECT_EQ(hex(dev.talk({1})), hex({0, static_cast<uint8_t>(GetParam().extended >> 8), 1}));
    EXPECT_EQ(hex(dev.talk(esc(29))), hex({ACK}));
    EXPECT_EQ(hex(dev.talk({2})), hex({0, static_cast<uint8_t>(GetParam().extended & 0xFF)}));
    // Read out: command 29 is refused again.
    EXPECT_EQ(hex(dev.talk(esc(29))), hex({NAK}));
}

// Four different path faults share 0x6805, while an empty name gets its own code. Sub-functions
// used out of order and unknown sub-functions get further codes.
INSTANTIATE_TEST_SUITE_P(Table, Classic104Error,
                         ::testing::Values(ErrorRow{"missing_file", open_104("\\NOPE.TXT"), 0x6805},
                                           ErrorRow{"dotdot_path", open_104("\\..\\A.TXT"), 0x6805},
                                           ErrorRow{"relative_path", open_104("A.TXT"), 0x6805},
                                           ErrorRow{"folder_as_file", open_104("\\DOC"), 0x6805},
                                           ErrorRow{"no_file_name", open_104("\\"), 0x6804},
                                           ErrorRow{"block_without_open_file", {4}, 0x6806},
                                           ErrorRow{"listing_continued_without_start", {2}, 0x6806},
                                           ErrorRow{"unknown_sub_function", {9}, 0x6807}),
                         [](const auto& info) { return std::string(info.param.name); });

// For each unusable card state, 244 reports at index 14 whether a card is inserted (0x10) and at
// index 17 a problem number. Any 104 request then fails with extended code 0x6802.
TEST(ClassicCard, UnusableCardAnswers6802And244SaysWhy) {
    struct Case {
        CardState state;
        uint8_t inserted, problem;
    } cases[] = {{CardState::missing, 0, 0},
                 {CardState::uninitialised, 0x10, 1},
                 {CardState::verifying, 0x10, 2},
                 {CardState::bad, 0x10, 3}};
    for (const Case& c : cases) {
        Profile p = shipped_profile("classic-116");
        p.card_state = c.state;
        TestDevice dev(p);
        Bytes state = dev.talk(esc(244));
        // The reply is 18 bytes: ACK plus 17 state bytes.
        ASSERT_EQ(state.size(), 18u);
        EXPECT_EQ(state[14], c.inserted);
        EXPECT_EQ(state[17], c.problem);
        // The replies to the setup requests go unchecked; only the error reads are compared.
        dev.talk(esc(104));
        EXPECT_EQ(hex(dev.talk({1})), hex({134}));
        dev.talk(esc(29));
        EXPECT_EQ(hex(dev.talk({1})), hex({0, 0x68, 1}));
        dev.talk(esc(29));
        EXPECT_EQ(hex(dev.talk({2})), hex({0, 0x02}));
    }
}

// A fresh card gives an empty backup folder name for sub-function 0 and answers the listing start
// at once with the end-of-listing reply.
TEST(ClassicCard, FreshCardHasNoBackupNameAndNoEntries) {
    Profile p = shipped_profile("classic-116");
    p.card_state = CardState::fresh;
    TestDevice dev(p);
    dev.talk(esc(104));
    Bytes names = dev.talk({0});
    ASSERT_EQ(names.size(), 215u);
    EXPECT_EQ(names[11 + 1], 0);   // position n + 2: no backup folder name
    EXPECT_EQ(names[11 + 31], 1);  // the end marker at position n + 32
    dev.talk(esc(104));
    EXPECT_EQ(hex(dev.talk({1})), hex(reply_104({0})));
}

// The Driver's answer to a challenge (ACK and 26 bytes): XOR of the even and of the odd
// positions, then the CRC-16/ARC of all 26, low byte first. The test's own arithmetic.
Bytes resync_answer(const Bytes& challenge) {
    // answer[0] collects challenge bytes 1, 3, …, 25 and answer[1] bytes 2, 4, …, 26. Index 0 of
    // the challenge is the ACK and is left out.
    Bytes answer(4, 0);
    uint16_t crc = 0;
    for (size_t i = 1; i <= 26; ++i) {
        answer[(i - 1) % 2] ^= challenge[i];
        crc ^= challenge[i];
        // A reflected CRC-16 with polynomial 0xA001 starting from zero, which is CRC-16/ARC.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    answer[2] = crc & 0xFF;
    answer[3] = crc >> 8;
    return answer;
}

// With resync_after_nak the device refuses everything after a NAK until it accepts an answer to a
// command 10 challenge, sent after ESC 11. One flipped bit in any of the four answer bytes is
// refused and keeps it locked.
TEST(ClassicResync, AfterANakOnlyACorrectResynchronisationIsAccepted) {
    TestDevice dev("resync-151");
    // The fault makes the next 91 answer NAK, which starts the lock.
    dev.add_fault("nak:91:1");
    EXPECT_EQ(hex(dev.talk(esc(91))), hex({NAK}));
    EXPECT_EQ(hex(dev.talk(esc(91))), hex({NAK})) << "refused until re-synchronised";

    struct Spoil {
        size_t byte;
        const char* what;
    } spoils[] = {{0, "even XOR"}, {1, "odd XOR"}, {2, "CRC low"}, {3, "CRC high"}};
    for (const Spoil& s : spoils) {
        // Each attempt takes a new challenge, so every spoiled answer is checked against fresh
        // data.
        Bytes challenge = dev.talk(esc(10));
        ASSERT_EQ(challenge.size(), 27u);
        ASSERT_EQ(challenge[0], ACK);
        Bytes wrong = resync_answer(challenge);
        wrong[s.byte] ^= 0x01;
        EXPECT_EQ(hex(dev.talk(esc(11))), hex({ACK}));
        EXPECT_EQ(hex(dev.talk(wrong)), hex({NAK})) << s.what;
        EXPECT_EQ(hex(dev.talk(esc(91))), hex({NAK})) << s.what;
    }

    Bytes challenge = dev.talk(esc(10));
    EXPECT_EQ(hex(dev.talk(esc(11))), hex({ACK}));
    // The accepted answer is acknowledged with 0 rather than ACK. The unlocked 91 then reports
    // 0x38, where classic-116 reports 0x58.
    EXPECT_EQ(hex(dev.talk(resync_answer(challenge))), hex({0}));
    EXPECT_EQ(hex(dev.talk(esc(91))), hex(ack({0x38})));
}

// Only the latest challenge counts, so an answer to the first of two challenges is refused.
TEST(ClassicResync, AnAnswerToAnOlderChallengeIsRefused) {
    TestDevice dev("resync-151");
    dev.add_fault("nak:91:1");
    dev.talk(esc(91));
    Bytes old = dev.talk(esc(10));
    dev.talk(esc(10));
    dev.talk(esc(11));
    EXPECT_EQ(hex(dev.talk(resync_answer(old))), hex({NAK}));
}

// Without resync_after_nak a NAK leaves no lock, and the same request succeeds right after it.
TEST(ClassicResync, OtherDevicesGoOnAfterANak) {
    TestDevice dev("classic-116");
    dev.add_fault("nak:91:1");
    EXPECT_EQ(hex(dev.talk(esc(91))), hex({NAK}));
    EXPECT_EQ(hex(dev.talk(esc(91))), hex(ack({0x58})));
}

// refused_commands makes the listed commands answer NAK while the others still answer normally.
TEST(ClassicProfile, RefusedCommandsAreNaked) {
    Profile p = shipped_profile("classic-100");
    p.refused_commands = {85, 254};
    TestDevice dev(p);
    EXPECT_EQ(hex(dev.talk(esc(85))), hex({NAK}));
    EXPECT_EQ(hex(dev.talk(esc(254))), hex({NAK}));
    EXPECT_EQ(hex(dev.talk(esc(255))), hex(ack({100})));
}

// Setting every status bit shows that the flag clears only the bit of value 8: 0xFF becomes 0xF7.
TEST(ClassicProfile, NoReportsFlagClearsBit8Of91) {
    Profile p = shipped_profile("classic-116");
    p.no_reports_flag = true;
    p.status[0] = 0xFF;
    TestDevice dev(p);
    EXPECT_EQ(hex(dev.talk(esc(91))), hex(ack({0xF7})));
}

// Bytes are fed one at a time. The leading 0xFF 0x00 and the 0x42 between requests are noise and
// get no reply. The open request is completed with zeros to sub-function 3 plus a 200-byte path
// field.
TEST(ClassicStream, RequestsSplitAnywhereAndNoiseBetweenThemAreHandled) {
    TestDevice dev("classic-116");
    Bytes all = cat({{0xFF, 0x00}, esc(91), {0x42}, esc(104), {3}, bytes("/A.TXT")});
    all.resize(all.size() + 200 - 6, 0);
    Bytes out;
    for (uint8_t b : all) {
        Bytes part = dev.talk({b});
        out.insert(out.end(), part.begin(), part.end());
    }
    // The output is the 91 reply, then ACK for ESC 104, then the first block of A.TXT, "hello".
    // Nothing is sent back for the noise.
    EXPECT_EQ(hex(out), hex(cat({ack({0x58}), {ACK}, block_104(bytes("hello"))})));
}

}  // namespace
}  // namespace tx::sim::test
