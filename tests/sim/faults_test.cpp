// SPDX-License-Identifier: MIT
// Each fault of the table, on the request it names and only there.

#include "sim/faults.h"

#include <gtest/gtest.h>

#include "sim/crc.h"
#include "sim/sim_support.h"

namespace tx::sim::test {
namespace {

// Drives a TestDevice through table rows, each naming a device profile, fault specs and an exact
// script of requests and answers, to check that each fault fires on its named request and
// occurrence while the other exchanges stay normal. The helpers build the expected spoiled answers
// (wrong check bytes, padded name replies, CRC-tagged text blocks) with the sim_support builders.
// Each row runs on a fresh device with its faults added before the first request, so occurrence
// counts start at that device's first exchange. Separate tests cover faults whose effect is not an
// answer (drop, timed stall), the text end checksum, and the parsing of fault specs.
constexpr uint8_t ACK = 0x06, NAK = 0x15;
const std::string GS = "\x1D";

// One exchange: the bytes handed to TestDevice::talk and the exact bytes expected back. An empty
// out means the device must stay silent, as the stall rows expect.
struct Step {
    Bytes in;
    Bytes out;
};

// A table row whose steps all run in order on one device, so a fault counted by occurrence sees
// every earlier step. name becomes the gtest case name, so it must be unique and use only letters,
// digits and underscores.
struct Row {
    const char* name;
    const char* profile;
    std::vector<std::string> faults;
    std::vector<Step> steps;
};

// Every entry of the test card in one text-access answer.
const char* const kTextListing =
    "LeLfA:\\A.TXT\n5\n20240102102030\n\ndA:\\DOC\n0\n20240203040506\n\n"
    "fA:\\DOC\\B.BIN\n12C\n20241231235959\n\nfA:\\DOC\\EMPTY.TXT\n0\n20240615120000\n";

// The normal answer these classic rows expect to escape 91: ACK and one further byte.
Bytes ok91() {
    return {ACK, 0x58};
}

// The first n bytes of the card's B.BIN, for a block cut short; if n is past the file's length,
// resize pads with zero bytes.
Bytes first_of_b_bin(size_t n) {
    Bytes b = b_bin();
    b.resize(n);
    return b;
}

// B.BIN as a string, so text_block can wrap the whole file.
std::string b_bin_text() {
    Bytes b = b_bin();
    return std::string(b.begin(), b.end());
}

// Spoils only the last byte of a normal 104 reply. XOR with the nonzero 0x5A always changes that
// byte, so the reply can never match by chance.
Bytes reply_with_wrong_check(const Bytes& positions) {
    Bytes r = reply_104(positions);
    r.back() ^= 0x5A;
    return r;
}

// The name payload of a 104 reply: the 11-byte device name and the 16-byte backup name,
// zero-padded to 41 bytes (11 plus a 30-byte backup field), then a trailing 1, for 42 bytes in
// all.
Bytes names_116() {
    Bytes p = cat({bytes("ABC12345678"), bytes("EJ_20240102_0001")});
    p.resize(41, 0);
    p.push_back(1);
    return p;
}

// Same layout as names_116 but with chosen names: the bytes after the device name are padded to
// 30. For .. and .. the four name bytes become 32, and the trailing 1 makes 33.
Bytes hostile_names_104(const std::string& dev, const std::string& backup) {
    Bytes p = cat({bytes(dev), bytes(backup)});
    p.resize(dev.size() + 30, 0);
    p.push_back(1);
    return reply_104(p);
}

// A LeC text answer carrying data, a line end and the CRC-16/ARC of data, high byte first. crc_xor
// is applied before the split, so 0x0100 spoils only the high byte and 0 gives the correct block.
Bytes text_block(const std::string& data, uint16_t crc_xor) {
    uint16_t crc = crc16_arc(bytes(data)) ^ crc_xor;
    return text_answer("LeC" + data + "\n" + static_cast<char>(crc >> 8) +
                       static_cast<char>(crc & 0xFF));
}

Bytes spoil_digits(Bytes frame) {
    // The check digits are the four bytes before ETX; the device flips bits 0x0101 of the CRC.
    std::string digits(frame.end() - 5, frame.end() - 1);
    // Example: the digits 1A2B parse to 0x1A2B, and XOR with 0x0101 gives 0x1B2A, written back as
    // 1B2A over the same four bytes, so the frame length does not change.
    unsigned v = std::stoul(digits, nullptr, 16) ^ 0x0101;
    char text[8];
    snprintf(text, sizeof text, "%04X", v);
    std::copy(text, text + 4, frame.end() - 5);
    return frame;
}

// The DIR answer body stx-150 gives for the test card, with its fields joined by GS; the rows that
// spoil DIR are compared against it.
const std::string kDir = gs_join({"0", "AEFG99887766", "BEJ_20240301_0007", "C0"});

// Fault specs read kind:request:occurrence with an optional argument, where occurrence is n, n-m,
// n+ or *, as SpecsAreParsedOrRefused pins down. A request such as 104.0 is counted on the data
// byte 0 sent after escape 104, so crc:104.0:2 spoils the reply in step four, the second such
// exchange.
std::vector<Row> rows() {
    // Worked counts: nak:*:2-3 counts every request, so the 104 in step two and the 91 in step
    // three get NAK and the fourth request is served. busy:104:2:2 makes the second and third 104
    // answer 134, with escape 29 then reading back 0x68 and 0x01. status:104:1:134:0x6805 splits
    // its code into 0x68 and 0x05 the same way. undersize:LeLBT:1:7 adds 7 to each file size, so 5
    // becomes C, 12C becomes 133 and 0 becomes 7, while the directory stays 0.
    return {
        {"noise_before_classic_answer",
         "classic-116",
         {"noise:91:2"},
         {{esc(91), ok91()}, {esc(91), cat({{0xFF, 0x00, 0x55}, ok91()})}, {esc(91), ok91()}}},
        {"noise_of_given_length_before_frame",
         "stx-150",
         {"noise:DIR:1:5"},
         {{stx_frame("4", "DIR"), cat({{0xFF, 0x00, 0x55, 0xAA, 0x11}, stx_frame("4", kDir)})}}},
        {"wrong_check_byte_104",
         "classic-116",
         {"crc:104:1"},
         {{esc(104), {ACK}}, {{0}, reply_with_wrong_check(names_116())}}},
        {"wrong_check_byte_104_on_a_sub_function",
         "classic-116",
         {"crc:104.0:2"},
         {{esc(104), {ACK}},
          {{0}, reply_104(names_116())},
          {esc(104), {ACK}},
          {{0}, reply_with_wrong_check(names_116())}}},
        {"wrong_check_digits",
         "stx-150",
         {"crc:DIR:1"},
         {{stx_frame("4", "DIR"), spoil_digits(stx_frame("4", kDir))}}},
        {"wrong_block_crc_text",
         "text-130",
         {"crc:LeBRAW:1"},
         {{text_request("LeBRAW\n/A.TXT"), text_block("hello", 0x0100)}}},
        {"nak_second_91",
         "classic-116",
         {"nak:91:2"},
         {{esc(91), ok91()}, {esc(91), {NAK}}, {esc(91), ok91()}}},
        {"nak_after_data", "classic-116", {"nak:104.0:1"}, {{esc(104), {ACK}}, {{0}, {NAK}}}},
        {"nak_text", "text-130", {"nak:LeI:1"}, {{text_request("LeI"), {NAK}}}},
        {"nak_on_any_request",
         "classic-116",
         {"nak:*:2-3"},
         {{esc(91), ok91()},
          {esc(104), {NAK}},
          {esc(91), {NAK}},
          {esc(104), {ACK}},
          {{0}, reply_104(names_116())}}},
        {"nak_from_the_third_on",
         "classic-116",
         {"nak:91:3+"},
         {{esc(91), ok91()}, {esc(91), ok91()}, {esc(91), {NAK}}, {esc(91), {NAK}}}},
        {"busy_card_twice",
         "classic-116",
         {"busy:104:2:2"},
         {{esc(104), {ACK}},
          {{0}, reply_104(names_116())},
          {esc(104), {ACK}},
          {{0}, {134}},
          {esc(29), {ACK}},
          {{1}, {0, 0x68, 1}},
          {esc(29), {ACK}},
          {{2}, {0, 0x01}},
          {esc(104), {ACK}},
          {{0}, {134}},
          {esc(104), {ACK}},
          {{0}, reply_104(names_116())}}},
        {"busy_card_244",
         "classic-116",
         {"busy:244:1"},
         {{esc(244), {ACK, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0x04, 0, 0}},
          {esc(244), {ACK, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0, 0, 0}}}},
        {"busy_card_text",
         "text-130",
         {"busy:LeS:1:2"},
         {{text_request("LeS"), text_answer("LeS0\n03\n")},
          {text_request("LeS"), text_answer("LeS0\n03\n")},
          {text_request("LeS"), text_answer("LeS0\n05\n")}}},
        {"card_changed_mid_copy",
         "classic-116",
         {"card-change:104.4:1"},
         {{esc(104), {ACK}},
          {open_104("/DOC/B.BIN"), reply_104(cat({{200}, first_of_b_bin(200)}))},
          {esc(104), {ACK}},
          {{4}, {134}},
          {esc(29), {ACK}},
          {{1}, {0, 0x68, 1}},
          {esc(29), {ACK}},
          {{2}, {0, 0x03}},
          {esc(104), {ACK}},
          {{4}, {134}}}},
        {"card_changed_stx",
         "stx-150",
         {"card-change:DFR:2"},
         {{stx_frame("2", "DFR" + GS + "D1" + GS + "H/A.TXT"),
           stx_frame("2", gs_join({"0", "I68656C6C6F"}))},
          {stx_frame("3", "DFR" + GS + "D0"), stx_frame("3", "719")},
          {stx_frame("4", "DFR" + GS + "D0"), stx_frame("4", "720")}}},
        {"card_changed_text",
         "text-130",
         {"card-change:LeC:1"},
         {{text_request("LeBRAW\n/DOC/B.BIN"), text_block(b_bin_text(), 0)},
          {text_request("LeC"), {NAK}},
          {text_request("LeC"), {NAK}}}},
        {"foreign_command_id_first",
         "stx-150",
         {"foreign-id:DIR:1"},
         {{stx_frame("4", "DIR"), cat({stx_frame("1004", kDir), stx_frame("4", kDir)})}}},
        {"upper_case_direction_first",
         "stx-150",
         {"upper-direction:DIR:1"},
         {{stx_frame("4", "DIR"),
           cat({stx_frame(gs_join({"4", "", "", "", "", "D"}), kDir), stx_frame("4", kDir)})}}},
        {"status_134_with_extended_code",
         "classic-116",
         {"status:104:1:134:0x6805"},
         {{esc(104), {ACK}},
          {{1}, {134}},
          {esc(29), {ACK}},
          {{1}, {0, 0x68, 1}},
          {esc(29), {ACK}},
          {{2}, {0, 0x05}}}},
        {"status_as_confirmation_byte", "classic-116", {"status:91:1:22"}, {{esc(91), {22}}}},
        {"status_on_reply", "classic-116", {"status:157:1:19"}, {{esc(157), {ACK}}, {{1}, {19}}}},
        {"stx_result_code_with_detail",
         "stx-150",
         {"status:YSR:2:12:R"},
         {{stx_frame("", "YSR" + GS + "R1"), stx_frame("", gs_join({"0",
                                                                    "SA1\x1E"
                                                                    "B00000000"}))},
          {stx_frame("2", "YSR" + GS + "R2"), stx_frame("2", gs_join({"12", "R"}))}}},
        {"stx_result_code_alone",
         "stx-150",
         {"status:DIR:1:4003"},
         {{stx_frame("2", "DIR"), stx_frame("2", "4003")}}},
        {"stall_without_answer",
         "stx-150",
         {"stall:DIR:1"},
         {{stx_frame("2", "DIR"), {}}, {stx_frame("3", "DIR"), stx_frame("3", kDir)}}},
        {"stall_classic", "classic-116", {"stall:91:1"}, {{esc(91), {}}, {esc(91), ok91()}}},
        {"hostile_names_dotdot_classic",
         "classic-116",
         {"hostile-name:104:1:dotdot"},
         {{esc(104), {ACK}}, {{0}, hostile_names_104("..", "..")}}},
        {"hostile_names_separator_stx",
         "stx-150",
         {"hostile-name:DIR:1:separator"},
         {{stx_frame("2", "DIR"), stx_frame("2", gs_join({"0", "AABC/DEF", "BX\\Y", "C0"}))}}},
        {"hostile_names_absolute_text",
         "text-130",
         {"hostile-name:LeI:1:absolute"},
         {{text_request("LeI"), text_answer("LeICDE11223344\n/tmp/escape\nO")}}},
        {"hostile_entry_stx",
         "stx-150",
         {"hostile-entry:DPR:1:dotdot"},
         {{stx_frame("2", "DPR" + GS + "D1"),
           stx_frame("2", gs_join({"0", "E6", "F240102100000", "G0", "H/../escape.txt"}))},
          {stx_frame("3", "DPR" + GS + "D0"),
           stx_frame("3", gs_join({"0", "E5", "F240102102030", "G0", "H/A.TXT"}))}}},
        {"hostile_entry_classic",
         "classic-116",
         {"hostile-entry:104.1:1:absolute"},
         {{esc(104), {ACK}},
          {{1},
           reply_104(cat({{3, 6, 0, 0, 0, 0x20, 0x24, 0x01, 0x02, 0x10, 0x00, 0x00},
                          bytes("//escape.txt")}))}}},
        {"hostile_entry_text",
         "text-130",
         {"hostile-entry:LeLBT:1:separator"},
         {{text_request("LeLBT"),
           text_answer(
               "LeLf/"
               "sub\\..\\..\\escape.txt\n6\n20240102100000\n\nfA:\\A.TXT\n5\n20240102102030\n\n"
               "dA:\\DOC\n0\n20240203040506\n\nfA:\\DOC\\B.BIN\n12C\n20241231235959\n\n"
               "fA:\\DOC\\EMPTY.TXT\n0\n20240615120000\n")}}},
        {"undersize_stx",
         "stx-150",
         {"undersize:DPR:1"},
         {{stx_frame("2", "DPR" + GS + "D1"),
           stx_frame("2", gs_join({"0", "E10", "F240102102030", "G0", "H/A.TXT"}))}}},
        {"undersize_by_arg_text",
         "text-130",
         {"undersize:LeLBT:1:7"},
         {{text_request("LeLBT"),
           text_answer("LeLfA:\\A.TXT\nC\n20240102102030\n\ndA:\\DOC\n0\n20240203040506\n\n"
                       "fA:\\DOC\\B.BIN\n133\n20241231235959\n\n"
                       "fA:\\DOC\\EMPTY.TXT\n7\n20240615120000\n")}}},
        {"loop_listing_again_text",
         "text-130",
         {"loop-listing:LeLC:1"},
         {{text_request("LeLBT"), text_answer(kTextListing)},
          {text_request("LeLC"), text_answer(kTextListing)}}},
        {"loop_listing_repeat_stx",
         "stx-150",
         {"loop-listing:DPR:2:repeat"},
         {{stx_frame("2", "DPR" + GS + "D1"),
           stx_frame("2", gs_join({"0", "E5", "F240102102030", "G0", "H/A.TXT"}))},
          {stx_frame("3", "DPR" + GS + "D0"),
           stx_frame("3", gs_join({"0", "E5", "F240102102030", "G0", "H/A.TXT"}))}}},
        {"loop_listing_endless_stx",
         "stx-150",
         {"loop-listing:DPR:*:endless"},
         {{stx_frame("2", "DPR" + GS + "D1"),
           stx_frame("2", gs_join({"0", "E0", "F240102100000", "G1", "H/LOOP1"}))},
          {stx_frame("3", "DPR" + GS + "D0"),
           stx_frame("3", gs_join({"0", "E0", "F240102100000", "G1", "H/LOOP2"}))}}},
    };
}

// Parameterised fixture; each instance gets one Row.
class FaultRow : public ::testing::TestWithParam<Row> {};

// Replays a row's steps through talk and compares hex strings, so a mismatch prints readable
// bytes; the step number in the message counts from 1.
TEST_P(FaultRow, HitsItsRequestAndOccurrence) {
    TestDevice dev(GetParam().profile);
    for (const std::string& f : GetParam().faults)
        dev.add_fault(f);
    for (size_t i = 0; i < GetParam().steps.size(); ++i) {
        const Step& s = GetParam().steps[i];
        Bytes out = dev.talk(s.in);
        EXPECT_EQ(hex(out), hex(s.out)) << "step " << i + 1;
    }
}

// One test per row, named by the row's name field.
INSTANTIATE_TEST_SUITE_P(Table, FaultRow, ::testing::ValuesIn(rows()),
                         [](const auto& info) { return std::string(info.param.name); });

// A text-130 device reads A.TXT with LeBRAW, and the LeC that follows gets an 11-byte answer: LeE
// at bytes 4 to 6 and a 32-bit checksum, high byte first, at bytes 7 to 10. The test computes the
// checksum over hello, the content the wrong_block_crc_text row reads from A.TXT. It applies the
// reflected polynomial 0xEDB88320 bit by bit, starting from zero with no final inversion, and
// requires the sent value to differ.
TEST(Faults, WrongEndChecksumInTextAccess) {
    TestDevice dev("text-130");
    dev.add_fault("crc:LeC:1");
    dev.talk(text_request("LeBRAW\n/A.TXT"));
    Bytes end = dev.talk(text_request("LeC"));
    ASSERT_EQ(end.size(), 11u);
    uint32_t sum = 0;
    for (uint8_t b : bytes("hello")) {
        sum ^= b;
        for (int bit = 0; bit < 8; ++bit)
            sum = (sum & 1) ? (sum >> 1) ^ 0xEDB88320u : sum >> 1;
    }
    uint32_t sent = end[7] << 24 | end[8] << 16 | end[9] << 8 | end[10];
    EXPECT_NE(sent, sum);
    EXPECT_EQ(std::string(end.begin() + 4, end.begin() + 7), "LeE");
}

// A drop fault turns the first DIR into a single drop action from feed, with no answer action
// beside it.
TEST(Faults, DropEndsTheConnection) {
    TestDevice dev("stx-150");
    dev.add_fault("drop:DIR:1");
    Actions a = dev.session.feed(stx_frame("2", "DIR"));
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].kind, Action::Kind::drop);
}

// The fourth field of a stall spec sets the pause. feed returns a pause action of 1500 followed by
// the normal answer, whereas stall_classic, which has no fourth field, gets no answer at all.
TEST(Faults, StallWithATimeAnswersLate) {
    TestDevice dev("classic-116");
    dev.add_fault("stall:91:1:1500");
    Actions a = dev.session.feed(esc(91));
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a[0].kind, Action::Kind::pause);
    EXPECT_EQ(a[0].pause.count(), 1500);
    EXPECT_EQ(hex(a[1].bytes), hex(ok91()));
}

// Each accepted case gives its expected first and last occurrence: n sets both, n-m gives the
// range, and n+ and * run to UINT32_MAX, with * starting at 1. busy's fourth field counts
// occurrences, so busy:104:2:3 covers 2 to 4. The refused cases include a missing or zero
// occurrence, a reversed range, an empty request, an unknown kind, status without a numeric code,
// an unknown argument word, a non-numeric length and extra fields, and each must fill error.
TEST(Faults, SpecsAreParsedOrRefused) {
    struct Case {
        const char* text;
        bool good;
        uint32_t first, last;
    } cases[] = {
        {"nak:104:3", true, 3, 3},
        {"nak:104.4:2-5", true, 2, 5},
        {"nak:*:4+", true, 4, UINT32_MAX},
        {"crc:DFR:*", true, 1, UINT32_MAX},
        {"busy:104:2:3", true, 2, 4},
        {"busy:104:2", true, 2, 2},
        {"status:104:1:134:0x6803", true, 1, 1},
        {"stall:DIR:1:2500", true, 1, 1},
        {"hostile-entry:DPR:1:dotdot", true, 1, 1},
        {"undersize:DPR:*", true, 1, UINT32_MAX},
        {"undersize:DPR:1:100", true, 1, 1},
        {"loop-listing:LeLC:2+", true, 2, UINT32_MAX},
        {"loop-listing:DPR:1:endless", true, 1, 1},
        {"loop-listing:DPR:1:sideways", false, 0, 0},
        {"undersize:DPR:1:much", false, 0, 0},
        {"nak:104", false, 0, 0},
        {"nak:104:0", false, 0, 0},
        {"nak:104:5-2", false, 0, 0},
        {"nak::1", false, 0, 0},
        {"jam:104:1", false, 0, 0},
        {"status:104:1", false, 0, 0},
        {"status:104:1:x", false, 0, 0},
        {"hostile-name:DIR:1:weird", false, 0, 0},
        {"noise:DIR:1:many", false, 0, 0},
        {"nak:104:1:a:b:c", false, 0, 0},
    };
    for (const Case& c : cases) {
        std::string error;
        auto f = parse_fault(c.text, error);
        EXPECT_EQ(f.has_value(), c.good) << c.text;
        // Bounds are compared only when parsing succeeded as expected, so a wrong has_value
        // reports just that one failure.
        if (f && c.good) {
            EXPECT_EQ(f->first, c.first) << c.text;
            EXPECT_EQ(f->last, c.last) << c.text;
        }
        if (!c.good) {
            EXPECT_FALSE(error.empty()) << c.text;
        }
    }
}

}  // namespace
}  // namespace tx::sim::test
