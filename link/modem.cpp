// SPDX-License-Identifier: MIT
#include "link/modem.h"

#include <chrono>
#include <span>
#include <string>
#include <thread>

#include "driver/errors.h"
#include "driver/textfile.h"
#include "link/channel.h"
#include "link/link_errors.h"
#include "platform/ascii.h"

namespace tx::link {

namespace {

using std::chrono::milliseconds;

constexpr milliseconds kAtQuiet{100};
constexpr milliseconds kPinPause{4000};
constexpr milliseconds kEscapeGuard{2000};
constexpr milliseconds kCarrierPoll{10};
// Polls of the carrier in a row that make one second of a steady line.
constexpr unsigned kSteadyPolls = 100;
constexpr size_t kRequestMax = 255;

void pause(milliseconds span) {
    std::this_thread::sleep_for(span);
}

bool is_modem(const Driver& d) {
    return d.assoc.channel_kind == kModemChannel;
}

bool carrier(Driver& d) {
    return (channel_modem_status(d) & kLineCarrier) != 0;
}

// Polls every 10 ms until the carrier has been `wanted` for 100 polls in a row, at most the dial
// time-out's worth of polls. Counting polls rather than reading a clock keeps the steady second
// a full second on a busy machine.
bool wait_for_carrier(Driver& d, bool wanted) {
    const uint64_t polls = uint64_t{d.assoc.dial_timeout} * 100;
    unsigned steady = 0;
    for (uint64_t n = 0; n < polls; ++n) {
        pause(kCarrierPoll);
        steady = carrier(d) == wanted ? steady + 1 : 0;
        if (steady >= kSteadyPolls) return true;
    }
    return false;
}

// Each line is sent as it is read: a refused line ends the script after the ones before it.
void run_modem_script(Driver& d, int fd) {
    d.other_fd = -1;  // its lines are counted from 1 for the error location
    std::string line;
    for (;;) {
        RawLine kind = read_raw_line(d, fd, line);
        if (kind == RawLine::end) return;
        ScriptLine script = modem_script_line(kind, line);
        if (script.kind == ScriptLine::Kind::skip) continue;
        if (script.kind == ScriptLine::Kind::refused) return record(d, err::kModemScriptFormat);
        send_at_command(d, script.command);
        if (failed(d)) return;
        if (script.command.find("PIN") != std::string::npos) pause(kPinPause);
    }
}

}  // namespace

void mod_start(Driver& d) {
    if (!is_modem(d)) return;
    if (carrier(d)) return record(d, err::kModemsConnected);
    int fd = open_command_file(d, d.paths.modkonf, 0);
    if (fd < 0) return record(d, err::kModemScriptMissing);
    run_modem_script(d, fd);
    close_command_file(fd);
    if (failed(d)) return;
    send_at_command(d, d.assoc.dial.size() <= 1 ? "ATD" : "ATD" + d.assoc.dial);
    if (failed(d)) return;
    if (!wait_for_carrier(d, true)) return record(d, err::kAtTimeout);
    // Another device may answer this call than the one identified before it.
    d.device.stale = true;
    d.link.retry = false;
}

void mod_stop(Driver& d) {
    if (!is_modem(d)) return;
    if (!carrier(d)) return record(d, err::kNoCarrier);
    // The modem takes "+++" as an escape only with silence around it.
    pause(kEscapeGuard);
    send_at_command(d, "+++");
    pause(kEscapeGuard);
    send_at_command(d, "ATH0");
    if (failed(d)) return;
    if (!wait_for_carrier(d, false)) record(d, err::kAtTimeout);
}

ScriptLine modem_script_line(RawLine kind, std::string_view line) {
    if (kind == RawLine::end || kind == RawLine::empty_line) return {};
    if (kind == RawLine::line && !line.empty() && line[0] == ';') return {};
    if (kind != RawLine::line || line.empty() || line[0] != '$' || line.size() > kRequestMax)
        return {ScriptLine::Kind::refused, {}};
    return {ScriptLine::Kind::command, platform::ascii_upper(line.substr(1))};
}

void send_at_command(Driver& d, std::string_view text) {
    if (failed(d)) return;
    std::string line(text);
    if (text != "+++") line += '\r';
    // Sent as plain bytes even on an adapter link: the modem reads them, not the adapter.
    const uint8_t kind = d.assoc.protocol_kind;
    d.assoc.protocol_kind = 0;
    pause(kAtQuiet);
    std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(line.data()), line.size());
    if (line.size() > kRequestMax || !send_bytes_traced(d, bytes))
        record_first(d, err::kModemSendTimeout);
    pause(kAtQuiet);
    d.assoc.protocol_kind = kind;
}

}  // namespace tx::link
