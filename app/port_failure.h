// SPDX-License-Identifier: MIT
#pragma once
// What to do about a failure the user can mend, said below the message's own text: for a
// serial port that did not open (62), the device, the system's reason and the remedy; for a
// device that does not answer (21, 64) or a TCP/IP failure (65), what to check.

#include <QByteArray>
#include <QString>
#include <optional>

#include "app/result_text.h"

namespace tx::app {

struct PortFailure {
    enum class Kind { permission, missing, busy, not_serial, other };
    Kind kind = Kind::other;
    QString path;
    QString reason;   // the system's words, as the Driver gives them
    long holder = 0;  // the process that holds the port, when known
};

// The Driver's detail text of error 62: "PATH: REASON", the reason perhaps ending in
// "(held by process N)" or "(locked by process N in FILE)". Nothing for another text.
std::optional<PortFailure> parse_port_failure(const QByteArray& detail);

// The line for the outcome of a command; empty when there is nothing to add. `serial_device` is
// the device the command went through, empty over the network: a device that does not answer
// is named, and one that is gone (unplugged during the command) is said to be.
QString failure_hint(const CommandOutcome& outcome, const QString& serial_device = {});

// `text`, and the hint on a line of its own when there is one.
QString with_hint(const QString& text, const CommandOutcome& outcome,
                  const QString& serial_device = {});

}  // namespace tx::app
