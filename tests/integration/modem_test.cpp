// SPDX-License-Identifier: MIT
// ModStart and ModStop as whole commands on the in-process line COM7: the AT script byte for
// byte, the dial against the simulator's modem pair (the device behind its far modem in adapter
// packets), the hang-up, and the lines that never connect or never let go.

#include "sim/modem.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>

#include "commands/device_commands.h"
#include "commands/run_command.h"
#include "integration/integration_support.h"
#include "link/channel.h"
#include "sim/adapter.h"

namespace tx::integration {
namespace {

using std::chrono::milliseconds;
using Strings = std::vector<std::string>;

constexpr uint8_t kCarrier = 0x80;
const char kModemExtras[] = "T123456:12345678:3:1:3";  // dial 3 s, link 1 s, 3 tries

int command(const CommandSpec& which) {
    Driver d;
    return run_command(d, which, "in1");
}

// A modem that only listens: it keeps what the PC sends and raises the carrier when it has heard
// the dial command.
class ListeningModem {
  public:
    explicit ListeningModem(std::string raise_on) : raise_on_(std::move(raise_on)) {
        register_line();
        thread_ = std::thread([this] { listen(); });
    }
    ~ListeningModem() {
        line_->close();
        thread_.join();
        link::unregister_inprocess_line("modem");
        unsetenv("TAVRINEX_COM7");
    }
    std::string heard() {
        std::lock_guard lock(mutex_);
        return heard_;
    }
    std::shared_ptr<link::InProcessLine> line_ = std::make_shared<link::InProcessLine>();

  private:
    void register_line() {
        line_->set_modem_lines(0x30);
        link::register_inprocess_line("modem", line_);
        setenv("TAVRINEX_COM7", "inproc:modem", 1);
    }
    void listen() {
        uint8_t buffer[256];
        for (;;) {
            size_t n = line_->device_read(buffer, platform::Deadline::never());
            if (n == 0) return;
            std::lock_guard lock(mutex_);
            heard_.append(reinterpret_cast<char*>(buffer), n);
            if (!raise_on_.empty() && heard_.find(raise_on_) != std::string::npos)
                line_->set_modem_lines(0x30 | kCarrier);
        }
    }
    std::string raise_on_;
    std::mutex mutex_;
    std::string heard_;
    std::thread thread_;
};

// Data lines upper-cased and sent with CR, comments and empty lines skipped; "PIN" holds the
// next command back four seconds; the dial string follows "ATD".
TEST(ModemScript, SentByteForByte) {
    CommandFolder work;
    associate(work, "COM7:19200:MUX2:1", kModemExtras);
    work.write("MODKONF.TXT", ";load factory defaults\r\n$AT&F0\r\n\r\n$at+cpin=1234\r\n$atz\r\n");
    ListeningModem modem("ATDT123456\r");
    int result = -1;
    auto took = timed([&] { result = command(kModStart); });
    EXPECT_EQ(result, 0) << work.read("RAPORT.TXT");
    EXPECT_EQ(modem.heard(), "AT&F0\rAT+CPIN=1234\rATZ\rATDT123456\r");
    // Four commands with 200 ms of quiet each, the PIN pause and a second of steady carrier.
    EXPECT_GE(took, milliseconds(4 * 200 + 4000 + 990));
}

TEST(ModemScript, SerialChannelNeedsNoScript) {
    CommandFolder work;
    associate(work, "COM7:9600:MUX0:1");
    ListeningModem line("");
    EXPECT_EQ(command(kModStart), 0) << work.read("RAPORT.TXT");
    EXPECT_EQ(command(kModStop), 0);
    EXPECT_EQ(line.heard(), "");
}

TEST(ModemScript, CarrierThatNeverDropsIsATimeOut) {
    CommandFolder work;
    associate(work, "COM7:19200:MUX2:1", "T123456:12345678:1:1:3");
    ListeningModem modem("");
    modem.line_->set_modem_lines(0x30 | kCarrier);
    int result = -1;
    auto took = timed([&] { result = command(kModStop); });
    EXPECT_EQ(result, 31);
    EXPECT_EQ(modem.heard(), "+++ATH0\r");
    // Two escape guards and the dial time-out's worth of polls.
    EXPECT_GE(took, milliseconds(2000 + 2000 + 1000));
}

// The simulator's modem pair with the adapter and a classic device behind the far modem.
class ModemPairLine : public ::testing::Test {
  protected:
    void start(sim::ModemOptions options = {}) {
        line_ = sim::InProcessDevice::start(
            [this, options](link::InProcessLine&) {
                auto far = std::make_unique<sim::Adapter>(device_.device(), sim::AdapterOptions{},
                                                          &journal_);
                return std::make_unique<sim::ModemPair>(std::move(far), options, &journal_);
            },
            "modem", {}, sim::kModemIdleLines);
        setenv("TAVRINEX_COM7", line_->device_path().c_str(), 1);
        associate(work_, "COM7:19200:MUX2:1", kModemExtras);
        work_.write("MODKONF.TXT", "$AT&F0\r\n$ATE1\r\n");
    }
    void TearDown() override {
        if (line_) line_->stop();
        unsetenv("TAVRINEX_COM7");
    }
    bool carrier_now() const {
        // The PC's view of the lines, as ModemStatus reads them.
        auto end = line_->line()->open_pc_end();
        uint8_t lines = 0;
        end->modem_lines(lines);
        return lines & kCarrier;
    }

    CommandFolder work_;
    SimDevice device_{"classic-116"};
    sim::Journal journal_;
    std::unique_ptr<sim::InProcessDevice> line_;
};

TEST_F(ModemPairLine, DialQueryAndHangUp) {
    start();
    EXPECT_EQ(command(kModStart), 0) << work_.read("RAPORT.TXT");
    EXPECT_TRUE(carrier_now());
    EXPECT_EQ(
        journal_.lines_starting("modem"),
        (Strings{"modem AT&F0", "modem ATE1", "modem ATDT123456", "modem connected to T123456"}));

    // Still connected: the second dial is refused at once.
    int again = -1;
    auto took = timed([&] { again = command(kModStart); });
    EXPECT_EQ(again, 29);
    EXPECT_LT(took, milliseconds(10000));

    Driver d;
    EXPECT_EQ(run_command(d, kONrKasy, "in1", "out"), 0) << work_.read("RAPORT.TXT");

    int stopped = -1;
    took = timed([&] { stopped = command(kModStop); });
    EXPECT_EQ(stopped, 0) << work_.read("RAPORT.TXT");
    EXPECT_FALSE(carrier_now());
    EXPECT_GE(took, milliseconds(2000 + 2000 + 990));
    EXPECT_EQ(command(kModStop), 30);
}

// A dial may reach another device than the one identified before it.
TEST_F(ModemPairLine, DialMakesTheIdentificationStale) {
    start();
    Driver d;
    link::set_keep_open(d, true);
    d.device.stale = false;
    EXPECT_EQ(run_command(d, kModStart, "in1"), 0) << work_.read("RAPORT.TXT");
    EXPECT_TRUE(d.device.stale);
    EXPECT_FALSE(d.link.retry);
    link::set_keep_open(d, false);
}

struct FailedDial {
    const char* name;
    sim::PhoneLine line;
    std::optional<std::string> script;  // none: no MODKONF.TXT
    uint8_t error;
};

void PrintTo(const FailedDial& c, std::ostream* os) {
    *os << c.name;
}

class ModemDialFails : public ModemPairLine, public ::testing::WithParamInterface<FailedDial> {};

TEST_P(ModemDialFails, WithTheScriptsOrTheLinesError) {
    const auto& c = GetParam();
    sim::ModemOptions options;
    options.line = c.line;
    start(options);
    associate(work_, "COM7:19200:MUX2:1", "T123456:12345678:1:1:3");
    if (c.script)
        work_.write("MODKONF.TXT", *c.script);
    else
        std::remove((work_.path() + "/MODKONF.TXT").c_str());
    int result = -1;
    auto took = timed([&] { result = command(kModStart); });
    EXPECT_EQ(result, c.error) << work_.read("RAPORT.TXT");
    EXPECT_FALSE(carrier_now());
    EXPECT_EQ(journal_.lines_starting("modem ATD").size(), c.error == 31 ? 1u : 0u);
    // Only a dial waits, and then the whole dial time-out.
    EXPECT_GE(took, milliseconds(c.error == 31 ? 1000 : 0));
}

std::vector<FailedDial> failed_dials() {
    return {
        {"NoScript", sim::PhoneLine::answers, std::nullopt, 27},
        {"LineNeitherDataNorComment", sim::PhoneLine::answers, "$AT&F0\r\nATZ\r\n", 28},
        {"LineLongerThanTheLimit", sim::PhoneLine::answers, "$AT" + std::string(5000, 'X') + "\r\n",
         28},
        {"BusyLine", sim::PhoneLine::busy, "$AT&F0\r\n", 31},
        {"NobodyAnswers", sim::PhoneLine::silent, "$AT&F0\r\n", 31},
    };
}

INSTANTIATE_TEST_SUITE_P(Cases, ModemDialFails, ::testing::ValuesIn(failed_dials()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tx::integration
