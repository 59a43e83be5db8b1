// SPDX-License-Identifier: MIT
// Text access ("Le" commands in the escape envelope) driven with raw bytes, byte-exact.

#include <gtest/gtest.h>

#include "sim/crc.h"
#include "sim/sim_support.h"

namespace tx::sim::test {
namespace {

// Every failing text command in the table is answered with this single byte.
constexpr uint8_t NAK = 0x15;

struct Step {
    std::string command;
    Bytes answer;
};

struct Row {
    const char* name;
    const char* profile;
    std::vector<Step> steps;
};

// The running checksum of the test's own: CRC-32 steps, reflected 0xEDB88320, no final XOR.
uint32_t running_checksum(const Bytes& data) {
    // The checksum starts at 0 and has no final XOR, unlike the usual CRC-32. Empty data therefore
    // sums to 0, which is why empty_file expects end_of_file(0).
    uint32_t c = 0;
    for (uint8_t b : data) {
        c ^= b;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    }
    return c;
}

// The payload is "LeC", the raw data, a newline, and the CRC-16/ARC of the data alone as two
// big-endian bytes. For B.BIN that is 3 + 300 + 1 + 2 = 306 bytes, plus 4 bytes of envelope.
Bytes data_block(const Bytes& data) {
    uint16_t crc = crc16_arc(data);
    return text_answer(std::string("LeC") + std::string(data.begin(), data.end()) + "\n" +
                       static_cast<char>(crc >> 8) + static_cast<char>(crc & 0xFF));
}

Bytes end_of_file(uint32_t sum) {
    std::string payload = "LeE";
    // The four bytes of the sum go most significant first.
    for (int shift = 24; shift >= 0; shift -= 8)
        payload += static_cast<char>(sum >> shift);
    return text_answer(payload);
}

// Entries are separated by an empty line. Each entry is an f or d type letter with an A: backslash
// path, then the size in hex (12C is 300), then a yyyyMMddhhmmss time.
const std::string kListing =
    "LeL"
    "fA:\\A.TXT\n5\n20240102102030\n"
    "\n"
    "dA:\\DOC\n0\n20240203040506\n"
    "\n"
    "fA:\\DOC\\B.BIN\n12C\n20241231235959\n"
    "\n"
    "fA:\\DOC\\EMPTY.TXT\n0\n20240615120000\n";

// Each row runs on a fresh device. After the whole listing, LeLC answers LeN once and then NAK.
// After a file's LeE, a further LeC is refused. A second LeLBT restarts the listing rather than
// continuing it.
std::vector<Row> rows() {
    Bytes b = b_bin();
    return {
        {"card_state", "text-130", {{"LeS", text_answer("LeS0\n05\n")}}},
        {"card_names", "text-130", {{"LeI", text_answer("LeICDE11223344\nEJ_KOPIA_0002\nO")}}},
        {"listing",
         "text-130",
         {{"LeLBT", text_answer(kListing)}, {"LeLC", text_answer("LeN")}, {"LeLC", {NAK}}}},
        {"listing_started_again",
         "text-130",
         {{"LeLBT", text_answer(kListing)}, {"LeLBT", text_answer(kListing)}}},
        {"file",
         "text-130",
         {{"LeBRAW\nA:\\DOC\\B.BIN", data_block(b)},
          {"LeC", end_of_file(running_checksum(b))},
          {"LeC", {NAK}}}},
        {"file_with_slash_path", "text-130", {{"LeBRAW\n/A.TXT", data_block(bytes("hello"))}}},
        {"empty_file", "text-130", {{"LeBRAW\nA:\\DOC\\EMPTY.TXT", end_of_file(0)}}},
        {"missing_file", "text-130", {{"LeBRAW\nA:\\NOPE", {NAK}}}},
        {"file_outside_card", "text-130", {{"LeBRAW\nA:\\..\\A.TXT", {NAK}}}},
        {"file_without_path", "text-130", {{"LeBRAW", {NAK}}}},
        {"block_without_file", "text-130", {{"LeC", {NAK}}}},
        {"unknown_command", "text-130", {{"LeQ", {NAK}}}},
        {"not_a_text_device", "classic-116", {{"LeS", {NAK}}}},
    };
}

class TextRequest : public ::testing::TestWithParam<Row> {};

TEST_P(TextRequest, AnswersByteForByte) {
    TestDevice dev(GetParam().profile);
    for (const Step& s : GetParam().steps) {
        // The failing command is added to the message, so a failing row shows which step broke.
        EXPECT_EQ(hex(dev.talk(text_request(s.command))), hex(s.answer)) << s.command;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, TextRequest, ::testing::ValuesIn(rows()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TextAccess, FileInSeveralBlocksSumsAllOfThem) {
    Profile p = shipped_profile("text-130");
    // With 128-byte blocks, the 300 bytes of B.BIN come as 128, 128 and 44 bytes. The end sum
    // covers the whole file, not only the last block.
    p.text_block = 128;
    TestDevice dev(p);
    Bytes b = b_bin();
    EXPECT_EQ(hex(dev.talk(text_request("LeBRAW\nA:\\DOC\\B.BIN"))),
              hex(data_block(Bytes(b.begin(), b.begin() + 128))));
    EXPECT_EQ(hex(dev.talk(text_request("LeC"))),
              hex(data_block(Bytes(b.begin() + 128, b.begin() + 256))));
    EXPECT_EQ(hex(dev.talk(text_request("LeC"))), hex(data_block(Bytes(b.begin() + 256, b.end()))));
    EXPECT_EQ(hex(dev.talk(text_request("LeC"))), hex(end_of_file(running_checksum(b))));
}

TEST(TextAccess, ListingComesInBatches) {
    Profile p = shipped_profile("text-130");
    p.text_list_entries = 3;
    TestDevice dev(p);
    // The search finds the newline of the empty line before EMPTY.TXT. The first batch therefore
    // keeps the three entries and B.BIN's closing newline, and drops the separator. The next batch
    // starts with "LeL" and no empty line.
    std::string first = kListing.substr(0, kListing.find("\nfA:\\DOC\\EMPTY"));
    EXPECT_EQ(hex(dev.talk(text_request("LeLBT"))), hex(text_answer(first)));
    EXPECT_EQ(hex(dev.talk(text_request("LeLC"))),
              hex(text_answer("LeLfA:\\DOC\\EMPTY.TXT\n0\n20240615120000\n")));
    EXPECT_EQ(hex(dev.talk(text_request("LeLC"))), hex(text_answer("LeN")));
}

TEST(TextAccess, CardStatesAndFreshCard) {
    struct Case {
        CardState state;
        const char* digits;
        bool names_refused;
    } cases[] = {{CardState::missing, "01", true},
                 {CardState::uninitialised, "02", true},
                 {CardState::bad, "02", true},
                 {CardState::verifying, "04", true},
                 {CardState::fresh, "05", false}};
    for (const Case& c : cases) {
        Profile p = shipped_profile("text-130");
        p.card_state = c.state;
        TestDevice dev(p);
        EXPECT_EQ(hex(dev.talk(text_request("LeS"))),
                  hex(text_answer(std::string("LeS0\n") + c.digits + "\n")));
        Bytes names = dev.talk(text_request("LeI"));
        if (c.names_refused) {
            EXPECT_EQ(hex(names), hex({NAK}));
        } else {
            EXPECT_EQ(hex(names), hex(text_answer("LeI\n\nO")));  // no names: no copy yet
        }
    }
}

}  // namespace
}  // namespace tx::sim::test
