// SPDX-License-Identifier: MIT
#pragma once
// Finding the device on a port: the settings a device of these families may answer on, tried
// most likely first, each on a freshly opened channel with a short time limit of its own,
// until a device identifies itself. Only the identification's read-only queries are sent.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "driver/driver.h"

namespace tx::device {

// Where to look: a serial device (by path or as COMn) or a TCP/IP host and port.
struct DetectTarget {
    bool tcp = false;
    std::string device;         // serial: the device path opened
    uint8_t com = 1;            // serial: the COM number the KONFIG.TXT line names
    bool named_by_com = false;  // given as COMn: the line needs no TAVRINEX_COMn
    std::string host;
    uint16_t tcp_port = 0;
};

// "COMn" (n 1..255, any case), "HOST:PORT" (PORT 1..65535) or a device path; `com` numbers the
// line of a device path or a host (0 counts as 1). nullopt for an empty text.
std::optional<DetectTarget> parse_detect_port(std::string_view port, uint8_t com);

// One combination on the wire.
struct Candidate {
    uint8_t protocol_kind = 0;  // 0 classic, 2 MirloSTX
    uint32_t speed = 0;         // b/s; 0 over TCP/IP
    uint8_t parity = 0;         // 0 none, 2 even
};

// Serial: 115200, 57600, 38400, 19200, 9600, then 28800 b/s, each with MirloSTX without and
// with even parity and the classic protocol (even parity, its default). TCP/IP: MirloSTX, then
// the classic protocol.
std::vector<Candidate> detect_candidates(const DetectTarget& target);

// The association that reaches the device with these settings, as a KONFIG.TXT data line
// without its line end: "$1", the channel field, time-out 5, "MIRLO" and, over TCP/IP, the
// extras the window writes for a device on WiFi/LAN.
std::string konfig_line(const DetectTarget& target, const Candidate& c);
// The channel field alone (field 2 of the line).
std::string channel_field(const DetectTarget& target, const Candidate& c);
// "TAVRINEX_COMn=PATH" for a device path; empty for COMn and TCP/IP.
std::string com_assignment(const DetectTarget& target);

enum class TryOutcome : uint8_t {
    silence = 0,  // not one byte came back
    noise = 1,    // bytes came, but no answer of the protocol tried
    refused = 2,  // the device answered, and refused the identification
    found = 3,    // the device identified itself
    no_port = 4,  // the port could not be opened
};

struct Identity {
    uint32_t type_code = 0;
    uint8_t version = 0;
    std::string letter, model, unique_number, device_number;
};

struct TryReport {
    size_t index = 0;  // from 1
    size_t count = 0;
    bool finished = false;  // false: about to start
    Candidate candidate;
    std::string channel;  // the channel field tried
    TryOutcome outcome = TryOutcome::silence;
    uint8_t error = 0;
    uint32_t extended = 0;
    std::string detail;
    uint64_t bytes = 0;
    std::chrono::milliseconds elapsed{0};
};

struct DetectResult {
    bool found = false;
    bool cancelled = false;
    uint8_t error = 0;  // the last try's (or the port's); 0 when found
    uint32_t extended = 0;
    std::string detail;
    size_t tries = 0;
    std::chrono::milliseconds elapsed{0};
    Candidate candidate;
    Identity identity;
    std::string line;        // the KONFIG.TXT line that reached the device
    std::string assignment;  // com_assignment() of the target, when found
};

// Told before and after each try; false stops the detection (cancelled) before the next one.
using DetectObserver = std::function<bool(const TryReport&)>;

// The time a try waits for an answer.
inline constexpr std::chrono::milliseconds kSerialTryLimit{800};
inline constexpr std::chrono::milliseconds kTcpTryLimit{1000};

// Runs the tries on the Driver's channel. A channel kept open by an earlier command is closed
// first; the keep-open flag, the CTS flag and the port's record are as before afterwards. Ends
// at once, with the port's error, when the port cannot be opened.
DetectResult detect_device(Driver& d, const DetectTarget& target, const DetectObserver& observe);

}  // namespace tx::device
