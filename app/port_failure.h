// SPDX-License-Identifier: MIT
#pragma once
// What to do about a failure the user can mend, said below the message's own text: for a
// serial port that did not open (62), the device, the system's reason and the remedy; for a
// device that does not answer (21, 64) or a TCP/IP failure (65), what to check and who else holds
// the port; for a backup file or folder that could not be made or written (234), a full disk.

#include <QByteArray>
#include <QString>
#include <QStringList>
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

// A device node as the system shows it, for the remedy of a refused open.
struct NodeAccess {
    unsigned mode = 0;  // st_mode: the type and the permission bits
    unsigned gid = 0;
    QString owner, group;   // names, else numbers
    bool in_group = false;  // the user is a member of the node's group
};

std::optional<NodeAccess> node_access(const QString& path);

// "crw-rw----", as ls shows it.
QString mode_text(unsigned mode);

// What mends a refused open of `path`: joining the node's group, only when that group may read
// and write the node and is no privileged group (gid 0, tty, disk and the like); else the owner
// and the mode, and that an administrator or a udev rule must grant access.
QString access_remedy(const QString& path, const NodeAccess& node, const QString& user);

// The system's reason why nothing can be written at `path` (its nearest existing folder): no
// write access, or a full disk (no free block or inode); empty when neither is so.
QString write_refusal_reason(const QString& path);

// The processes other than this one that hold `device` open, as "ModemManager (proces 812)",
// where the system tells (/proc of processes this user may see).
QStringList holders_of(const QString& device);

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
