// SPDX-License-Identifier: MIT
#include "device/detect.h"

#include <charconv>

#include "device/identify.h"
#include "driver/config.h"
#include "driver/errors.h"
#include "link/channel.h"
#include "link/serial_port.h"
#include "platform/ascii.h"
#include "platform/env.h"

namespace tx::device {

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kSerialSpeeds[] = {115200, 57600, 38400, 19200, 9600, 28800};
constexpr uint8_t kNoParity = 0;
constexpr uint8_t kEvenParity = 2;
// The line's own time-out: the backup's.
constexpr const char* kLineTimeout = "5";
// The window's password of a device on WiFi/LAN; the classic protocol takes any.
constexpr const char* kTcpExtrasHead = "AnyString:3001:";
constexpr const char* kTcpExtrasTail = ":HDNVXLYE:10:3";
// A host that does not take the connection is given up after this, not the line's 10 s.
constexpr uint32_t kTcpConnectSeconds = 2;
// The port's settling pause on each open; real adapters settle in far less than the
// Driver's 100 ms, and a try opens the port three times over.
constexpr uint8_t kTryPortDelayMs = 20;

// The whole text must be the digits of an unsigned number: empty text, a sign, trailing characters
// ("3a" stops at 'a') and overflow all fail.
bool parse_number(std::string_view text, unsigned& n) {
    if (text.empty()) return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    return ec == std::errc() && end == text.data() + text.size();
}

// At least one character must follow "COM". "com7" gives 7, while "COM0" and "COM256" give
// nullopt.
std::optional<unsigned> com_number_of(std::string_view port) {
    if (port.size() < 4 || !platform::equal_ignoring_case(port.substr(0, 3), "COM"))
        return std::nullopt;
    unsigned n = 0;
    if (!parse_number(port.substr(3), n) || n < 1 || n > 255) return std::nullopt;
    return n;
}

// The last colon splits the text, so "a:b:80" gives host "a:b" and port 80. A text starting with
// '/' stays a device path even with a colon in it, and ":80" (empty host) is rejected.
bool split_host_port(std::string_view port, std::string& host, uint16_t& tcp_port) {
    if (port.starts_with('/')) return false;
    const size_t colon = port.rfind(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    unsigned n = 0;
    if (!parse_number(port.substr(colon + 1), n) || n < 1 || n > 65535) return false;
    host = port.substr(0, colon);
    tcp_port = static_cast<uint16_t>(n);
    return true;
}

// Device errors: the device heard the request and said no.
bool is_refusal(uint8_t error) {
    // Error numbers from 100 up count as refusals too.
    return error == err::kNakAnswer || error == err::kOtherDevice || error >= 100;
}

// The order matters. Any error with no byte received is silence, whatever the error; otherwise the
// error decides between refused and noise. kNakAnswer after 6 bytes is refused, but with 0 bytes
// it is silence.
TryOutcome outcome_of(uint8_t error, uint64_t bytes) {
    if (error == 0) return TryOutcome::found;
    if (bytes == 0) return TryOutcome::silence;
    return is_refusal(error) ? TryOutcome::refused : TryOutcome::noise;
}

// The identification's items that the connection test and the user need.
bool read_identity(Driver& d, Identity& id) {
    // Stops at the first query that fails, leaving `id` untouched; the letter is empty when the
    // device record has none.
    auto type = device_type_code(d);
    if (!type) return false;
    auto version = program_version(d);
    if (!version) return false;
    auto unique = unique_number(d);
    if (!unique) return false;
    auto number = device_number(d);
    if (!number) return false;
    auto model = model_name(d);
    if (!model) return false;
    id = {*type, *version, d.device.letter.value_or(""), *model, *unique, *number};
    return true;
}

// What the detection changes in the Driver, put back at its end.
class KeptSettings {
  public:
    // The three values are captured before anything changes. Keep-open is then switched off so
    // that each try opens and closes its own channel. d.link.serial must point to a port record.
    explicit KeptSettings(Driver& d)
        : d_(d),
          keep_open_(d.link.keep_open),
          cts_flag_(d.cts_flag),
          delay_(d.link.serial->port_delay) {
        link::set_keep_open(d, false);
    }
    // The channel is closed first, and the saved settings are put back afterwards. The device
    // record is also marked stale.
    ~KeptSettings() {
        link::close_channel(d_);
        d_.link.serial_device.clear();
        d_.link.keep_open = keep_open_;
        d_.cts_flag = cts_flag_;
        d_.link.serial->port_delay = delay_;
        d_.device.stale = true;
    }
    KeptSettings(const KeptSettings&) = delete;
    KeptSettings& operator=(const KeptSettings&) = delete;

    uint8_t cts_flag() const { return cts_flag_; }

  private:
    Driver& d_;
    bool keep_open_;
    uint8_t cts_flag_;
    uint8_t delay_;
};

// The association of the candidate's line, in place of one from KONFIG.TXT.
bool take_association(Driver& d, const std::string& line, uint8_t cts_default) {
    Association a;
    // substr(1) drops the leading '$' of the "$1\t..." line before parsing. A line that will not
    // parse is recorded as a configuration format error.
    if (!parse_association(d, std::string_view(line).substr(1), a)) {
        record(d, err::kConfigFormat);
        return false;
    }
    a.tcp_timeout = kTcpConnectSeconds;
    d.assoc = a;
    // A negative cts means the line names no CTS setting, so the flag from before the detection is
    // used.
    d.cts_flag = a.cts >= 0 ? static_cast<uint8_t>(a.cts) : cts_default;
    return true;
}

bool open_for_try(Driver& d, const DetectTarget& target) {
    // Over TCP/IP no serial device is named; the host and port reach the association only through
    // the line's extras.
    d.link.serial_device = target.tcp ? std::string() : target.device;
    d.link.serial->port_delay = kTryPortDelayMs;
    link::open_channel(d);
    // An open that reports no error but leaves the channel closed is turned into a failure, so the
    // try cannot count as opened.
    if (!failed(d) && !d.link.channel_open) record(d, err::kChannelNotOpen);
    // A detail is added only when the channel left none, for example "host:4001: unknown host".
    if (failed(d) && target.tcp && d.error.detail.empty())
        d.error.detail =
            target.host + ":" + std::to_string(target.tcp_port) +
            (d.error.number == err::kUnknownHost ? ": unknown host" : ": no connection");
    return !failed(d);
}

// One try: the port opened with the candidate's settings, the device asked who it is, the
// port closed again.
void run_try(Driver& d, const DetectTarget& target, uint8_t cts_default, TryReport& report,
             Identity& id) {
    const auto start = Clock::now();
    // The error state is reset on every try, so the error copied into the report belongs to this
    // try alone.
    d.reset_for_command();
    d.device.clear_items();
    // One exchange per request: a try that goes unanswered ends after one time limit.
    d.link.retry = false;
    d.link.first_exchange = false;
    // The link's byte counter runs on across tries, so this try's bytes are the difference from
    // this starting value.
    const uint64_t bytes_before = d.link.bytes_taken;
    const std::string line = konfig_line(target, report.candidate);
    bool opened = false;
    // A line that fails to parse also leaves `opened` false. The outcome is then no_port, which
    // ends the detection.
    if (take_association(d, line, cts_default)) opened = open_for_try(d, target);
    if (opened) {
        // The limit is set once the channel is open: 800 ms on a serial line, 1000 ms over TCP/IP.
        link::set_time_limits_ms(
            d, static_cast<uint32_t>((target.tcp ? kTcpTryLimit : kSerialTryLimit).count()));
        // The result is not tested, because a failed query leaves its error in d.error, and that
        // is copied into the report below.
        read_identity(d, id);
    }
    // Closed whatever happened, so the next candidate reopens the port with its own settings.
    link::close_channel(d);
    report.finished = true;
    report.error = d.error.number;
    report.extended = d.error.extended;
    report.detail = d.error.detail;
    report.bytes = d.link.bytes_taken - bytes_before;
    report.outcome = opened ? outcome_of(report.error, report.bytes) : TryOutcome::no_port;
    report.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

}  // namespace

std::optional<DetectTarget> parse_detect_port(std::string_view port, uint8_t com) {
    if (port.empty()) return std::nullopt;
    DetectTarget t;
    // A COMn name wins over both HOST:PORT and a path. "com3" gives com 3 and the platform's
    // device path for 3.
    if (auto n = com_number_of(port)) {
        t.com = static_cast<uint8_t>(*n);
        t.named_by_com = true;
        t.device = platform::com_device_path(*n);
        return t;
    }
    t.com = com == 0 ? 1 : com;
    // Anything that is neither COMn nor HOST:PORT is taken whole as a device path. "/dev/ttyUSB0"
    // with com 2 opens that path, and the line names COM2.
    if (split_host_port(port, t.host, t.tcp_port)) {
        t.tcp = true;
        return t;
    }
    t.device = port;
    return t;
}

std::vector<Candidate> detect_candidates(const DetectTarget& target) {
    if (target.tcp) return {{2, 0, kNoParity}, {0, 0, kEvenParity}};
    std::vector<Candidate> out;
    // Six speeds with three combinations each gives 18 candidates, all at one speed before the
    // next.
    for (uint32_t speed : kSerialSpeeds) {
        out.push_back({2, speed, kNoParity});
        out.push_back({2, speed, kEvenParity});
        out.push_back({0, speed, kEvenParity});
    }
    return out;
}

std::string channel_field(const DetectTarget& target, const Candidate& c) {
    // For example, serial COM1 at 115200 with MirloSTX and even parity gives
    // "COM1:115200:STX0:1:E", and TCP/IP with the classic protocol gives "COM1:9600:MUX6:1".
    const std::string family = c.protocol_kind == 2 ? "STX" : "MUX";
    // Over TCP/IP the speed field is not used; the window leaves its own there.
    std::string field = "COM" + std::to_string(target.com) + ":" +
                        std::to_string(target.tcp ? 9600 : c.speed) + ":" + family +
                        (target.tcp ? "6" : "0") + ":1";
    // MirloSTX runs without parity unless told; the classic protocol with even parity.
    if (c.protocol_kind == 2 && c.parity == kEvenParity) field += ":E";
    return field;
}

std::string konfig_line(const DetectTarget& target, const Candidate& c) {
    // For example, a serial candidate gives "$1\tCOM1:115200:STX0:1\t5\tMIRLO".
    std::string line = "$1\t" + channel_field(target, c) + "\t" + kLineTimeout + "\tMIRLO";
    if (target.tcp)
        line += std::string("\t") + kTcpExtrasHead + target.host + ":" +
                std::to_string(target.tcp_port) + kTcpExtrasTail;
    return line;
}

std::string com_assignment(const DetectTarget& target) {
    if (target.tcp || target.named_by_com) return {};
    // For example, "/dev/ttyUSB0" with com 2 gives "TAVRINEX_COM2=/dev/ttyUSB0".
    return "TAVRINEX_COM" + std::to_string(target.com) + "=" + target.device;
}

DetectResult detect_device(Driver& d, const DetectTarget& target, const DetectObserver& observe) {
    const auto start = Clock::now();
    DetectResult result;
    // The destructor runs on return, after the elapsed time is taken, closing the channel and
    // restoring the settings.
    KeptSettings kept(d);
    const auto candidates = detect_candidates(target);
    for (size_t i = 0; i < candidates.size(); ++i) {
        TryReport report;
        report.index = i + 1;
        report.count = candidates.size();
        report.candidate = candidates[i];
        report.channel = channel_field(target, candidates[i]);
        // The first call comes with finished still false. Refusing here cancels before this
        // candidate is tried at all.
        if (observe && !observe(report)) {
            result.cancelled = true;
            break;
        }
        Identity id;
        run_try(d, target, kept.cts_flag(), report, id);
        // The result mirrors the last try run, so a failed detection carries that try's error,
        // detail and candidate.
        result.tries = report.index;
        result.error = report.error;
        result.extended = report.extended;
        result.detail = report.detail;
        result.candidate = report.candidate;
        if (report.outcome == TryOutcome::found) {
            result.found = true;
            result.identity = std::move(id);
            result.line = konfig_line(target, report.candidate);
            result.assignment = com_assignment(target);
        }
        // The observer is told of the finished try even when it succeeded or the port failed, but
        // in those two cases its answer changes nothing.
        const bool go_on = !observe || observe(report);
        // no_port ends the whole detection, since every later candidate opens the same port.
        if (result.found || report.outcome == TryOutcome::no_port) break;
        if (!go_on) {
            result.cancelled = true;
            break;
        }
    }
    result.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    return result;
}

}  // namespace tx::device
