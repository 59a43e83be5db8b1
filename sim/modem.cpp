// SPDX-License-Identifier: MIT
#include "sim/modem.h"

#include <algorithm>
#include <utility>

namespace tx::sim {

namespace {

// A carriage return ends an AT command line.
constexpr uint8_t CR = 0x0D;
// Bytes beyond this length are dropped until the next CR.
constexpr size_t MAX_LINE = 256;

std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

Action lines(uint8_t value) {
    Action a;
    a.kind = Action::Kind::lines;
    a.lines = value;
    return a;
}

}  // namespace

ModemPair::ModemPair(std::unique_ptr<Endpoint> far_side, ModemOptions options, Journal* journal)
    : far_side_(std::move(far_side)), options_(options), journal_(journal) {}

// In data mode, a partly received "+++" counts as mid-request, as does any partial request on the
// far side. In command mode, an unfinished command line counts.
bool ModemPair::mid_request() const {
    if (data_mode_) return pluses_ > 0 || far_side_->mid_request();
    return !line_.empty();
}

Actions ModemPair::feed(std::span<const uint8_t> bytes) {
    Actions out;
    // One timestamp serves the whole chunk, so data followed by "+++" in the same chunk never
    // meets the guard time.
    const auto now = Clock::now();
    // start marks the first byte not yet handled: not yet passed to the far side in data mode, or
    // already consumed as a command byte in command mode.
    size_t start = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (!data_mode_) {
            on_command_byte(bytes[i], out);
            start = i + 1;
            continue;
        }
        // Ordinary data restarts the quiet period that the escape needs.
        if (!escaping(bytes[i], now, out)) {
            last_data_ = now;
            continue;
        }
        // Data before the escape goes on; the pluses stay with the modem.
        if (i > start) {
            auto more = far_side_->feed(bytes.subspan(start, i - start));
            out.insert(out.end(), more.begin(), more.end());
        }
        start = i + 1;
        // Only at the third plus does the modem return to commands; any bytes after it in this
        // chunk are then read as command bytes.
        if (pluses_ == 3) {
            pluses_ = 0;
            data_mode_ = false;
            if (journal_) journal_->add("modem escape");
            reply(out, "OK");
        }
    }
    // Passes on the data that remains after the last escape or command byte.
    if (data_mode_ && start < bytes.size()) {
        auto more = far_side_->feed(bytes.subspan(start));
        out.insert(out.end(), more.begin(), more.end());
    }
    return out;
}

bool ModemPair::escaping(uint8_t b, Clock::time_point now, Actions& out) {
    // Only the first plus needs the guard time of quiet, and the ones after it follow without it.
    // With a guard of 1000 ms, a '+' sent 500 ms after data is passed on as data, while one sent
    // 1200 ms after data starts an escape.
    bool quiet_before = now - last_data_ >= options_.guard;
    if (b == '+' && (pluses_ > 0 || quiet_before)) {
        ++pluses_;
        return true;
    }
    if (pluses_ > 0) {
        // Not an escape after all: the pluses were data.
        Bytes pluses(pluses_, '+');
        pluses_ = 0;
        // Pluses held from an earlier call reach the far side before the byte that broke the
        // sequence, which stays in the caller's pending range, so the byte order is kept.
        auto more = far_side_->feed(pluses);
        out.insert(out.end(), more.begin(), more.end());
    }
    return false;
}

Actions ModemPair::expire() {
    if (data_mode_) {
        // An expiry does not reset the far side while an escape is pending.
        if (pluses_ > 0) return {};  // the pluses wait for their third
        return far_side_->expire();
    }
    // In command mode, an unfinished command is thrown away on expiry.
    line_.clear();
    return {};
}

void ModemPair::on_command_byte(uint8_t b, Actions& out) {
    if (b == CR) {
        on_command(std::exchange(line_, {}), out);
        return;
    }
    // Ignoring '\n' lets "AT\r\n" work like "AT\r".
    if (b == '\n' || line_.size() >= MAX_LINE) return;
    line_.push_back(static_cast<char>(b));
}

void ModemPair::on_command(std::string line, Actions& out) {
    line = upper(std::move(line));
    // Anything before "AT" is dropped, so "xxath" is treated as "ATH". A line with no "AT" gets no
    // reply at all.
    size_t at = line.find("AT");
    if (at == std::string::npos) return;  // not a command: the modem ignores it
    std::string command = line.substr(at);
    if (journal_) journal_->add("modem " + command);
    if (command.rfind("ATD", 0) == 0) return dial(command.substr(3), out);
    if (command.rfind("ATH", 0) == 0) {
        // The carrier drops only on a real hang-up, but "OK" is sent either way.
        if (connected_) {
            connected_ = false;
            out.push_back(lines(kModemIdleLines));
            if (journal_) journal_->add("modem hung up");
        }
        return reply(out, "OK");
    }
    // ATO returns to data only while connected; otherwise the command falls through to a plain
    // "OK".
    if (command == "ATO" && connected_) {
        data_mode_ = true;
        return reply(out, "CONNECT");
    }
    reply(out, "OK");
}

void ModemPair::dial(const std::string& number, Actions& out) {
    // Dialling while already connected is refused.
    if (connected_) return reply(out, "ERROR");
    switch (options_.line) {
        case PhoneLine::busy:
            return reply(out, "BUSY");
        case PhoneLine::silent:
            // With a silent line, no result code is ever sent.
            return;  // rings and rings
        case PhoneLine::answers:
            break;
    }
    // The write actions come back in order: a pause of answer_after, the carrier line raised, then
    // "CONNECT 9600".
    out.push_back({Action::Kind::pause, {}, options_.answer_after});
    out.push_back(lines(kModemConnectedLines));
    connected_ = true;
    data_mode_ = true;
    // The quiet period is counted from when the carrier comes up. With the defaults, an escape '+'
    // must arrive at least 1.3 s after "ATD".
    last_data_ = Clock::now() + options_.answer_after;
    if (journal_) journal_->add("modem connected to " + number);
    reply(out, "CONNECT 9600");
}

void ModemPair::reply(Actions& out, const char* text) {
    // Every result code is framed by CR LF on both sides, as in "\r\nOK\r\n".
    std::string s = std::string("\r\n") + text + "\r\n";
    out.push_back({Action::Kind::write, Bytes(s.begin(), s.end()), {}});
}

}  // namespace tx::sim
