// SPDX-License-Identifier: MIT
// The card operations and the device status byte for byte, against a device played from a
// script on the in-process line: every request the backup sends in each access method, and
// how the answers are read (packed dates, entry bits, refusals, the text envelope).

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "backup/device_status.h"
#include "backup/sd_card.h"
#include "driver/errors.h"
#include "link/link_support.h"
#include "sim/crc.h"
#include "sim/sim_support.h"

namespace tx::backup {
namespace {

using link::test::SerialRig;
using link::test::Step;
using sim::test::bytes;
using sim::test::cat;
using sim::test::esc;
using sim::test::reply_104;
using sim::test::text_answer;
using sim::test::text_request;
using Bytes = std::vector<uint8_t>;

// Control bytes of the scripted answers: ACK accepts a request, NAK refuses it, and ESC opens a
// text-access envelope, which must be followed by 'r' (the EscapeWithoutR case sends 's' and is
// refused with 23).
constexpr uint8_t ESC = 0x1B, ACK = 0x06, NAK = 0x15;
constexpr uint32_t kReadMs = 2000;  // a scripted answer is always there: room for a loaded machine

// Request byte 1 = the sub-function; with 3, the path padded to 200 bytes.
Bytes request_104(uint8_t sub, const std::string& path = "") {
    // The sub-functions follow the calls below: 0 reads the names, 1 starts a listing, 2 continues
    // it, 3 opens a file and returns its first block, and 4 returns the next block.
    return sub == 3 ? sim::test::open_104(path) : Bytes{sub};
}

// Command 244's confirmation: ACK and positions 2..18.
Bytes card_state(uint8_t position15, uint8_t position16, uint8_t position18) {
    // Index 0 is position 1, so position N sits at index N-1. A 0x04 at position 16 makes the
    // check ask again, as the first step of the classic test shows.
    Bytes out(18, 0);
    out[0] = ACK;
    out[14] = position15;
    out[15] = position16;
    out[17] = position18;
    return out;
}

// A MirloSTX request or answer with this command id (the header is empty for id 1).
Bytes stx_frame(uint32_t id, const std::string& data) {
    // For example, id 10 gives the header "10" while id 1 gives an empty header, so the first
    // request of a session carries no number.
    return sim::test::stx_frame(id == 1 ? "" : std::to_string(id), data);
}

// Most significant byte first, and each char keeps only the low byte of the shifted value:
// big_endian(0x1234, 2) shifts by 8 and then by 0, giving "\x12\x34".
std::string big_endian(uint32_t value, int count) {
    std::string out;
    for (int shift = 8 * (count - 1); shift >= 0; shift -= 8)
        out += static_cast<char>(value >> shift);
    return out;
}

std::string text_block(const std::string& block) {
    // The CRC-16/ARC covers only the block, not "LeC" or the newline. The BlockWithBadCrc case
    // swaps in 1 for it and expects error 46.
    return "LeC" + block + "\n" + big_endian(sim::crc16_arc(bytes(block)), 2);
}

uint32_t file_checksum(const std::string& content) {
    // This is the reference for add_to_file_checksum: it folds the device's byte step over each
    // byte, starting from 0.
    uint32_t sum = 0;
    for (char c : content)
        sum = sim::crc32_step(sum, static_cast<uint8_t>(c));
    return sum;
}

// The running checksum equals the device's byte step at every length around its eight-byte
// steps, from a running value and in two pieces.
TEST(FileChecksum, EqualsTheDevicesByteStepAtEveryLength) {
    // Each byte is i*151+17 cut to eight bits, so neighbouring bytes differ. All lengths from 0 to
    // 70 are tried, which covers eight whole eight-byte steps and a tail.
    std::string data(70, '\0');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 151 + 17);
    for (size_t n = 0; n <= data.size(); ++n) {
        const auto* p = reinterpret_cast<const uint8_t*>(data.data());
        const std::string part = data.substr(0, n);
        EXPECT_EQ(add_to_file_checksum(0, p, n), file_checksum(part)) << n;
        // From a value other than zero, the function must go on from where a previous call left
        // off rather than restart.
        uint32_t running = 0x1234ABCD;
        for (uint8_t b : bytes(part))
            running = sim::crc32_step(running, b);
        EXPECT_EQ(add_to_file_checksum(0x1234ABCD, p, n), running) << n;
        // Splitting at n/3, for example 3 then 7 bytes when n is 10, must give the same sum as one
        // pass over all n bytes.
        EXPECT_EQ(add_to_file_checksum(add_to_file_checksum(0, p, n / 3), p + n / 3, n - n / 3),
                  file_checksum(part))
            << n;
    }
}

// ---- the rig ----

class ScriptedCard : public ::testing::Test {
  protected:
    ScriptedCard() : rig_(0, kReadMs) {}

    // Plays the steps while `body` runs and checks that the PC sent exactly what they expect.
    void play(std::vector<Step> steps, const std::function<void()>& body) {
        // The expected bytes are taken before the steps are moved into the rig, so the comparison
        // covers every request of the script and nothing more.
        Bytes expected = link::test::expected_of(steps);
        Bytes sent = rig_.play(std::move(steps), body);
        EXPECT_EQ(sent, expected);
    }

    // The rig's driver. Tests set its device and association fields before play() so the calls
    // take the branch under test.
    Driver& d() { return rig_.d; }

    SerialRig rig_;
};

std::string date_text(std::time_t t) {
    // Local time, so the expected text matches the entry times whatever zone the test runs in.
    std::tm tm{};
    localtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &tm);
    return text;
}

TEST_F(ScriptedCard, ClassicAccessRequestsAndAnswers) {
    CardNames names;
    std::string path = "/data";
    EntryBatch first, second, end;
    FileBlock block, last;
    uint32_t checksum = 0;
    // Device folder "U1", backup folder "B1" in 30 bytes, the byte 1 at position 2 + 32.
    Bytes names_reply = bytes("U1");
    Bytes backup = bytes("B1");
    backup.resize(30, 0);
    names_reply.insert(names_reply.end(), backup.begin(), backup.end());
    names_reply.push_back(1);
    // A file of 26 bytes dated in month 13, its path with a zero byte inside; a folder.
    Bytes file_entry = cat({{3, 26, 0, 0, 0, 0x20, 0x24, 0x13, 0x02, 0x10, 0x30, 0x05},
                            bytes(std::string("/DOC/A\0.TXT", 11))});
    // Lead byte 1 marks a folder where the file above has 3. The same packed date with month 01 is
    // accepted as 2024-01-02 10:30:05, and the backslash path turns into "/B/DOC".
    Bytes folder_entry =
        cat({{1, 0, 0, 0, 0, 0x20, 0x24, 0x01, 0x02, 0x10, 0x30, 0x05}, bytes("\\DOC")});
    // Each operation first sends ESC 104 and waits for ACK before its request, so every request
    // appears as a pair of steps.
    play(
        {
            {esc(244), card_state(0x10, 0x04, 0)},  // busy: asked again
            {esc(244), card_state(0x10, 0x00, 0)},
            {esc(104), {ACK}},
            {request_104(0), reply_104(names_reply)},
            {esc(104), {ACK}},
            {request_104(1), reply_104(file_entry)},
            {esc(104), {ACK}},
            {request_104(2), reply_104(folder_entry)},
            {esc(104), {ACK}},
            {request_104(2), reply_104({0})},
            {esc(104), {ACK}},
            {request_104(3, "/DOC/A.TXT"), reply_104(cat({{5}, bytes("hello")}))},
            {esc(104), {ACK}},
            {request_104(4), reply_104({0})},
        },
        [&] {
            EXPECT_TRUE(check_card(d(), kClassicAccess));
            EXPECT_TRUE(read_card_names(d(), kClassicAccess, path));
            EXPECT_TRUE(list_entries(d(), kClassicAccess, true, "/B", first));
            EXPECT_TRUE(list_entries(d(), kClassicAccess, false, "/B", second));
            // The one-byte answer {0} ends the listing, so this batch stays empty.
            EXPECT_TRUE(list_entries(d(), kClassicAccess, false, "/B", end));
            EXPECT_TRUE(read_file_block(d(), kClassicAccess, true, "/DOC/A.TXT", block, checksum));
            // The next-block request (sub-function 4) answered with count 0 marks the end of the
            // file.
            EXPECT_TRUE(read_file_block(d(), kClassicAccess, false, "/DOC/A.TXT", last, checksum));
        });
    EXPECT_EQ(d().error.number, 0);
    // The device folder and the backup folder from the names answer are appended to the given
    // path.
    EXPECT_EQ(path, "/data/U1/B1");
    ASSERT_EQ(first.size(), 1u);
    EXPECT_FALSE(first[0].folder);
    EXPECT_EQ(first[0].size, 26u);
    EXPECT_EQ(date_text(first[0].time), "19800101000000");
    EXPECT_EQ(first[0].card_path, "/DOC/A.TXT");
    // The PC path is the folder passed to list_entries followed by the card path.
    EXPECT_EQ(first[0].pc.path, "/B/DOC/A.TXT");
    ASSERT_EQ(second.size(), 1u);
    EXPECT_TRUE(second[0].folder);
    EXPECT_EQ(date_text(second[0].time), "20240102103005");
    EXPECT_EQ(second[0].pc.folder, "/B/DOC");
    EXPECT_TRUE(end.empty());
    EXPECT_EQ(std::string(block.bytes.begin(), block.bytes.begin() + block.count), "hello");
    EXPECT_EQ(last.count, 0u);
    // The checksum runs over both calls, and the empty last block adds nothing to it.
    EXPECT_EQ(checksum, file_checksum("hello"));
}

TEST_F(ScriptedCard, ClassicDeviceStatusOfATextAccessType) {
    // Types 128 to 131 take the header lines through command 158, with the width forced to 40.
    d().device.type_code = 130;
    d().device.type_known = true;
    auto& block0 = d().device.blocks[0];
    block0.state = device::InfoBlock::State::read;
    block0.length = 24;
    block0.bytes[21] = 24;  // the width: 40 whatever it says for the types 128 to 131
    block0.bytes[23] = 2;   // two header lines
    std::string line1 = "  PIEKARNIA KLOS";
    line1.resize(40, ' ');
    DeviceStatus status;
    // The daily count comes from ESC 217 as little-endian 0x0096, which is 150. ESC 207 is
    // refused, so the limit is 2100, and 2100 - 150 gives "1950" remaining.
    play(
        {
            {esc(158), {ACK}},
            {{1}, cat({{1, 0}, bytes(line1)})},  // lead byte: the line number
            {esc(158), {NAK}},                   // line 2 refused: question marks
            {esc(91), {ACK, 0x08}},              // reports stored
            {esc(217), {ACK, 0x96, 0x00}},
            {esc(207), {NAK}},  // no limit parameter: 2100
        },
        [&] { EXPECT_TRUE(read_device_status(d(), false, status)) << int(d().error.number); });
    // Lines are joined with a tab. A refused line becomes as many '?' as the width, here 40.
    EXPECT_EQ(status.header_lines, line1 + "\t" + std::string(40, '?'));
    EXPECT_EQ(status.daily_reports, 150u);
    EXPECT_EQ(status.remaining_reports, "1950");
}

TEST_F(ScriptedCard, ClassicDeviceStatusWithoutInformationBlock) {
    // Without an information block, the type alone decides the count and width of the header
    // lines.
    d().device.type_code = 43;  // 6 lines of 18 characters; counted through command 202
    d().device.type_known = true;
    d().device.blocks[0].state = device::InfoBlock::State::unsupported;
    std::vector<Step> steps;
    std::string expected;
    for (uint8_t i = 1; i <= 6; ++i) {
        std::string line = "LINE " + std::to_string(i) + " OF THE RECEIPT HEADER";
        line.resize(40, ' ');
        steps.push_back({esc(157), {ACK}});
        steps.push_back({{i}, cat({{0, 0}, bytes(line)})});
        expected += (i > 1 ? "\t" : "") + line.substr(0, 18);
    }
    // With bit 0x08 clear, neither ESC 217 nor ESC 207 is sent, so the status keeps 0 reports and
    // "?" remaining.
    steps.push_back({esc(91), {ACK, 0x00}});  // bit 0x08 clear: no daily report
    DeviceStatus status;
    play(steps, [&] { EXPECT_TRUE(read_device_status(d(), false, status)); });
    EXPECT_EQ(status.header_lines, expected);
    EXPECT_EQ(status.daily_reports, 0u);
    EXPECT_EQ(status.remaining_reports, "?");
}

TEST_F(ScriptedCard, StxAccessRequestsAndAnswers) {
    d().assoc.protocol_kind = 2;
    d().assoc.parity = 0;
    CardNames names;
    std::string path = "/data/";
    EntryBatch first, end;
    FileBlock block, last;
    DeviceStatus status;
    uint32_t checksum = 0;
    // The group separator delimits the fields of every frame. Each field is a letter followed by
    // its value, and each answer begins with a result code where "0" means success.
    const std::string GS = "\x1D";
    play(
        {
            {stx_frame(1, "DIR"), stx_frame(1, "0" + GS + "AU1" + GS + "BB1" + GS + "C1")},
            {stx_frame(2, "DPR" + GS + "D1"), stx_frame(2, "0" + GS + "E26" + GS + "F240102103005" +
                                                               GS + "G0" + GS + "H\\DOC\\A.TXT")},
            {stx_frame(3, "DPR" + GS + "D0"), stx_frame(3, "")},
            {stx_frame(4, "DFR" + GS + "D1" + GS + "H\\DOC\\A.TXT"),
             stx_frame(4, "0" + GS + "I68656c6C6F")},
            {stx_frame(5, "DFR" + GS + "D0"), stx_frame(5, "")},
            {stx_frame(6, "YHR" + GS + "A1"),
             stx_frame(6, "0" + GS + "A1" + GS + "BAPTEKA" + GS + "C0" + GS + "D1" + GS + "E0")},
            {stx_frame(7, "YHR" + GS + "A2"), stx_frame(7, "12" + GS + "A")},
            {stx_frame(8, "YSR" + GS + "R6"), stx_frame(8, "0" + GS +
                                                               "SA6\x1E"
                                                               "B00000000")},
            {stx_frame(9, "RNR"), stx_frame(9, "0" + GS + "A151")},
            {stx_frame(10, "SQR" + GS + "A7"), stx_frame(10, "1" + GS + "SQR")},
        },
        [&] {
            EXPECT_TRUE(check_card(d(), kStxAccess));
            EXPECT_TRUE(read_card_names(d(), kStxAccess, path));
            EXPECT_TRUE(list_entries(d(), kStxAccess, true, path, first));
            EXPECT_TRUE(list_entries(d(), kStxAccess, false, path, end));
            EXPECT_TRUE(read_file_block(d(), kStxAccess, true, "\\DOC\\A.TXT", block, checksum));
            EXPECT_TRUE(read_file_block(d(), kStxAccess, false, "\\DOC\\A.TXT", last, checksum));
            EXPECT_TRUE(read_device_status(d(), true, status)) << int(d().error.number);
        });
    // The trailing slash of "/data/" does not lead to a doubled separator.
    EXPECT_EQ(path, "/data/U1/B1");
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].pc.path, "/data/U1/B1/DOC/A.TXT");
    EXPECT_EQ(first[0].size, 26u);
    EXPECT_EQ(date_text(first[0].time), "20240102103005");
    EXPECT_TRUE(end.empty());
    EXPECT_EQ(std::string(block.bytes.begin(), block.bytes.begin() + block.count), "hello");
    EXPECT_EQ(last.count, 0u);
    EXPECT_EQ(status.header_lines, "APTEKA");
    EXPECT_EQ(status.daily_reports, 150u);
    EXPECT_EQ(status.remaining_reports, "?");
}

TEST_F(ScriptedCard, TextAccessRequestsAndAnswers) {
    CardNames names;
    std::string path = "/data";
    EntryBatch first, end;
    FileBlock block, last;
    uint32_t checksum = 0;
    const std::string entries =
        "fA:\\DOC\\A.TXT\n1A\n20240102103005\n\ndA:\\DOC\n0\n20241302103005\n";
    play(
        {
            {text_request("LeS"), text_answer("LeS0\n03\n")},  // busy: asked again at once
            {text_request("LeS"), text_answer("LeS0\n05\n")},
            {text_request("LeI"), text_answer("LeIU1\nB1\nO")},
            {text_request("LeLBT"), text_answer("LeL" + entries)},
            {text_request("LeLC"), text_answer("LeN")},
            {text_request("LeBRAW\nA:\\DOC\\A.TXT"), text_answer(text_block("hello"))},
            {text_request("LeC"), text_answer("LeE" + big_endian(file_checksum("hello"), 4))},
        },
        [&] {
            EXPECT_TRUE(check_card(d(), kTextAccess));
            EXPECT_TRUE(read_card_names(d(), kTextAccess, path));
            EXPECT_TRUE(list_entries(d(), kTextAccess, true, path, first));
            EXPECT_TRUE(list_entries(d(), kTextAccess, false, path, end));
            EXPECT_TRUE(read_file_block(d(), kTextAccess, true, "A:\\DOC\\A.TXT", block, checksum));
            EXPECT_TRUE(read_file_block(d(), kTextAccess, false, "A:\\DOC\\A.TXT", last, checksum));
        });
    EXPECT_EQ(d().error.number, 0);
    EXPECT_EQ(path, "/data/U1/B1");
    ASSERT_EQ(first.size(), 2u);
    EXPECT_FALSE(first[0].folder);
    EXPECT_EQ(first[0].size, 26u);
    EXPECT_EQ(first[0].pc.path, "/data/U1/B1/DOC/A.TXT");
    EXPECT_TRUE(first[1].folder);
    EXPECT_EQ(date_text(first[1].time), "19800101000000");
    EXPECT_TRUE(end.empty());
    EXPECT_EQ(std::string(block.bytes.begin(), block.bytes.begin() + block.count), "hello");
    EXPECT_EQ(last.count, 0u);
}

// ---- answers that are refused ----

enum class Operation { check, names, list, read };

// error is the expected driver error number. extended is the expected extended code, which stays 0
// except for refusals that carry one.
struct RefusedCase {
    const char* name;
    Operation operation;
    Bytes answer;
    uint8_t error;
    uint32_t extended = 0;
};

// Each operation sends exactly one request, matching the arguments the test passes in the switch
// below, such as "/A.TXT".
Bytes text_request_of(Operation op) {
    switch (op) {
        case Operation::check:
            return text_request("LeS");
        case Operation::names:
            return text_request("LeI");
        case Operation::list:
            return text_request("LeLBT");
        case Operation::read:
            return text_request("LeBRAW\n/A.TXT");
    }
    // Reached only by a value outside the four enumerators.
    return {};
}

// Entries are separated by an empty line. For example, count 2 gives
// "LeLf/F0\n1\n20240102103005\n\nf/F1\n1\n20240102103005\n".
std::string many_entries(int count) {
    std::string out = "LeL";
    for (int i = 0; i < count; ++i)
        out += std::string(i ? "\n" : "") + "f/F" + std::to_string(i) + "\n1\n20240102103005\n";
    return out;
}

// Malformed answers give 23, and NAK to the card check gives 24. Card states 01 and 04 give 234
// with extended code 0x6802. Other NAKs give 234 with an extended code per request: 1, 10 and 11.
// A CRC or checksum that does not match gives 46, and 27 entries or a block of more than 2048
// bytes count as malformed.
const RefusedCase kTextRefusals[] = {
    {"AckAlone", Operation::check, {ACK}, 23},
    {"OtherFirstByte", Operation::check, {'L'}, 23},
    {"EscapeWithoutR", Operation::check, cat({{ESC, 's', 0, 8}, bytes("LeS0\n05\n")}), 23},
    {"ShortCardState", Operation::check, text_answer("LeS0\n05"), 23},
    {"CardStateNotDigits", Operation::check, text_answer("LeS0\n0x\n"), 23},
    {"CardStateNotInserted", Operation::check, text_answer("LeS0\n01\n"), 234, 0x6802},
    {"CardStateBeingVerified", Operation::check, text_answer("LeS0\n04\n"), 234, 0x6802},
    {"NakToLeS", Operation::check, {NAK}, 24},
    {"WrongEcho", Operation::names, text_answer("LeSU1\nB1\nO"), 23},
    {"NamesWithoutState", Operation::names, text_answer("LeIU1\nB1\n"), 23},
    {"NamesWithoutLineEnd", Operation::names, text_answer("LeIU1"), 23},
    {"EmptyDeviceFolder", Operation::names, text_answer("LeI\nB1\nC"), 234, 13},
    {"NakToLeI", Operation::names, {NAK}, 234, 1},
    {"EntryOfAnotherKind", Operation::list, text_answer("LeLx/A\n1\n20240102103005\n"), 23},
    {"EntryWithEmptySize", Operation::list, text_answer("LeLf/A\n\n20240102103005\n"), 23},
    {"EntryWithBadSize", Operation::list, text_answer("LeLf/A\nZZ\n20240102103005\n"), 23},
    {"EntryWithoutDateLineEnd", Operation::list, text_answer("LeLf/A\n1\n20240102103005"), 23},
    {"EntriesRunTogether", Operation::list,
     text_answer("LeLf/A\n1\n20240102103005\nf/B\n1\n20240102103005\n"), 23},
    {"MalformedCardPath", Operation::list, text_answer("LeLfA\n1\n20240102103005\n"), 23},
    {"TwentySevenEntries", Operation::list, text_answer(many_entries(27)), 23},
    {"NakToLeLBT", Operation::list, {NAK}, 234, 10},
    {"BlockOverAFileBlock", Operation::read, text_answer(text_block(std::string(2049, 'b'))), 23},
    {"BlockWithoutLineEnd", Operation::read, text_answer("LeChello?" + big_endian(0, 2)), 23},
    {"BlockWithBadCrc", Operation::read, text_answer("LeChello\n" + big_endian(1, 2)), 46},
    {"EndOfFileOfTwelveBytes", Operation::read, text_answer("LeE" + big_endian(0, 4) + "x"), 23},
    {"EndOfFileWithBadChecksum", Operation::read, text_answer("LeE" + big_endian(1, 4)), 46},
    {"NakToLeBRAW", Operation::read, {NAK}, 234, 11},
};

class TextRefusal : public ScriptedCard, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(TextRefusal, EndsWithItsError) {
    const RefusedCase& c = GetParam();
    CardNames names;
    std::string path = "/data";
    EntryBatch batch;
    FileBlock block;
    uint32_t checksum = 0;
    // A single scripted step: the refusal must end the operation without any further request, or
    // play() would see extra bytes.
    play({{text_request_of(c.operation), c.answer}}, [&] {
        switch (c.operation) {
            case Operation::check:
                check_card(d(), kTextAccess);
                break;
            case Operation::names:
                read_card_names(d(), kTextAccess, path);
                break;
            case Operation::list:
                list_entries(d(), kTextAccess, true, "/B", batch);
                break;
            case Operation::read:
                read_file_block(d(), kTextAccess, true, "/A.TXT", block, checksum);
                break;
        }
    });
    // Return values are not checked; the outcome is read from the driver's error fields.
    EXPECT_EQ(d().error.number, c.error);
    EXPECT_EQ(d().error.extended, c.extended);
    // A refused answer leaves the path and the batch as they were, with nothing partly filled in.
    EXPECT_EQ(path, "/data");
    EXPECT_TRUE(batch.empty());
}

// Test names come from each case's name field.
INSTANTIATE_TEST_SUITE_P(Cases, TextRefusal, ::testing::ValuesIn(kTextRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScriptedCard, StxEntryDateOfFourteenDigitsIsMalformed) {
    d().assoc.protocol_kind = 2;
    d().assoc.parity = 0;
    const std::string GS = "\x1D";
    EntryBatch batch;
    // A 14-digit date, where the STX listing expects 12 digits, is refused with 23 and nothing is
    // added to the batch.
    play({{stx_frame(1, "DPR" + GS + "D1"),
           stx_frame(1, "0" + GS + "E26" + GS + "F20240102103005" + GS + "G0" + GS + "H/A")}},
         [&] { list_entries(d(), kStxAccess, true, "/B", batch); });
    EXPECT_EQ(d().error.number, 23);
    EXPECT_TRUE(batch.empty());
}

// A block fills positions 3 to 214 at most: 212 bytes. A count beyond would take the check
// byte and what lies past the reply for file bytes.
TEST(ClassicBlock, CountOf212IsTakenAnd213Refused) {
    for (uint8_t count : {212, 213}) {
        SCOPED_TRACE(int(count));
        SerialRig rig(0, kReadMs);
        FileBlock block;
        uint32_t checksum = 0;
        // Both counts are followed by the same 213 bytes, so the only difference between the two
        // runs is the count byte.
        Bytes bytes_after_count(213, 'b');
        Bytes sent =
            rig.play({{esc(104), {ACK}},
                      {request_104(3, "/A"), reply_104(cat({{count}, bytes_after_count}))}},
                     [&] { read_file_block(rig.d, kClassicAccess, true, "/A", block, checksum); });
        // No next-block request follows in either case, so only the open request goes out.
        EXPECT_EQ(sent, link::test::expected_of({{esc(104), {}}, {request_104(3, "/A"), {}}}));
        if (count == 212) {
            EXPECT_EQ(rig.d.error.number, 0);
            EXPECT_EQ(block.count, 212u);
            EXPECT_EQ(checksum, file_checksum(std::string(212, 'b')));
        } else {
            EXPECT_EQ(rig.d.error.number, 23);
            EXPECT_EQ(block.count, 0u);
        }
    }
}

TEST_F(ScriptedCard, ClassicMarkBeforePosition33LeavesNoDeviceFolderName) {
    std::string path = "/data";
    // The mark at index 2 comes before index 32, so the names are refused with 23 and the path is
    // not changed.
    play({{esc(104), {ACK}}, {request_104(0), reply_104(bytes("AB\x01"))}},
         [&] { read_card_names(d(), kClassicAccess, path); });
    EXPECT_EQ(d().error.number, 23);
    EXPECT_EQ(path, "/data");
}

TEST_F(ScriptedCard, ClassicNamesWithoutMarkTakeTheUniqueNumbersLength) {
    // Without a mark, the device folder name is as long as the unique number (11 characters), and
    // the 30-byte backup name ends at its zero padding.
    d().device.unique_number = "ABC12345678";
    Bytes reply = bytes("ABC12345678");
    Bytes backup = bytes("KOPIA_7");
    backup.resize(30, 0);
    reply.insert(reply.end(), backup.begin(), backup.end());
    std::string path = "/data";
    play({{esc(104), {ACK}}, {request_104(0), reply_104(reply)}},
         [&] { EXPECT_TRUE(read_card_names(d(), kClassicAccess, path)); });
    EXPECT_EQ(path, "/data/ABC12345678/KOPIA_7");
}

}  // namespace
}  // namespace tx::backup
