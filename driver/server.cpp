// SPDX-License-Identifier: MIT
#include "driver/server.h"

#include <unistd.h>

#include <algorithm>
#include <string>

#include "driver/debug_print.h"
#include "driver/errors.h"
#include "platform/messages.h"

namespace tx {

namespace {

constexpr uint32_t kValueMax = 16777215;  // 24 bits above the code byte

// Off until the AVAILABLE step, and for good with message number 0.
bool cooperating(const Driver& d) {
    return d.server.active;
}

// "###DRIVER: " lines through the debug printer, with the process id even when a client id
// was given.
void debug_line(const Driver& d, const std::string& ending) {
    if (!d.server.debug) return;
    const DebugArg args[] = {std::string("###DRIVER: "), d.command, std::string(", PID="),
                             static_cast<long>(getpid()), ending};
    debug_print("%s%s%s%d%s", args);
}

void report(Driver& d, char code, uint32_t value, const char* name) {
    post_to_server(d, code, value);
    debug_line(d, std::string(" poslal komunikat ") + name + " do Serwera ###\n");
}

// A periodic report: when the period (not 0) divides the count.
void report_every(Driver& d, uint32_t period, uint32_t count, char code, const char* name) {
    if (cooperating(d) && period != 0 && count % period == 0) report(d, code, count, name);
}

void answer(Driver& d, char code, uint32_t value, const char* name) {
    post_to_server(d, code, value);
    debug_line(d, std::string(" wykonal rozkaz ") + name + " Serwera ###\n");
}

void close_channel(Driver& d) {
    if (d.channel) d.channel->close(d);
}

void reopen_channel(Driver& d) {
    if (d.channel)
        d.channel->open(d);
    else
        record(d, err::kChannelNotOpen);
}

// One server command. False when serving ends here: BREAK, an unknown code, or a RESUME whose
// channel did not open (the command stays suspended then).
bool obey(Driver& d, char code) {
    ServerState& s = d.server;
    switch (code) {
        case 'a':
            answer(d, 'A', 0, "AVAILABLE");
            return true;
        case 'l':
            answer(d, 'L', d.count.input_data_lines, "LINES");
            return true;
        case 'o':
            answer(d, 'O', d.count.output_data_lines, "OUTLINES");
            return true;
        case 'c':
            answer(d, 'C', d.count.exchanges, "COUNTER");
            return true;
        case 's':
            // Let go of the port, so that another program may use it meanwhile.
            if (!s.suspended) close_channel(d);
            s.suspended = true;
            answer(d, 'S', 0, "SUSPEND");
            return true;
        case 'r':
            if (s.suspended) {
                reopen_channel(d);
                if (failed(d)) return false;
            }
            s.suspended = false;
            answer(d, 'R', 0, "RESUME");
            return true;
        case 'b':
            record(d, err::kServerBreak);
            answer(d, 'B', 0, "BREAK");
            return false;
        default:
            record(d, err::kServerSide);
            debug_line(d, " odebral nieznany rozkaz Serwera ###\n");
            return false;
    }
}

// Takes one pending message with a number in the range out of the way; a queue here has no
// windows behind it, so taking it is all that dispatching it would do.
void dispatch_one(uint32_t first, uint32_t last) {
    platform::peek_message(first, last, true);
}

}  // namespace

intptr_t server_lparam(char code, uint32_t value) {
    uint32_t capped = std::min(value, kValueMax);
    return static_cast<intptr_t>((static_cast<uintptr_t>(capped) << 8) |
                                 static_cast<uint8_t>(code));
}

bool post_to_server(Driver& d, char code, uint32_t value) {
    if (!cooperating(d)) return false;
    return platform::post_broadcast(
        {d.server.message, d.server.client, server_lparam(code, value)});
}

std::optional<char> poll_server(Driver& d) {
    if (!cooperating(d)) return std::nullopt;
    uint32_t number = d.server.message;
    if (number > 1) dispatch_one(0, number - 1);
    if (number < UINT32_MAX) dispatch_one(number + 1, UINT32_MAX);
    while (auto m = platform::peek_message(number, number, true)) {
        char code = static_cast<char>(m->lparam & 0xFF);
        if (m->wparam == d.server.client && code >= 'a' && code <= 'z') return code;
    }
    return std::nullopt;
}

void announce_available(Driver& d) {
    d.server.active = d.server.message != 0;
    if (!d.server.active) return;
    if (!platform::has_queue()) {
        platform::attach_queue(nullptr, nullptr);
        d.server.own_queue = true;
    }
    report(d, 'A', 0, "AVAILABLE");
}

void end_server_cooperation(Driver& d) {
    if (d.server.own_queue) platform::detach_queue();
    d.server.own_queue = false;
    d.server.active = false;
}

void serve_server(Driver& d) {
    if (!cooperating(d)) return;
    for (;;) {
        std::optional<char> code = poll_server(d);
        if (code && !obey(d, *code)) return;
        if (!d.server.suspended) return;
        // Wait only when nothing is left: commands that came together are served at once.
        if (!code) platform::wait_message();
    }
}

void count_exchange(Driver& d) {
    ++d.count.exchanges;
    report_every(d, d.server.counter_period, d.count.exchanges, 'C', "COUNTER");
}

void report_input_line(Driver& d) {
    report_every(d, d.server.lines_period, d.count.input_data_lines, 'L', "LINES");
}

void report_output_line(Driver& d) {
    report_every(d, d.server.outlines_period, d.count.output_data_lines, 'O', "OUTLINES");
}

}  // namespace tx
