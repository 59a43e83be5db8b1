// SPDX-License-Identifier: MIT
// Answer frames against the error number, extended value and detail text they leave: every
// check of a received frame and every row of the result code table, through the exchange.

#include <gtest/gtest.h>

#include "driver/errors.h"
#include "link/channel.h"
#include "stx/exchange.h"
#include "stx/peer_support.h"

namespace tx::stx {
namespace {

using namespace test;

// The exchange starts with extended value 99 and detail "before", so a row shows whether it
// leaves them, clears them or sets them.
constexpr uint32_t kBefore = 99;

// One case of the table: the test name, the mnemonic the exchange sends, the scripted device
// reply, and the error number, extended value and detail text the Driver must hold afterwards.
struct Row {
    const char* name;
    const char* mnemonic;
    Reply reply;
    uint8_t error;
    uint32_t extended;
    std::string detail;
};

// An answer whose header has the request's id in place of '#'.
Reply with_header(std::string header, std::string data) {
    // The reply is built from the request bytes so that the header can echo whatever id the
    // exchange chose; with request id 2, the header "#\x1DSA" becomes "2\x1DSA".
    return [header, data](const Bytes& request) {
        std::string h = header;
        // Each pass searches from the start again; this ends because the digits put in never
        // contain '#'.
        for (size_t at; (at = h.find('#')) != std::string::npos;)
            h.replace(at, 1, std::to_string(request_id(request)));
        return answer(h, data);
    };
}

// Data "0" is result code zero, so the row expects success, with the extended value reset from
// kBefore to 0 and the detail cleared from "before" to empty.
Row ok(const char* name, std::string header) {
    return {name, "DIR", with_header(std::move(header), "0"), 0, 0, ""};
}

// The detail text a refused header field leaves; message("frame_no", "0") names the field and
// quotes the text the device sent.
std::string message(const char* field, const char* text) {
    return std::string("MirloSTX:frame_from_dev->header->") + field + "->\"" + text + "\"";
}

// A header the frame check refuses: error 23, extended value left at kBefore, and the detail
// replaced by the field message.
Row bad_header(const char* name, std::string header, std::string detail) {
    return {name, "DIR", with_header(std::move(header), "0"), 23, kBefore, std::move(detail)};
}

// A fixed frame, sent whatever the request was; these frames fail before the header is read, so
// both the extended value and the detail keep their starting values.
Row refused(const char* name, Bytes frame) {
    return {name, "DIR", fixed(std::move(frame)), 23, kBefore, "before"};
}

// The header is the request id alone, so only the data section varies; rows whose code maps to an
// error number of its own keep the defaults of extended 0 and empty detail.
Row result(const char* name, const char* mnemonic, std::string data, uint8_t error,
           uint32_t extended = 0, std::string detail = "") {
    return {name, mnemonic, with_header("#", std::move(data)), error, extended, std::move(detail)};
}

// The byte before the closing ETX is the last of the four check digits; changing it means the
// frame's check digits no longer match.
Bytes with_bad_crc() {
    Bytes b = answer("", "0");
    b[b.size() - 2] ^= 1;
    return b;
}

// The four check digits sit just before the ETX, so this overwrites the second of them with a
// character that is not hex.
Bytes with_bad_digit() {
    Bytes b = answer("", "0");
    b[b.size() - 4] = 'g';
    return b;
}

// The answer has 9 bytes around the fill: STX, FS, "0", GS, four digits and ETX. The header is
// empty, so 1025 - 9 bytes of fill make a frame one byte over the 1024 limit.
Bytes too_long() {
    return answer("", "0\x1D" + std::string(1025 - 9, 'x'));
}

// A function-local static, so the test body and the name generator index the same rows;
// INSTANTIATE_TEST_SUITE_P calls it to size the range before any test runs.
const std::vector<Row>& rows() {
    static const std::vector<Row> table = {
        // The envelope: refused before the header, the detail text stays.
        refused("TooShort", bytes_of("\x02"
                                     "000\x03")),
        refused("NoFs", frame_of("")),
        refused("CheckDigitNotHex", with_bad_digit()),
        refused("CrcMismatch", with_bad_crc()),
        refused("LongerThan1024", too_long()),
        // The header checks in their order.
        ok("IdOneMayBeWritten", "1"),
        ok("IdWithSpaces", " # "),
        bad_header("IdWithALetter", "12a", message("command_id", "12a")),
        bad_header("IdTooLarge", "1000000000", message("command_id", "1000000000")),
        ok("StatusSa", "#\x1DSA"),
        bad_header("StatusOfTenCharacters",
                   "#\x1D"
                   "ABCDEFGHIJ",
                   message("receiver_status", "ABCDEFGHIJ")),
        {"StatusRefused", "DIR", with_header("#\x1DREFUSED42", "0"), 235, kBefore, "REFUSED42"},
        {"StatusAllIsRefused", "DIR",
         with_header("#\x1D"
                     "ALL",
                     "0"),
         235, kBefore, "ALL"},
        bad_header("FrameNoZero",
                   "#\x1D\x1D"
                   "0",
                   message("frame_no", "0")),
        bad_header("FrameNoTooLarge",
                   "#\x1D\x1D"
                   "1000000000",
                   message("frame_no", "1000000000")),
        bad_header("MaxFrameNoNotANumber", "#\x1D\x1D\x1Dx", message("max_frame_no", "x")),
        bad_header("FrameNoAboveMax",
                   "#\x1D\x1D"
                   "3\x1D"
                   "2",
                   message("frame_no", "3") + " > " + message("max_frame_no", "2")),
        ok("MaxFrameNoZeroAllowsAny",
           "#\x1D\x1D"
           "5\x1D"
           "0"),
        ok("FrameNoEqualToMax",
           "#\x1D\x1D 2 \x1D"
           "2"),
        bad_header("DataTransformationOther", "#\x1D\x1D\x1D\x1DXDT",
                   message("data_transformation", "XDT")),
        ok("DataTransformationNdt", "#\x1D\x1D\x1D\x1DNDT"),
        bad_header("DirectionOfTwoLetters",
                   "#\x1D\x1D\x1D\x1D\x1D"
                   "ab",
                   message("direction", "ab")),
        bad_header("DirectionNotALetter",
                   "#\x1D\x1D\x1D\x1D\x1D"
                   "1",
                   message("direction", "1")),
        ok("DirectionLowerCase", "#\x1D\x1D\x1D\x1D\x1Dr"),
        bad_header("SenderOfTenCharacters", "#\x1D\x1D\x1D\x1D\x1D\x1DSENDER7890",
                   message("sender", "SENDER7890")),
        ok("SenderOfNineCharacters", "#\x1D\x1D\x1D\x1D\x1D\x1DSENDER789"),
        // The result code.
        result("EmptyDataSection", "DIR", "", 0),
        result("ZeroWithFields", "DIR",
               "0\x1D"
               "A5",
               0),
        result("CodeNotANumber", "DIR", "x1", 23),
        result("CodeTooLarge", "DIR", "4294967296", 23),
        result("Code1", "SQR", "1\x1DSQR", 236, 1, "SQR"),
        result("Code1WithoutDetail", "SQR", "1", 236, 1, ""),
        result("Code2", "DIR", "2\x1DN5", 236, 2, "N5"),
        result("Code5WithoutDetail", "DIR", "5", 23),
        result("Code11", "DIR", "11\x1DN5\x1DQ1", 236, 11, "N5Q1"),
        result("Code13", "DIR", "13\x1DZ", 236, 13, "Z"),
        result("Code13WithoutDetail", "DIR", "13\x1D", 23),
        result("DetailUpToTheFirstEmptyField", "DIR",
               "7\x1D"
               "A1\x1D\x1D"
               "B2",
               236, 7, "A1"),
        result("Code12WithoutDetail", "YHR", "12", 23),
        result("Code12AD", "AIR",
               "12\x1D"
               "D",
               110),
        result("Code12AA", "AIR",
               "12\x1D"
               "A",
               105),
        result("Code12AF", "AIR",
               "12\x1D"
               "F",
               111),
        result("Code12CA", "CSR",
               "12\x1D"
               "A",
               203),
        result("Code12SB", "SQR",
               "12\x1D"
               "B",
               105),
        result("Code12YI", "YHR", "12\x1DI", 110),
        result("Code12YM", "YHR", "12\x1DM", 115),
        result("Code12YG", "YHR", "12\x1DG", 111),
        result("Code12YA", "YHR",
               "12\x1D"
               "A",
               236, 12, "A"),
        result("Code12RR", "RNR", "12\x1DR", 236, 12, "R"),
        result("Code101", "DIR", "101", 202),
        result("Code204", "DIR", "204", 101),
        result("Code229", "DIR", "229", 73),
        result("Code230", "DIR", "230", 69),
        result("Code400", "DIR", "400", 204),
        result("Code503", "DIR", "503", 71),
        result("Code504", "DIR", "504", 70),
        result("Code505", "DIR", "505", 70),
        result("Code507", "DIR", "507", 72),
        result("Code709", "DIR", "709", 74),
        result("Code709WithDetail", "DIR", "709\x1DX1", 74),
        result("OtherCode", "DIR", "14\x1DQ", 236, 14, "Q"),
        result("OtherCodeWithoutDetail", "DIR", " 300 ", 236, 300, ""),
        result("LargestCode", "DIR", "4294967295", 236, 4294967295u, ""),
    };
    return table;
}

// The parameter is an index into rows(), not the Row itself, so each Row is built once in the
// shared table.
class AnswerTable : public ::testing::TestWithParam<size_t> {};

TEST_P(AnswerTable, ErrorExtendedValueAndDetail) {
    const Row& row = rows()[GetParam()];
    // Loopback TCP: the frames are the same on every channel, and it opens at once.
    auto transport = tcp_transport();
    // The 2 passed to set_up is the timeout in seconds, as in the exchange tests' start().
    Driver d;
    transport->set_up(d, 2);
    // The peer has one scripted reply, which is enough for the single exchange each row makes.
    ScriptedPeer peer(transport->device_end(), {row.reply});
    link::open_channel(d);
    ASSERT_TRUE(d.link.channel_open);
    // These are set after open_channel, so the exchange starts from exactly kBefore and "before",
    // whatever opening the channel may record.
    d.error.extended = kBefore;
    d.error.detail = "before";

    // exchange reports success exactly when the row expects no error number.
    EXPECT_EQ(exchange(d, row.mnemonic), row.error == 0);
    EXPECT_EQ(d.error.number, row.error);
    EXPECT_EQ(d.error.extended, row.extended);
    EXPECT_EQ(d.error.detail, row.detail);
    link::close_channel(d);
}

// The name lambda turns each index into its row's name, so the names in the table must be unique
// and valid test names.
INSTANTIATE_TEST_SUITE_P(Rows, AnswerTable, ::testing::Range<size_t>(0, rows().size()),
                         [](const auto& info) { return std::string(rows()[info.param].name); });

}  // namespace
}  // namespace tx::stx
