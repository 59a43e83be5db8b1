// SPDX-License-Identifier: MIT
// The MirloSTX exchange against a scripted device over the in-process serial line and over
// loopback TCP.

#include "stx/exchange.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>

#include "driver/errors.h"
#include "link/channel.h"
#include "link/inproc_line.h"
#include "stx/peer_support.h"
#include "wait_checks.h"

namespace tx::stx {
namespace {

using namespace test;
using namespace std::chrono_literals;

using ::tx::wait_checks::waited_out;

// Opens the Driver's channel on a transport and serves it with a script.
class ExchangeTest : public ::testing::TestWithParam<std::string> {
  protected:
    void start(std::vector<Reply> replies, uint32_t timeout_s = 5) {
        transport_ = GetParam() == "tcp" ? tcp_transport() : inproc_transport();
        transport_->set_up(d_, timeout_s);
        peer_ = std::make_unique<ScriptedPeer>(transport_->device_end(), std::move(replies));
        link::open_channel(d_);
        ASSERT_EQ(d_.error.number, 0);
        ASSERT_TRUE(d_.link.channel_open);
    }

    // The device answers the first request with bytes that never end.
    void start_chatter(Bytes first, Bytes again, uint32_t timeout_s) {
        transport_ = GetParam() == "tcp" ? tcp_transport() : inproc_transport();
        transport_->set_up(d_, timeout_s);
        chatter_ = std::make_unique<Chatterbox>(transport_->device_end(), std::move(first),
                                                std::move(again), 30s);
        link::open_channel(d_);
        ASSERT_EQ(d_.error.number, 0);
    }

    void TearDown() override {
        d_.link.keep_open = false;
        link::close_channel(d_);
        peer_.reset();
        chatter_.reset();
        transport_.reset();
    }

    // The requests the device got, once its script has run out.
    std::vector<Bytes> requests() { return peer_->finish(); }

    uint8_t receive_error() const { return GetParam() == "tcp" ? 64 : 21; }

    uint32_t answer_number(uint8_t tag) {
        auto f = answer_field(d_, tag);
        return f ? f->number : 0xFFFFFFFF;
    }

    // Held in place so that a case can start again on a fresh Driver.
    std::optional<Driver> driver_{std::in_place};
    Driver& d_ = *driver_;
    std::unique_ptr<Transport> transport_;
    std::unique_ptr<ScriptedPeer> peer_;
    std::unique_ptr<Chatterbox> chatter_;
};

TEST_P(ExchangeTest, FirstRequestCarriesNoIdAndTheSecondCarriesTwo) {
    start({answer_with("0"), answer_with("0")});
    EXPECT_TRUE(exchange(d_, "DIR"));
    EXPECT_TRUE(exchange(d_, "DPR", {make_field("1", 'D')}));
    EXPECT_EQ(requests(), (std::vector<Bytes>{bytes_of("\x02\x1C"
                                                       "DIRE8F1\x03"),
                                              bytes_of("\x02"
                                                       "2\x1C"
                                                       "DPR\x1D"
                                                       "D12EE2\x03")}));
    EXPECT_EQ(d_.count.exchanges, 2u);
}

TEST_P(ExchangeTest, NoiseBeforeTheFrameIsDropped) {
    start({then({fixed(bytes_of("\xFF\x00noise\x03\x1D")), answer_with("0\x1D"
                                                                       "A5")})});
    ASSERT_TRUE(exchange(d_, "DIR")) << int(d_.error.number);
    EXPECT_EQ(answer_number('A'), 5u);
}

TEST_P(ExchangeTest, StxInTheMiddleStartsTheFrameAgain) {
    start({then({fixed(bytes_of("\x02"
                                "\x1C"
                                "0\x1D"
                                "A1")),
                 answer_with("0\x1D"
                             "A2")})});
    ASSERT_TRUE(exchange(d_, "DIR")) << int(d_.error.number);
    EXPECT_EQ(answer_number('A'), 2u);
}

TEST_P(ExchangeTest, LateAnswerAndUpperCaseDirectionAreSkipped) {
    auto late = [](const Bytes&) {
        return answer("",
                      "0\x1D"
                      "A1");
    };
    auto upper = [](const Bytes& r) {
        return answer(id_header(r) + "\x1D\x1D\x1D\x1D\x1DZ",
                      "0\x1D"
                      "A3");
    };
    start({answer_with("0"), then({late, upper,
                                   answer_with("0\x1D"
                                               "A2")})});
    ASSERT_TRUE(exchange(d_, "DIR"));
    ASSERT_TRUE(exchange(d_, "DIR")) << int(d_.error.number);
    EXPECT_EQ(answer_number('A'), 2u);
}

TEST_P(ExchangeTest, AnswerOf1024BytesPassesAnd1025IsRefusedAfterItsEtx) {
    const std::string fill_1024(1024 - 9, 'x');  // STX, FS, "0", GS, digits, ETX around it
    auto sized = [](std::string fill) {
        return [fill](const Bytes& r) {
            std::string header = id_header(r);
            return answer(header, "0\x1D" + fill.substr(header.size()));
        };
    };
    start({sized(fill_1024), sized(fill_1024 + "x"),
           answer_with("0\x1D"
                       "A7")});
    ASSERT_TRUE(exchange(d_, "DFR"));
    EXPECT_EQ(d_.stx.answer.data.text.size(), 1024u - 7);

    d_.error.detail = "before";
    EXPECT_FALSE(exchange(d_, "DFR"));
    EXPECT_EQ(d_.error.number, 23);
    EXPECT_EQ(d_.error.detail, "before");

    // Nothing of the long frame is left to spoil the next answer.
    clear_error(d_);
    ASSERT_TRUE(exchange(d_, "DFR")) << int(d_.error.number);
    EXPECT_EQ(answer_number('A'), 7u);
}

// At line speed the reader lets an answer arrive in runs, expecting the length that answers to
// the same mnemonic had, or the caller's shorter bound: answers shorter and longer than that
// are still read whole, and a shorter one is not taken for the start of the next.
TEST_P(ExchangeTest, AnswersOfChangingLengthAreReadWholeAtLineSpeed) {
    auto sized = [](size_t fill) {
        return [fill](const Bytes& r) {
            return answer(id_header(r), "0\x1DI" + std::string(fill, '5'));
        };
    };
    start({sized(300), sized(20), sized(600), sized(40), sized(2)});
    if (GetParam() == "inproc") last_inproc_line()->set_pacing(d_.assoc.speed);
    for (size_t fill : {300u, 20u, 600u}) {
        ASSERT_TRUE(exchange(d_, "DFR")) << fill << ": " << int(d_.error.number);
        EXPECT_EQ(d_.stx.answer.data.text.size(), fill + 3);
    }
    ASSERT_TRUE(exchange(d_, "DPR"));
    EXPECT_EQ(d_.stx.answer.data.text.size(), 43u);
    d_.stx.next_answer_at_least = 12;
    ASSERT_TRUE(exchange(d_, "DFR"));
    EXPECT_EQ(d_.stx.answer.data.text.size(), 5u);
    EXPECT_EQ(d_.stx.next_answer_at_least, 0u);
}

TEST_P(ExchangeTest, NoAnswerEndsWithTheReceiveErrorOfTheChannel) {
    start({silence()}, 1);
    auto began = std::chrono::steady_clock::now();
    EXPECT_FALSE(exchange(d_, "DIR"));
    auto took = std::chrono::steady_clock::now() - began;
    EXPECT_EQ(d_.error.number, receive_error());
    EXPECT_TRUE(waited_out(took, 1s));
}

// Each byte comes in time, yet the answer never does: frames of another request without end,
// or a frame that never ends. The wait ends at the answer's bound with the receive error, as
// for a silent device; the bound is not cut short.
TEST_P(ExchangeTest, DeviceThatNeverStopsTalkingIsBounded) {
    struct Case {
        const char* name;
        Bytes first, again;
    } cases[] = {
        {"frames of another request", answer("7", "0"), answer("7", "0")},
        {"a frame without end",
         bytes_of("\x02"
                  "7\x1C"
                  "0"),
         Bytes(16, 'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The per-byte time-out is long enough that a device kept off the processor a while
        // does not end the wait before the bound.
        start_chatter(c.first, c.again, 2);
        const auto bound = link::receive_allowance(d_, 2 * kAnswerMax);
        auto began = std::chrono::steady_clock::now();
        EXPECT_FALSE(exchange(d_, "DIR"));
        auto took = std::chrono::steady_clock::now() - began;
        EXPECT_EQ(d_.error.number, receive_error());
        EXPECT_TRUE(waited_out(took, bound));
        TearDown();
        driver_.emplace();
    }
}

TEST_P(ExchangeTest, RequestThatCannotBeOneFrameIsNotSent) {
    start({answer_with("0")});
    EXPECT_FALSE(exchange(d_, "DFR", {make_field(std::string(5000, 'a'), 'N')}));
    EXPECT_EQ(d_.error.number, 53);
    clear_error(d_);
    EXPECT_FALSE(exchange(d_, "DFR", {make_field("a\x03", 'N')}));
    EXPECT_EQ(d_.error.number, 53);
    clear_error(d_);
    ASSERT_TRUE(exchange(d_, "DIR"));
    auto got = requests();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(request_id(got[0]), 3u);
}

TEST_P(ExchangeTest, NothingHappensWhileAnErrorIsRecorded) {
    start({answer_with("0")});
    record(d_, 12);
    EXPECT_FALSE(exchange(d_, "DIR"));
    EXPECT_EQ(d_.error.number, 12);
    EXPECT_EQ(d_.stx.command_id, 0u);
    clear_error(d_);
    EXPECT_TRUE(exchange(d_, "DIR"));
    EXPECT_EQ(request_id(requests().at(0)), 1u);
}

TEST_P(ExchangeTest, FramesGoToTheTraceOneLineEach) {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("stx-trace-" + GetParam());
    fs::create_directories(dir);
    d_.paths.trans = (dir / "TRANS.TXT").string();
    std::ofstream(d_.paths.trans, std::ios::trunc).close();
    d_.trans_on = true;
    start(
        {fixed(bytes_of("\x02\x1C"
                        "C901\x03"))});
    EXPECT_TRUE(exchange(d_, "DIR"));
    std::ifstream in(d_.paths.trans);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t text = line.find("]: ");
        lines.push_back(text == std::string::npos ? line : line.substr(text + 3));
    }
    EXPECT_EQ(lines,
              (std::vector<std::string>{"PC > x02|x1C|DIR|E8F1|x03", "PC < x02|x1C|C901|x03"}));
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Transports, ExchangeTest, ::testing::Values("inproc", "tcp"),
                         [](const auto& info) { return info.param; });

// Output held by flow control: the request ends with the send error at the write limit.
TEST(HeldOutput, RequestEndsWithTheSendErrorAtTheWriteLimit) {
    auto transport = inproc_transport();
    Driver d;
    transport->set_up(d, 1);
    link::open_channel(d);
    ASSERT_TRUE(d.link.channel_open);
    last_inproc_line()->hold_output(true);
    auto began = std::chrono::steady_clock::now();
    EXPECT_FALSE(exchange(d, "DIR"));
    auto took = std::chrono::steady_clock::now() - began;
    EXPECT_EQ(d.error.number, 20);
    EXPECT_TRUE(waited_out(took, 1s));
    link::close_channel(d);
}

TEST(BeginRequest, CounterNeverGivesZero) {
    Driver d;
    d.stx.command_id = 0xFFFFFFFF;
    begin_request(d);
    EXPECT_EQ(d.stx.command_id, 1u);
    EXPECT_EQ(build_header(d.stx.request), "");
    begin_request(d);
    EXPECT_EQ(build_header(d.stx.request), "2");
}

// ---- the modem's carrier and the modem's error numbers ----

class ModemTest : public ::testing::Test {
  protected:
    void SetUp() override {
        transport_ = inproc_transport();
        transport_->set_up(d_, 1);
        line_ = last_inproc_line();
    }
    void TearDown() override { link::close_channel(d_); }
    // The serial channel is opened as such; the exchange then sees the association as a
    // modem line, which is all that it reads of it.
    void start(std::vector<Reply> replies, uint8_t lines) {
        line_->set_modem_lines(lines);
        peer_ = std::make_unique<ScriptedPeer>(transport_->device_end(), std::move(replies));
        link::open_channel(d_);
        ASSERT_TRUE(d_.link.channel_open);
        d_.assoc.channel_kind = 1;
    }
    Driver d_;
    std::unique_ptr<Transport> transport_;
    std::shared_ptr<link::InProcessLine> line_;
    std::unique_ptr<ScriptedPeer> peer_;
};

TEST_F(ModemTest, WithoutCarrierNothingIsSentAnd30IsRecorded) {
    start({}, 0x30);
    EXPECT_FALSE(exchange(d_, "DIR"));
    EXPECT_EQ(d_.error.number, 30);
    EXPECT_EQ(d_.count.exchanges, 1u);
    EXPECT_TRUE(peer_->finish().empty());
}

TEST_F(ModemTest, CarrierLostBeforeTheAnswer) {
    start({[this](const Bytes&) {
              line_->set_modem_lines(0x30);
              return Bytes{};
          }},
          0xB0);
    send_request(d_);  // begin_request is not needed for the carrier
    ASSERT_EQ(d_.error.number, 0);
    peer_->finish();
    receive_frame(d_);
    EXPECT_EQ(d_.error.number, 30);
}

TEST_F(ModemTest, NoAnswerIs33) {
    start({silence()}, 0xB0);
    EXPECT_FALSE(exchange(d_, "DIR"));
    EXPECT_EQ(d_.error.number, 33);
}

}  // namespace
}  // namespace tx::stx
