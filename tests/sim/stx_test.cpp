// SPDX-License-Identifier: MIT
// MirloSTX requests driven with raw frames, byte-exact.

#include <gtest/gtest.h>

#include "sim/sim_support.h"

namespace tx::sim::test {
namespace {

// GS separates the fields of a data section. RS separates the parts inside a single status field.
const std::string GS = "\x1D", RS = "\x1E";

// The answer frame is expected to carry the request's id with its blanks trimmed.
struct Step {
    std::string id;  // the header: command id, empty for 1
    std::string request;
    std::string answer;  // data section of the answer
};

struct Row {
    const char* name;
    std::vector<Step> steps;
    // When this is set, the name is added to the profile's unknown_requests before the device is
    // built.
    std::string unknown = "";  // a request this device does not know
};

// Unlike hex(), this puts no spaces between bytes, giving the content of an "I" field: "hello"
// becomes "68656C6C6F". The 3-byte buffer holds two digits and the terminator.
std::string hex_of(const Bytes& b) {
    std::string out;
    char two[3];
    for (uint8_t x : b) {
        snprintf(two, sizeof two, "%02X", x);
        out += two;
    }
    return out;
}

// Each row gets a fresh device and card, so steps share state (listing and file cursors) only
// within their row. Listing entries give sizes in decimal (E300 for B.BIN) and times as
// yyMMddhhmmss. After the last entry, D0 answers an empty data section, and D1 starts again from
// A.TXT. A file is read with D1 and the path, then continued with D0 until an empty section. In
// card_errors, a bare number is the whole data section.
std::vector<Row> rows() {
    return {
        {"xtr",
         {{"", "XTR" + GS + "^",
           gs_join({"0", "BMirlo Vento", "C150", "DMirloSTX", "E2", "F1.07", "^C", "GFP"})}}},
        {"status_pages",
         {{"2", "YSR" + GS + "R4", gs_join({"0", "SA4" + RS + "B00010000"})},
          {"3", "YSR" + GS + "R2", gs_join({"0", "SA2" + RS + "B00000001"})},
          {"4", "YSR" + GS + "R6", gs_join({"0", "SA6" + RS + "B00000000"})},
          {"5", "YSR" + GS + "R7", gs_join({"12", "R"})},
          {"6", "YSR" + GS + "R0", gs_join({"12", "R"})},
          {"7", "YSR", gs_join({"12", "R"})}}},
        {"unique_number", {{"9", "FNR", gs_join({"0", "BEFG99887766"})}}},
        {"device_number", {{"10", "YNR", gs_join({"0", "F12"})}}},
        {"goods", {{"11", "AIR", gs_join({"0", "R100000", "S99", "T7", "U9"})}}},
        {"header_lines",
         {{"12", "YHR" + GS + "A1",
           gs_join({"0", "A1", "B           APTEKA POD LIPAMI", "C0", "D0", "E0"})},
          {"13", "YHR" + GS + "A3",
           gs_join({"0", "A3", "B          NIP 754-333-33-33", "C0", "D0", "E0"})},
          {"14", "YHR" + GS + "A4", gs_join({"12", "A"})}}},
        {"reports",
         {{"15", "RNR", gs_join({"0", "A151"})},
          {"16", "SQR" + GS + "A7", gs_join({"0", "A7", "B1950"})}}},
        {"reports_other_query", {{"17", "SQR" + GS + "A6", gs_join({"12", "A"})}}},
        {"code_page", {{"18", "XHR" + GS + "w", gs_join({"0", "wACP1250"})}}},
        {"error_texts",
         {{"19", "YER" + GS + "T605", gs_join({"0", "T605", "UBrak karty SD"})},
          {"20", "YER" + GS + "T4002", gs_join({"0", "T4002", "UB\xb3\xb9\x64 otwarcia pliku"})},
          {"21", "YER" + GS + "T123", gs_join({"0", "T123", "U"})}}},
        {"card_names", {{"22", "DIR", gs_join({"0", "AEFG99887766", "BEJ_20240301_0007", "C0"})}}},
        {"listing",
         {{"23", "DPR" + GS + "D1", gs_join({"0", "E5", "F240102102030", "G0", "H/A.TXT"})},
          {"24", "DPR" + GS + "D0", gs_join({"0", "E0", "F240203040506", "G1", "H/DOC"})},
          {"25", "DPR" + GS + "D0", gs_join({"0", "E300", "F241231235959", "G0", "H/DOC/B.BIN"})},
          {"26", "DPR" + GS + "D0", gs_join({"0", "E0", "F240615120000", "G0", "H/DOC/EMPTY.TXT"})},
          {"27", "DPR" + GS + "D0", ""},
          {"28", "DPR" + GS + "D0", ""},
          {"29", "DPR" + GS + "D1", gs_join({"0", "E5", "F240102102030", "G0", "H/A.TXT"})}}},
        {"file",
         {{"30", "DFR" + GS + "D1" + GS + "H/A.TXT", gs_join({"0", "I68656C6C6F"})},
          {"31", "DFR" + GS + "D0", ""},
          {"32", "DFR" + GS + "D0", "720"}}},
        {"binary_file",
         {{"33", "DFR" + GS + "D1" + GS + "H/DOC/B.BIN", gs_join({"0", "I" + hex_of(b_bin())})},
          {"34", "DFR" + GS + "D0", ""}}},
        {"empty_file", {{"", "DFR" + GS + "H\\DOC\\EMPTY.TXT" + GS + "D1", ""}}},
        {"card_errors",
         {{"35", "DPR" + GS + "D0", "717"},
          {"36", "DFR" + GS + "D0", "720"},
          {"37", "DFR" + GS + "D1" + GS + "H/NOPE", "4002"},
          {"38", "DFR" + GS + "D1" + GS + "H/DOC", "4002"},
          {"39", "DFR" + GS + "D1" + GS + "H/../A.TXT", "716"},
          {"40", "DFR" + GS + "D1" + GS + "HA.TXT", "716"},
          {"41", "DFR" + GS + "D1" + GS + "H/", "716"},
          {"42", "DFR" + GS + "D1", gs_join({"12", "H"})},
          {"43", "DFR" + GS + "D2" + GS + "H/A.TXT", gs_join({"12", "D"})},
          {"44", "DPR", gs_join({"12", "D"})},
          {"45", "DPR" + GS + "D1" + GS + "D1", gs_join({"12", "D"})}}},
        {"unknown_request", {{"46", "QQR", gs_join({"1", "QQR"})}, {"47", "", "1"}}},
        {"request_unknown_to_the_profile",
         {{"48", "SQR" + GS + "A7", gs_join({"1", "SQR"})}},
         "SQR"},
        {"large_command_id", {{"999999999", "RNR", gs_join({"0", "A151"})}}},
        {"command_id_with_blanks", {{" 7 ", "RNR", gs_join({"0", "A151"})}}},
    };
}

class StxRequest : public ::testing::TestWithParam<Row> {};

// The id is trimmed of blanks: " 7 " becomes "7". For an empty or all-blank id, find_first_not_of
// returns npos, so the first erase clears the string. The second then finds npos, and npos + 1
// wraps to 0, which erases nothing.
TEST_P(StxRequest, AnswersByteForByte) {
    Profile p = shipped_profile("stx-150");
    // The profile is changed before TestDevice is built, because the device takes its own copy of
    // the Profile.
    if (!GetParam().unknown.empty()) p.unknown_requests.insert(GetParam().unknown);
    TestDevice dev(p);
    for (const Step& s : GetParam().steps) {
        std::string id = s.id;
        id.erase(0, id.find_first_not_of(' '));
        id.erase(id.find_last_not_of(' ') + 1);
        EXPECT_EQ(hex(dev.talk(stx_frame(s.id, s.request))), hex(stx_frame(id, s.answer)))
            << s.request;
    }
}

// The row names become the test names, so they must stay letters, digits and underscores, as gtest
// requires.
INSTANTIATE_TEST_SUITE_P(Table, StxRequest, ::testing::ValuesIn(rows()),
                         [](const auto& info) { return std::string(info.param.name); });

// With full_header set, the answer header has seven GS-separated fields: the id, "SA", three empty
// fields, "d" and "FP". The request header is still just the id, and an empty id stays an empty
// first field.
TEST(Stx, FullHeaderCarriesReceiverStatusDirectionAndSender) {
    Profile p = shipped_profile("stx-150");
    p.full_header = true;
    TestDevice dev(p);
    EXPECT_EQ(hex(dev.talk(stx_frame("5", "RNR"))),
              hex(stx_frame(gs_join({"5", "SA", "", "", "", "d", "FP"}), gs_join({"0", "A151"}))));
    EXPECT_EQ(hex(dev.talk(stx_frame("", "RNR"))),
              hex(stx_frame(gs_join({"", "SA", "", "", "", "d", "FP"}), gs_join({"0", "A151"}))));
}

TEST(Stx, LowerCaseCheckDigitsAreAccepted) {
    TestDevice dev("stx-150");
    Bytes request = stx_frame("3", "RNR");
    // The four check digits sit just before ETX, at indices size-5 through size-2. Only hex
    // letters among them change case.
    for (size_t i = request.size() - 5; i < request.size() - 1; ++i)
        request[i] = std::tolower(request[i]);
    EXPECT_EQ(hex(dev.talk(request)), hex(stx_frame("3", gs_join({"0", "A151"}))));
}

// The header is 9 + 2 + 1 + 2 characters plus 6 separators, which is 20 bytes, so the overhead is
// 30. A 1024-byte frame then carries at most (1024 - 30) / 2 = 497 file bytes, and 2000 bytes need
// at least 5 blocks. The loop allows 10 blocks and stops at the empty-data frame.
TEST(Stx, BlocksFitTheAnswerFrameLimit) {
    Profile p = shipped_profile("stx-150");
    p.full_header = true;
    TestDevice dev(p);
    // A 2000-byte file in the largest blocks, with the largest command id.
    Bytes content(2000);
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<uint8_t>(i * 7);
    // The file is written into the card folder after the device exists. The test expects the
    // device to find it there on request.
    std::string path = dev.dir.path() + "/BIG.BIN";
    FILE* f = fopen(path.c_str(), "wb");
    fwrite(content.data(), 1, content.size(), f);
    fclose(f);
    const std::string header = gs_join({"999999999", "SA", "", "", "", "d", "FP"});
    Bytes answer = dev.talk(stx_frame("999999999", "DFR" + GS + "D1" + GS + "H/BIG.BIN"));
    EXPECT_GE(answer.size(), 1000u);
    size_t total = 0;
    for (int blocks = 0; blocks < 10 && answer != stx_frame(header, ""); ++blocks) {
        EXPECT_LE(answer.size(), 1024u);
        size_t overhead = 1 + header.size() + 1 + 3 + 4 + 1;  // STX header FS "0" GS "I" digits ETX
        ASSERT_GT(answer.size(), overhead);
        total += (answer.size() - overhead) / 2;
        answer = dev.talk(stx_frame("999999999", "DFR" + GS + "D0"));
    }
    EXPECT_EQ(total, content.size());
}

// In each of these states, the card requests DIR and DPR answer only the state's code, while RNR,
// which does not read the card, answers as usual.
TEST(Stx, CardStatesAreTheDeviceErrors) {
    struct Case {
        CardState state;
        const char* code;
    } cases[] = {{CardState::missing, "605"},
                 {CardState::uninitialised, "615"},
                 {CardState::verifying, "613"},
                 {CardState::bad, "610"}};
    for (const Case& c : cases) {
        Profile p = shipped_profile("stx-150");
        p.card_state = c.state;
        TestDevice dev(p);
        EXPECT_EQ(hex(dev.talk(stx_frame("2", "DIR"))), hex(stx_frame("2", c.code)));
        EXPECT_EQ(hex(dev.talk(stx_frame("3", "DPR" + GS + "D1"))), hex(stx_frame("3", c.code)));
        EXPECT_EQ(hex(dev.talk(stx_frame("4", "RNR"))),
                  hex(stx_frame("4", gs_join({"0", "A151"}))));
    }
}

// A fresh card still reports its unique number, but the B field is empty and the first listing
// request returns an empty data section.
TEST(Stx, FreshCardHasNoBackupNameAndNoEntries) {
    Profile p = shipped_profile("stx-150");
    p.card_state = CardState::fresh;
    TestDevice dev(p);
    EXPECT_EQ(hex(dev.talk(stx_frame("2", "DIR"))),
              hex(stx_frame("2", gs_join({"0", "AEFG99887766", "B", "C0"}))));
    EXPECT_EQ(hex(dev.talk(stx_frame("3", "DPR" + GS + "D1"))), hex(stx_frame("3", "")));
}

TEST(Stx, NoReportsFlagSetsBit8OfPage6) {
    Profile p = shipped_profile("stx-150");
    p.no_reports_flag = true;
    TestDevice dev(p);
    // Only the flag differs from the stx-150 page 6 in the table, where the B field reads
    // 00000000.
    EXPECT_EQ(hex(dev.talk(stx_frame("2", "YSR" + GS + "R6"))),
              hex(stx_frame("2", gs_join({"0", "SA6" + RS + "B00000008"}))));
}

// The frame produces no output and leaves no request half-read, so the following ESC 255 is
// answered at once.
TEST(Stx, ClassicDevicesIgnoreFrames) {
    TestDevice dev("classic-116");
    EXPECT_EQ(hex(dev.talk(stx_frame("", "XTR" + GS + "^"))), "");
    EXPECT_FALSE(dev.session.mid_request());
    EXPECT_EQ(hex(dev.talk(esc(255))), hex({0x06, 116}));
}

TEST(Stx, MirloStxDeviceStillAnswersTheClassicTypeProbe) {
    TestDevice dev("stx-150");
    EXPECT_EQ(hex(dev.talk(esc(29))), hex({0x15}));
    EXPECT_EQ(hex(dev.talk(esc(254))), hex({0x06, 150, 2, 'C'}));
    // "02" is the hex of STX, which shows that a frame answer follows the classic probes on the
    // same device.
    EXPECT_EQ(hex(dev.talk(stx_frame("", "XTR" + GS + "^"))).substr(0, 2), "02");
}

}  // namespace
}  // namespace tx::sim::test
