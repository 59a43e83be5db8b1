// SPDX-License-Identifier: MIT
#pragma once
// The list of backups already made: data folder / device folder / backup folder, in the order
// the file system gives them. A missing or unreadable data folder gives an empty list.

#include <QString>
#include <QStringList>

namespace tx::app {

// 11 to 13 characters: three ASCII letters, then digits; a 12-character name may have any
// character fourth.
bool is_device_folder_name(const QString& name);

// At least 3 characters: "EJ_" first, or 29 characters with "_" at the 7th, 14th and 25th.
bool is_backup_folder_name(const QString& name);

// RefreshBackupList's content, full paths.
QStringList list_backups(const QString& data_folder);

}  // namespace tx::app
