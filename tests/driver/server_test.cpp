// SPDX-License-Identifier: MIT
// Cooperation with a cash-register server: a test thread plays the server on the message
// layer, the test's own thread runs the Driver's side as the exchanges and line operations
// call it. The channel is a stand-in that notes when it is closed and opened.

#include "driver/server.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "driver/errors.h"
#include "driver/server_peer_support.h"
#include "driver/textfile.h"
#include "driver/work_dir_support.h"
#include "platform/messages.h"

namespace tx {
namespace {

using test::Report;

// The client id the server attaches to its commands; commands under another id are ignored.
constexpr uint32_t kClient = 4242;

// Shared by every test and cleared in SetUp; the events are kept in the order they happened.
std::vector<std::string> channel_events;
bool channel_refuses = false;

// Notes the attempt. When channel_refuses is set it records kChannelNotOpen and leaves the channel
// closed.
void fake_open(Driver& d) {
    channel_events.push_back("open");
    if (channel_refuses) return record(d, err::kChannelNotOpen);
    d.link.channel_open = true;
}
void fake_close(Driver& d) {
    channel_events.push_back("close");
    d.link.channel_open = false;
}
const ChannelControl kFakeChannel{fake_open, fake_close};

class ServerCooperation : public test::WorkDir {
  protected:
    // The Driver starts with an open channel plus the server's message number and client, so each
    // exchange can post its reports.
    void SetUp() override {
        WorkDir::SetUp();
        channel_events.clear();
        channel_refuses = false;
        d.command = "X000034X";
        d.channel = &kFakeChannel;
        d.link.channel_open = true;
        d.server.message = number_;
        d.server.client = kClient;
    }
    void TearDown() override {
        // Cooperation is ended and the thread's queue detached before the base teardown, so the
        // next test starts without a queue.
        end_server_cooperation(d);
        platform::detach_queue();
        WorkDir::TearDown();
    }

    Report report(char code, uint32_t value) const { return {number_, code, value, kClient}; }

    // The reports after the AVAILABLE of the command's start.
    std::vector<Report> reports_after_available() {
        // server_.reports() returns every report since construction, so each call drops the
        // AVAILABLE at the front again.
        auto all = server_.reports();
        EXPECT_FALSE(all.empty());
        if (all.empty()) return all;
        EXPECT_EQ(all.front(), report('A', 0));
        return {all.begin() + 1, all.end()};
    }

    // number_ is declared before server_, so it is initialised first and the peer is built with
    // the registered number.
    const uint32_t number_ = platform::register_message("tavrinex-test-server");
    test::ServerPeer server_{number_};
    Driver d;
};

TEST_F(ServerCooperation, WithoutMessageNumberNothingIsPostedAndNoQueueRead) {
    // With no message number, announce_available posts nothing and attaches no queue.
    d.server = {};  // as without a server settings file
    d.server.counter_period = 1;
    d.server.lines_period = 1;
    announce_available(d);
    EXPECT_FALSE(platform::has_queue());  // no queue made for the thread

    // The test gives its thread a queue of its own so the server's "s" posts can wait there;
    // serve_server must leave them unread.
    platform::attach_queue(nullptr, nullptr);
    server_.send('s', kClient);
    server_.send('s', 0);
    for (int i = 0; i < 30; ++i) {
        serve_server(d);
        count_exchange(d);
    }
    d.count.input_data_lines = 1;
    report_input_line(d);
    // Exchanges are still counted, but nothing was reported, suspended or closed.
    EXPECT_EQ(d.count.exchanges, 30u);
    EXPECT_EQ(d.error.number, 0);
    EXPECT_TRUE(channel_events.empty());
    EXPECT_TRUE(server_.reports().empty());
    // The server's commands are still there, unread.
    auto first = platform::peek_message(0, 0, true);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->message, number_);
    EXPECT_EQ(first->lparam, 's');
}

TEST_F(ServerCooperation, CounterEveryPeriodOfExchangesAndOnRequest) {
    d.server.counter_period = 10;
    announce_available(d);
    EXPECT_TRUE(platform::has_queue());  // the command's thread now hears the server
    // With period 10, 35 exchanges give COUNTER at 10, 20 and 30 only.
    for (int i = 0; i < 35; ++i)
        count_exchange(d);
    EXPECT_EQ(reports_after_available(),
              (std::vector<Report>{report('C', 10), report('C', 20), report('C', 30)}));

    // Period 0: no COUNTER of its own, only as the answer to "c".
    d.server.counter_period = 0;
    for (int i = 0; i < 10; ++i)
        count_exchange(d);
    // Ten more exchanges raise the count to 45, and the answer to "c" reports that.
    server_.send('c', kClient);
    serve_server(d);
    EXPECT_EQ(reports_after_available().back(), report('C', 45));
    // A second look shows the answer to "c" was the only new report.
    EXPECT_EQ(reports_after_available().size(), 4u);
}

TEST_F(ServerCooperation, LinesAndOutlinesFromTheCommandFiles) {
    // LINES goes out for every input data line and OUTLINES for every second output data line.
    d.server.lines_period = 1;
    d.server.outlines_period = 2;
    // "#" lines are headers and "$" lines are data; the typed readers skip ";" lines and empty
    // lines, which leaves three data lines.
    write("IN", "#1\r\n#\r\n;note\r\n#\r\n$a\r\n\r\n$b\r\n;x\r\n$c\r\n");
    write("OTHER", "$x\r\n$y\r\n");
    d.files.input = open_command_file(d, "IN", 0);
    d.files.output = open_command_file(d, "OUT", 1);
    int other = open_command_file(d, "OTHER", 0);
    ASSERT_GE(d.files.input, 0);
    ASSERT_GE(d.files.output, 0);
    ASSERT_GE(other, 0);
    announce_available(d);

    std::string line;
    bool stray = false;
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(read_header_line(d, d.files.input, line, stray));
    int data = 0;
    while (read_data_line(d, d.files.input, line, stray))
        ++data;
    EXPECT_EQ(data, 3);
    while (read_data_line(d, other, line, stray)) {
    }  // not the input file: no LINES
    ASSERT_TRUE(write_header(d, d.files.output));
    // Five output data lines with period 2 give OUTLINES at 2 and 4; the header written before
    // them counts toward neither.
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(write_data_line(d, d.files.output, "x"));
    close_if_open(other);
    close_if_open(d.files.input);
    close_if_open(d.files.output);

    EXPECT_EQ(reports_after_available(),
              (std::vector<Report>{report('L', 1), report('L', 2), report('L', 3), report('O', 2),
                                   report('O', 4)}));
}

TEST_F(ServerCooperation, OneQueryServedPerExchangeWithTheCurrentCounts) {
    d.count.input_data_lines = 3;
    d.count.output_data_lines = 4;
    d.count.exchanges = 5;
    announce_available(d);
    // Four queries are queued at once, but each serve_server answers only one, in order, so the
    // expected list grows by one answer per call.
    for (char c : {'a', 'l', 'o', 'c'})
        server_.send(c, kClient);
    std::vector<Report> expected;
    for (auto answer : {report('A', 0), report('L', 3), report('O', 4), report('C', 5)}) {
        serve_server(d);
        expected.push_back(answer);
        EXPECT_EQ(reports_after_available(), expected);
    }
    EXPECT_EQ(d.error.number, 0);
}

TEST_F(ServerCooperation, ForeignClientAndUpperCaseCodesAreTakenAndIgnored) {
    announce_available(d);
    server_.send('b', kClient + 1);  // another client's BREAK
    server_.send('S', kClient);      // a report, not a command
    server_.send('{', kClient);      // past "z"
    server_.send('a', kClient);
    serve_server(d);
    EXPECT_EQ(d.error.number, 0);
    EXPECT_FALSE(d.server.suspended);
    // Only the "a" is answered; the other three are taken off the queue without effect.
    EXPECT_EQ(reports_after_available(), std::vector<Report>{report('A', 0)});
    // Under the message number only the answer's own echo is left behind.
    std::vector<intptr_t> left;
    // The answer is broadcast, so its echo also reaches this thread's queue; nothing else under
    // the number is left.
    while (auto m = platform::peek_message(number_, number_, true))
        left.push_back(m->lparam);
    EXPECT_EQ(left, std::vector<intptr_t>{'A'});
}

TEST_F(ServerCooperation, OtherMessagesAreTakenOneBelowAndOneAbovePerPoll) {
    announce_available(d);
    platform::post_broadcast({number_ - 1, 0, 0});
    platform::post_broadcast({number_ - 2, 0, 0});
    platform::post_broadcast({number_ + 1, 0, 0});
    platform::post_broadcast({number_ + 2, 0, 0});
    // One poll removes one message below the number and one above. Here those are number_-1 and
    // number_+1, the first posted on each side, which leaves -2 and +2.
    serve_server(d);
    std::vector<uint32_t> left;
    while (auto m = platform::peek_message(number_ - 2, number_ + 2, true))
        left.push_back(m->message);
    EXPECT_EQ(left, (std::vector<uint32_t>{number_ - 2, number_ + 2}));
}

TEST_F(ServerCooperation, SuspendCounterResumeWhileSuspendedThenTheExchangeGoesOn) {
    d.count.exchanges = 7;
    announce_available(d);
    server_.send('s', kClient);
    // The script answers SUSPEND with "c" and the COUNTER answer with "r". serve_server keeps
    // serving while suspended, answering "c" with the count 7, until RESUME.
    server_.on('S', 'c', kClient);
    server_.on('C', 'r', kClient);
    serve_server(d);  // returns only after RESUME
    EXPECT_EQ(d.error.number, 0);
    EXPECT_FALSE(d.server.suspended);
    // Suspending closes the channel and resuming opens it again.
    EXPECT_EQ(channel_events, (std::vector<std::string>{"close", "open"}));
    EXPECT_TRUE(d.link.channel_open);
    count_exchange(d);
    // The suspended COUNTER counted no exchange, so the next one goes from 7 to 8.
    EXPECT_EQ(d.count.exchanges, 8u);
    EXPECT_EQ(reports_after_available(),
              (std::vector<Report>{report('S', 0), report('C', 7), report('R', 0)}));
}

TEST_F(ServerCooperation, BreakWhileSuspendedEndsWith56AndTheChannelStaysClosed) {
    announce_available(d);
    server_.send('s', kClient);
    // A BREAK while suspended is answered with "B" and ends serving with kServerBreak, without
    // reopening the channel.
    server_.on('S', 'b', kClient);
    serve_server(d);
    EXPECT_EQ(d.error.number, err::kServerBreak);
    EXPECT_EQ(channel_events, std::vector<std::string>{"close"});
    EXPECT_FALSE(d.link.channel_open);
    EXPECT_EQ(reports_after_available(), (std::vector<Report>{report('S', 0), report('B', 0)}));
}

TEST_F(ServerCooperation, StartedSuspendedWaitsForResume) {
    struct Case {
        bool refuses;
        uint8_t error;
        std::vector<std::string> reports;  // codes after AVAILABLE
    };
    const Case cases[] = {
        {false, 0, {"R"}},
        // A RESUME whose channel does not open ends with the channel's error, unanswered.
        {true, err::kChannelNotOpen, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refuses ? "channel refuses" : "channel opens");
        // Each case makes its own peer and Driver, so that case's AVAILABLE is the first of its
        // reports.
        test::ServerPeer server(number_);
        Driver d2;
        d2.command = "X000034X";
        d2.channel = &kFakeChannel;
        d2.server = {number_, kClient};
        // Although the Driver starts suspended, announce_available still posts AVAILABLE, and the
        // script answers that with "r"; serve_server waits for it.
        d2.server.suspended = true;
        channel_events.clear();
        channel_refuses = c.refuses;
        server.on('A', 'r', kClient);
        announce_available(d2);
        serve_server(d2);
        EXPECT_EQ(d2.error.number, c.error);
        EXPECT_EQ(d2.server.suspended, c.refuses);
        // Only an open is tried. If it is refused, the RESUME gets no answer and the Driver stays
        // suspended.
        EXPECT_EQ(channel_events, std::vector<std::string>{"open"});
        std::vector<std::string> codes;
        for (const Report& r : server.reports()) {
            if (r.number == number_) codes.push_back(std::string(1, r.code));
        }
        codes.erase(codes.begin());  // AVAILABLE
        EXPECT_EQ(codes, c.reports);
        end_server_cooperation(d2);
    }
}

TEST_F(ServerCooperation, UnknownCommandEndsWith54WithoutAnswer) {
    announce_available(d);
    // "z" is not a command. serve_server ends with kServerSide before the queued "a" is answered,
    // and "z" itself gets no answer either.
    server_.send('z', kClient);
    server_.send('a', kClient);
    serve_server(d);
    EXPECT_EQ(d.error.number, err::kServerSide);
    EXPECT_TRUE(reports_after_available().empty());
}

TEST_F(ServerCooperation, ValuesAboveTwentyFourBitsAreSentAsTheLargest) {
    struct Case {
        char code;
        uint32_t value;
        intptr_t lparam;
    };
    const Case cases[] = {
        {'A', 0, 0x41},
        {'C', 10, 0x0A43},
        {'L', 16777215, 0xFFFFFF4C},
        {'L', 16777216, 0xFFFFFF4C},
        {'O', 0xFFFFFFFF, 0xFFFFFF4F},
    };
    // server_lparam puts the value above the 8-bit code, capped at 0xFFFFFF. For example, 'C'
    // (0x43) with 10 gives 0x0A43, and 16777216 goes out as 16777215.
    for (const Case& c : cases)
        EXPECT_EQ(server_lparam(c.code, c.value), c.lparam) << c.value;

    d.server.counter_period = 1;
    // One more exchange makes 16777220, and with period 1 it is reported at the cap.
    d.count.exchanges = 16777219;
    announce_available(d);
    count_exchange(d);
    EXPECT_EQ(reports_after_available(), std::vector<Report>{report('C', 16777215)});
}

TEST_F(ServerCooperation, DebugLinesNameTheCommandAndTheProcess) {
    d.server.debug = true;  // the lines show the process id, not the client id
    announce_available(d);
    server_.send('a', kClient);
    serve_server(d);
    // The unknown "x" gets a line of its own, after the line for the executed "a".
    server_.send('x', kClient);
    serve_server(d);
    const std::string head = "***DEBUG*###DRIVER: X000034X, PID=" + std::to_string(getpid());
    // Each debug line ends with " ###\n" and then the three CRLF pairs, and all the lines
    // accumulate, in order, in one debug.txt.
    const std::string tail = " ###\n\r\n\r\n\r\n";
    EXPECT_EQ(read("debug.txt"), head + " poslal komunikat AVAILABLE do Serwera" + tail + head +
                                     " wykonal rozkaz AVAILABLE Serwera" + tail + head +
                                     " odebral nieznany rozkaz Serwera" + tail);
}

}  // namespace
}  // namespace tx
