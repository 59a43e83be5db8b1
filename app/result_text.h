// SPDX-License-Identifier: MIT
#pragma once
// The message a backup ends with, from the Driver's error state after the command.

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace tx::app {

inline constexpr int kProtocolMirloStx = 2;

// What the last Driver command left behind for its caller's message.
struct CommandOutcome {
    int error = 0;
    uint32_t extended = 0;
    QByteArray detail;      // CP1250
    QString result_path;    // the folder or file the command names; the new backup on success
    int protocol_kind = 0;  // of the association in use: 0 classic, 1 adapter packets, 2 MirloSTX
    int com_port = 0;       // of the association in use
};

// Read from the Driver through its C interface.
CommandOutcome last_outcome();

// BackupResultText.
QString backup_result_text(const CommandOutcome& o);

}  // namespace tx::app
