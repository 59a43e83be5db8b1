// SPDX-License-Identifier: MIT
// The classic exchange against the simulator on a pseudo-terminal (through termios), on the
// in-process line and over TCP: the bytes both ways, the extended status, the re-synchronisation
// and the line errors.

#include "link/classic.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/errors.h"
#include "integration/integration_support.h"
#include "link/inproc_line.h"

namespace tx::integration {
namespace {

constexpr uint32_t kAnswerSeconds = 5;

struct ClassicCase {
    const char* name;
    const char* profile;
    std::vector<std::string> faults;
    uint32_t type_code;  // as the identification would have found it
    // The request: command code, confirmation length, data bytes, reply length.
    uint8_t code, confirmation;
    Bytes data;
    uint8_t reply;
    // The outcome.
    uint8_t error;
    uint32_t extended;
    Bytes reply_from_2;               // the start of the reply positions 2..
    std::vector<std::string> served;  // by the device
    std::vector<std::string> trace;   // the start of each TRANS.TXT line
};

// Reply positions 2.. of command 104 sub-function 0 on the classic-116 card: the device folder,
// the backup folder in 30 bytes, and the byte 1 at position 32 + the device folder's length.
Bytes card_names() {
    std::string device = "ABC12345678", backup = "EJ_20240102_0001";
    Bytes out(device.begin(), device.end());
    out.insert(out.end(), backup.begin(), backup.end());
    out.resize(device.size() + 30, 0);
    out.push_back(1);
    return out;
}

// clang-format off
const std::vector<ClassicCase>& classic_cases() {
    static const std::vector<ClassicCase> cases = {
        {"TypeQuery254", "classic-100", {}, 0,
         254, 4, {}, 0,
         0, 0, {100, 3, 'B'},
         {"254 -> ok"},
         {"PC > x1B|xFE", "PC < x06|x64|x03|x42"}},
        {"InformationBlock0", "classic-116", {}, 0,
         29, 1, {3, 0}, 131,
         0, 0, {24, 116, 5, 'A'},
         {"29.3 -> ok"},
         {"PC > x1B|x1D", "PC < x06", "PC > x03|x00", "PC < x00|x18|x74|x05|x41|"}},
        {"Status134ReadsTheExtendedStatus", "classic-116", {"status:104:1:134:0x6805"}, 116,
         104, 1, {0}, 215,
         err::kExtended, 0x6805, {},
         {"104.0 -> status 134 ext 6805 [fault status]", "29.1 -> ok", "29.2 -> ok"},
         {"PC > x1B|x68", "PC < x06", "PC > x00", "PC < x86",
          "PC > x1B|x1D", "PC < x06", "PC > x01", "PC < x00|x68|x01",
          "PC > x1B|x1D", "PC < x06", "PC > x02", "PC < x00|x05"}},
        {"CardNames104", "classic-116", {}, 116,
         104, 1, {0}, 215,
         0, 0, card_names(),
         {"104.0 -> ok"},
         {"PC > x1B|x68", "PC < x06", "PC > x00", "PC < x00|x41|x42|x43|"}},
        {"BadCheckByte104", "classic-116", {"crc:104:1"}, 116,
         104, 1, {0}, 215,
         46, 0, card_names(),
         {"104.0 -> ok (bad check byte) [fault crc]"},
         {}},
        {"NakResynchronisesType151", "resync-151", {"nak:91:1"}, 151,
         91, 2, {}, 0,
         0, 0, {0x38},
         {"91 -> NAK [fault nak]", "10 -> ok", "11 -> ok", "91 -> ok"},
         {"PC > x1B|x5B", "PC < x15",
          "PC > x1B|x0A", "PC < x06|",  // and the 26 challenge bytes
          "PC > x1B|x0B", "PC < x06", "PC > x", "PC < x00",
          "PC > x1B|x5B", "PC < x06|x38"}},
        {"NakIsFinalForType150", "stx-150", {"nak:91:1"}, 150,
         91, 2, {}, 0,
         24, 0, {},
         {"91 -> NAK [fault nak]"},
         {"PC > x1B|x5B", "PC < x15"}},
    };
    return cases;
}
// clang-format on

struct ClassicParam {
    Line line;
    size_t index;
};

class ClassicExchange : public ::testing::TestWithParam<ClassicParam> {};

TEST_P(ClassicExchange, BytesErrorsAndDeviceRequests) {
    const ClassicCase& c = classic_cases()[GetParam().index];
    SimDevice sim(c.profile);
    for (const auto& f : c.faults)
        sim.add_fault(f);
    SimLine line(sim, GetParam().line);
    TempDir work;
    Driver d;
    line.associate(d, 0, kAnswerSeconds);
    d.trans_on = true;
    d.paths.trans = work.path() + "/TRANS.TXT";
    ASSERT_TRUE(open_test_channel(d)) << int(d.error.number);
    d.device.type_code = c.type_code;

    std::copy(c.data.begin(), c.data.end(), d.link.request.begin() + 1);
    link::classic_command(d, c.code, c.confirmation, static_cast<uint8_t>(c.data.size()), c.reply);

    EXPECT_EQ(d.error.number, c.error);
    EXPECT_EQ(d.error.extended, c.extended);
    Bytes reply(d.link.reply.begin() + 2, d.link.reply.begin() + 2 + c.reply_from_2.size());
    EXPECT_EQ(reply, c.reply_from_2);
    EXPECT_EQ(sim.served(), c.served);
    if (!c.trace.empty()) {
        auto lines = trans_lines(d.paths.trans);
        ASSERT_EQ(lines.size(), c.trace.size());
        for (size_t i = 0; i < lines.size(); ++i)
            EXPECT_EQ(lines[i].substr(0, c.trace[i].size()), c.trace[i]) << "line " << i;
    }
    close_test_channel(d);
}

std::vector<ClassicParam> classic_params() {
    std::vector<ClassicParam> out;
    for (Line line : {Line::pty, Line::inproc, Line::tcp}) {
        for (size_t i = 0; i < classic_cases().size(); ++i)
            out.push_back({line, i});
    }
    return out;
}

INSTANTIATE_TEST_SUITE_P(Cases, ClassicExchange, ::testing::ValuesIn(classic_params()),
                         [](const auto& info) {
                             return std::string(line_name(info.param.line)) + "_" +
                                    classic_cases()[info.param.index].name;
                         });

class ClassicCard : public ::testing::TestWithParam<Line> {};

// Every byte value through the line (a terminal left in a cooked mode would eat or change some)
// in command 104 file blocks: open with sub-function 3 and the path in 200 bytes, then 4 until
// a block of 0 bytes.
TEST_P(ClassicCard, FileReadBlockByBlockMatchesTheFileOnDisk) {
    SimDevice sim("classic-116");
    SimLine line(sim, GetParam());
    Driver d;
    line.associate(d, 0, kAnswerSeconds);
    ASSERT_TRUE(open_test_channel(d)) << int(d.error.number);
    d.device.type_code = 116;

    const std::string path = "/BIN/ALL.BIN";
    d.link.request.fill(0);
    d.link.request[1] = 3;
    std::copy(path.begin(), path.end(), d.link.request.begin() + 2);
    link::classic_command(d, 104, 1, 201, 215);
    Bytes content;
    for (int n = 0; d.error.number == 0 && d.link.reply[2] != 0 && n < 20; ++n) {
        content.insert(content.end(), d.link.reply.begin() + 3,
                       d.link.reply.begin() + 3 + d.link.reply[2]);
        d.link.request[1] = 4;
        link::classic_command(d, 104, 1, 1, 215);
    }
    EXPECT_EQ(d.error.number, 0);
    const std::string file = read_file(sim.card() + path);
    EXPECT_EQ(std::string(content.begin(), content.end()), file);
    EXPECT_EQ(sim.device().stats().blocks.load(), 5u);  // 200 bytes each
    close_test_channel(d);
}

INSTANTIATE_TEST_SUITE_P(Lines, ClassicCard, ::testing::Values(Line::pty, Line::inproc, Line::tcp),
                         [](const auto& info) { return std::string(line_name(info.param)); });

// A pseudo-terminal has no line errors; the in-process line can give one.
TEST(ClassicLineError, ParityErrorGives50AndATryMoreGetsTheAnswer) {
    SimDevice sim("classic-116");
    SimLine line(sim, Line::inproc);
    Driver d;
    line.associate(d, 0, kAnswerSeconds);
    ASSERT_TRUE(open_test_channel(d)) << int(d.error.number);

    line.inproc_line()->inject_line_error(link::LineError::parity);
    d.link.retry = false;
    link::classic_command(d, 254, 4, 0, 0);
    EXPECT_EQ(d.error.number, err::kParity);

    clear_error(d);
    line.inproc_line()->inject_line_error(link::LineError::parity);
    d.link.retry = true;
    d.link.first_exchange = true;  // two tries
    link::classic_command(d, 254, 4, 0, 0);
    EXPECT_EQ(d.error.number, 0);
    EXPECT_EQ(Bytes(d.link.reply.begin() + 2, d.link.reply.begin() + 5), (Bytes{116, 5, 'A'}));
    close_test_channel(d);
}

}  // namespace
}  // namespace tx::integration
