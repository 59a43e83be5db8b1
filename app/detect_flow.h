// SPDX-License-Identifier: MIT
#pragma once
// "Wykryj": the device on the window's port found by the Driver's detection, without the window.
// What to detect follows the form (the serial device or COMn, or the address and TCP port of a
// device on WiFi/LAN); a device found sets the fields so that the connection test passes with
// them; the message says what was found, or what was tried and what to check.

#include <QString>
#include <atomic>
#include <functional>

#include "app/backup_flow.h"
#include "app/form.h"
#include "tavrinex/tavrinex.h"

namespace tx::app {

inline constexpr const char* kDetectButton = "Wykryj";

struct DetectRequest {
    QString port;           // what the Driver is given: a device path, COMn or HOST:PORT
    int com = 1;            // the COM number of the form
    QString serial_device;  // the device path tried, empty over the network
    bool tcp = false;
    bool operator==(const DetectRequest&) const = default;
};

DetectRequest detect_request(const ConnectionForm& form);

// What the tries came to, counted as they finish.
struct DetectTally {
    int silence = 0, noise = 0, refused = 0;
    void count(const TavrinexDetectTry& t);
};

struct DetectOutcome {
    TavrinexDetectResult result{};
    DetectTally tally;
    bool applied = false;  // the form now holds the settings found
    bool stale = false;    // found, but the form names another port now: left as it is
    ActionMessage message;
};

// The line that tells the progress of a try: "Próba 3 z 18: 38400 b/s, MIRLOSTX".
QString try_text(const TavrinexDetectTry& t);

// Sets the device type, connection kind and type, speed, protocol (and the address and TCP
// port) of a device found. False for a device the window cannot reach: the classic protocol
// over TCP/IP.
bool apply_detection(ConnectionForm& form, const TavrinexDetectResult& r);

// The message after the detection: the device and its settings; or what was tried and what to
// check; or that it was stopped.
ActionMessage detection_message(const DetectRequest& request, const DetectOutcome& outcome);

// Runs the detection through `run` (the worker in the program). `progress` is called on the
// thread that runs it, before and after each try; `cancel` is read between the tries. The form
// is changed only when a device was found and the form still asks for the port it was found on.
DetectOutcome detect_device(ConnectionForm& form, const CommandRunner& run,
                            const std::function<void(const TavrinexDetectTry&)>& progress,
                            const std::atomic<bool>& cancel);

}  // namespace tx::app
