// SPDX-License-Identifier: MIT
// The identification and the queries where the devices differ or misbehave: the cases a shop
// meets (a device without information blocks, a newer device on a classic link, a refused
// status, one status page, another device's number), answers that are wrong or missing, a line
// at the wrong speed, and the exported identification entry points.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "commands/device_commands.h"
#include "commands/run_command.h"
#include "integration/integration_support.h"
#include "tavrinex/tavrinex.h"

namespace tx::integration {
namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kTimeoutSeconds = 5;

// The lines of a file without their CR LF.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    for (size_t at = 0, end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
        out.push_back(text.substr(at, end - at));
    return out;
}

// A device on the in-process line with KONFIG.TXT and the input file in a command folder.
class DeviceFolder {
  public:
    DeviceFolder(const std::string& profile, const SimDevice::Tweak& tweak = {},
                 const std::string& family = "MUX", const std::string& number = "1",
                 Line line = Line::inproc, uint32_t timeout_s = kTimeoutSeconds,
                 const sim::ServeOptions& options = {})
        : sim(profile, tweak), line_(sim, line, options) {
        folder.write("KONFIG.TXT", konfig_line(line_, number, family, timeout_s).text);
        folder.write("in1", "#" + number + "\r\n#\r\n#\r\n");
    }

    int run(const CommandSpec& command) { return run_command(d, command, "in1", "out"); }
    std::vector<std::string> output() const { return lines_of(folder.read("out")); }
    std::string result() const { return lines_of(folder.read("RAPORT.TXT")).at(1); }

    SimDevice sim;
    Driver d;
    CommandFolder folder;

  private:
    SimLine line_;
};

// ---- what shops meet ----

// The identifier follows the generation rule (II for types from 100), not a generation "3".
TEST(Identification, Type116WithoutInformationBlocks) {
    DeviceFolder f(
        "classic-116", [](sim::Profile& p) { p.block0 = p.block1 = p.block128 = false; }, "MUX",
        "01");
    EXPECT_EQ(f.run(kONrUnik), 0);
    auto out = f.output();
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[2], "#Ovu 2000 PLU II gen. ver. 05 (identyfikator odczytany z urzadzenia)");
    EXPECT_EQ(out[3], "$ABC 12345678");
    EXPECT_EQ(f.sim.served(),
              (std::vector<std::string>{"29 -> NAK", "254 -> ok", "29 -> NAK", "113 -> ok",
                                        "29 -> NAK", "111 -> ok", "192 -> ok"}));
}

TEST(Identification, Type150OnAClassicLinkIsDrivenWithMirloStx) {
    DeviceFolder f("stx-150", {}, "MUX", "12");
    EXPECT_EQ(f.run(kONrUnik), 0);
    EXPECT_EQ(f.d.assoc.protocol_kind, 2);
    EXPECT_EQ(f.output().at(3), "$EFG99887766");
    EXPECT_EQ(f.sim.served(), (std::vector<std::string>{"29 -> NAK", "254 -> ok", "XTR ^ -> ok",
                                                        "YSR R4 -> ok", "FNR -> ok", "YNR -> ok"}));
}

// A classic device of a type that might speak MirloSTX but does not: a second for the trial,
// then classic as before.
TEST(Identification, ClassicDeviceSilentToTheMirloStxTrial) {
    DeviceFolder f("resync-151", {}, "MUX", "05");
    auto start = Clock::now();
    EXPECT_EQ(f.run(kONrKasy), 0);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(1000));
    EXPECT_EQ(f.d.assoc.protocol_kind, 0);
    EXPECT_EQ(f.output().at(3), "$05");
}

TEST(Status, RefusedStatusCommandGivesUnknownBitsAndSuccess) {
    DeviceFolder f("classic-116", {}, "MUX", "01");
    f.sim.add_fault("nak:85:1");
    EXPECT_EQ(f.run(kOStatus), 0);
    auto out = f.output();
    ASSERT_EQ(out.size(), 3u + 48u);
    for (unsigned n = 17; n <= 24; ++n)
        EXPECT_EQ(out[2 + n], "$" + std::to_string(n) + "\t?");
    EXPECT_EQ(out[2 + 16], "$16\t0");
    EXPECT_EQ(out[2 + 25], "$25\t0");
}

// The identification itself asks for page 4; then the listing finds page 2 refused.
TEST(Status, MirloStxDeviceWithOnePage) {
    DeviceFolder f(
        "stx-150", [](sim::Profile& p) { p.status_pages[0] = 0x80000001; }, "STX", "12");
    f.sim.add_fault("status:YSR:3:12:R");
    EXPECT_EQ(f.run(kOStatus), 0);
    auto out = f.output();
    ASSERT_EQ(out.size(), 3u + 32u);
    EXPECT_EQ(out[3], "$1\t1");
    EXPECT_EQ(out[4], "$2\t0");
    EXPECT_EQ(out[34], "$32\t1");
    auto served = f.sim.served();
    EXPECT_EQ(std::vector<std::string>(served.end() - 2, served.end()),
              (std::vector<std::string>{"YSR R1 -> ok", "YSR R2 -> forced 12 R [fault status]"}));
}

// classic-100 is device 07; the input file asks for device 1 on that association.
TEST(DeviceNumber, AnotherDevicesNumberIs22UnlessTheCheckIsOff) {
    DeviceFolder f("classic-100", {}, "MUX", "1");
    EXPECT_EQ(f.run(kONrKasy), 0);
    EXPECT_EQ(f.output().at(3), "$07");
    for (const CommandSpec* command : {&kONrUnik, &kOStatus}) {
        EXPECT_EQ(f.run(*command), 22) << command->name;
        EXPECT_EQ(f.result(), "#22\t; pod podanym skojarzeniem kasa o innym numerze");
        EXPECT_EQ(f.output().size(), 3u);
    }
    f.d.device.options.verify_number = false;
    EXPECT_EQ(f.run(kONrUnik), 0);
    EXPECT_EQ(f.output().at(3), "$BCA 87654321");
    EXPECT_EQ(f.run(kOStatus), 0);
    EXPECT_EQ(f.output().size(), 3u + 48u);
}

// ---- answers that are wrong or missing ----

struct BadAnswerCase {
    const char* name;
    const char* profile;
    SimDevice::Tweak tweak;
    const char* family;
    const char* number;
    std::vector<std::string> faults;
    const CommandSpec* command;
    const char* result;  // header line 2 of RAPORT.TXT
};

// The check after a refused unique number finds the memory intact: the refusal stands.
void memory_intact(sim::Profile& p) {
    p.status[1] = 0;
}

// clang-format off
const std::vector<BadAnswerCase>& bad_answer_cases() {
    static const std::vector<BadAnswerCase> cases = {
        {"StxBadCheckDigits", "stx-150", {}, "STX", "12", {"crc:XTR:1"}, &kONrKasy,
         "23\t; niepoprawna odpowiedz z kasy"},
        {"StxResultWithoutDetail", "stx-150", {}, "STX", "12", {"status:FNR:1:5"},
         &kONrUnik, "23\t; niepoprawna odpowiedz z kasy"},
        {"StxStatusPageRefusedOtherwise", "stx-150", {}, "STX", "12", {"status:YSR:2:5:A"},
         &kOStatus, "236\t; blad nr 5 sekcji dane protokolu MirloSTX"},
        {"ClassicDeviceNumberRefused", "classic-100", {}, "MUX", "07", {"nak:192:*"},
         &kONrKasy, "24\t; kasa odpowiedziala NAK na sekwencje sterujaca"},
        {"ClassicBlockAnsweredWithAnError", "classic-116", {}, "MUX", "01", {"status:29.3:1:5"},
         &kONrKasy, "105\t; bledny numer towaru"},
        {"ClassicUniqueNumberRefused", "classic-104-no113", memory_intact, "MUX", "10", {},
         &kONrKasy, "24\t; kasa odpowiedziala NAK na sekwencje sterujaca"},
        {"ClassicStatusAnsweredWrongly", "classic-100", {}, "MUX", "07", {"status:86:*:5"},
         &kOStatus, "23\t; niepoprawna odpowiedz z kasy"},
    };
    return cases;
}
// clang-format on

class BadAnswer : public ::testing::TestWithParam<size_t> {};

TEST_P(BadAnswer, EndsWithTheErrorAndSaysSo) {
    const BadAnswerCase& c = bad_answer_cases()[GetParam()];
    DeviceFolder f(c.profile, c.tweak, c.family, c.number);
    for (const auto& fault : c.faults)
        f.sim.add_fault(fault);
    int error = f.run(*c.command);
    EXPECT_EQ(f.result(), std::string("#") + c.result);
    EXPECT_EQ(std::to_string(error),
              std::string(c.result).substr(0, std::string(c.result).find('\t')));
}

INSTANTIATE_TEST_SUITE_P(Cases, BadAnswer, ::testing::Range<size_t>(0, bad_answer_cases().size()),
                         [](const auto& info) {
                             return std::string(bad_answer_cases()[info.param].name);
                         });

// A device that stops answering in the middle: the channel's error after every try has waited
// its whole time limit, never a hang. Not the first exchange: four tries.
TEST(SilentDevice, StopsAnsweringInTheMiddle) {
    DeviceFolder f("classic-100", {}, "MUX", "07", Line::inproc, 1);
    f.sim.add_fault("stall:113:*");
    auto start = Clock::now();
    EXPECT_EQ(f.run(kONrUnik), 21);
    auto elapsed = Clock::now() - start;
    EXPECT_EQ(f.result(), "#21\t; timeout odbierania");
    EXPECT_GE(elapsed, std::chrono::seconds(4));
    EXPECT_LT(elapsed, std::chrono::seconds(60));
}

// The device listens at 115200 baud, KONFIG.TXT says 9600: it hears noise and answers nothing.
TEST(SilentDevice, WrongLineSpeedOnAPty) {
    sim::ServeOptions options;
    options.line_speed = 115200;
    DeviceFolder f("classic-116", {}, "MUX", "01", Line::pty, 1, options);
    auto start = Clock::now();
    EXPECT_EQ(f.run(kONrKasy), 21);
    auto elapsed = Clock::now() - start;
    EXPECT_EQ(f.result(), "#21\t; timeout odbierania");
    // The first exchange of a command is tried twice.
    EXPECT_GE(elapsed, std::chrono::seconds(2));
    EXPECT_LT(elapsed, std::chrono::seconds(60));
    ASSERT_FALSE(f.sim.served().empty());
    EXPECT_NE(f.sim.served().front().find("noise"), std::string::npos);
}

// ---- the exported entry points ----

class ExportedIdentification : public ::testing::Test {
  protected:
    void TearDown() override {
        SygnalizowanieBleduWeryfikacjiNumeruUrzadzenia(1);
        UstawienieZmiennejOdczytacMaksymalnyMozliwyNumerTowaru(1);
        UstawieniePozostawiacOtwartyPortSzeregowy(0);
    }
};

TEST_F(ExportedIdentification, OptionsChangeTheNextCommands) {
    DeviceFolder f("classic-100", {}, "MUX", "1");
    SygnalizowanieBleduWeryfikacjiNumeruUrzadzenia(0);
    UstawienieZmiennejOdczytacMaksymalnyMozliwyNumerTowaru(0);
    EXPECT_EQ(ONrUnik("in1", "out"), 0);
    EXPECT_EQ(f.output().at(2), "#Brisa II gen. ver. 03 (identyfikator odczytany z urzadzenia)");
    for (const auto& served : f.sim.served())
        EXPECT_EQ(served.find("230"), std::string::npos) << "no goods number probed";
    EXPECT_EQ(f.folder.read("ECRTBUF.TXT"),
              "$BCA 87654321\t07\t100\tBrisa\t?????\tII\t03\tBrisa II gen. ver. 03\r\n");

    SygnalizowanieBleduWeryfikacjiNumeruUrzadzenia(1);
    EXPECT_EQ(ONrUnik("in1", "out"), 22);
}

TEST_F(ExportedIdentification, IdentifiesOnAChannelKeptOpen) {
    DeviceFolder f("classic-100", {}, "MUX", "07");
    UstawieniePozostawiacOtwartyPortSzeregowy(1);
    ASSERT_EQ(ONrKasy("in1", "out"), 0);
    const size_t after_command = f.sim.served().size();

    // Everything is known: nothing is asked again.
    EXPECT_EQ(OdczytanieTypuUrzadzenia(), 1);
    EXPECT_EQ(f.sim.served().size(), after_command);

    ZerowanieSzczegolowychDanychOTypieUrzadzenia();
    EXPECT_EQ(OdczytanieTypuUrzadzenia(), 1);
    auto served = f.sim.served();
    ASSERT_GT(served.size(), after_command);
    EXPECT_EQ(served[after_command], "29 -> NAK");
    EXPECT_EQ(process_driver().device.type_code, 100u);

    UstawieniePozostawiacOtwartyPortSzeregowy(0);
    ZerowanieSzczegolowychDanychOTypieUrzadzenia();
    EXPECT_EQ(OdczytanieTypuUrzadzenia(), 0) << "no channel is open";
}

}  // namespace
}  // namespace tx::integration
