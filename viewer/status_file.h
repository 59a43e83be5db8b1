// SPDX-License-Identifier: MIT
#pragma once
// The summary of STATUS.TXT, which the backup writes into the device folder, one level above
// the backup folder: a command file of three "#" header lines and the data lines
//   $<path of STATUS.TXT>
//   $<backup folder path>
//   $<receipt header lines, joined by tabs>
//   $<YYYY.MM.DD>\t<hh:mm>
//   $<daily report count>\t<remaining daily records, "?" when unknown>

#include <QString>
#include <QStringList>
#include <string>

namespace tx::viewer {

struct StatusSummary {
    bool found = false;          // STATUS.TXT exists and could be read
    QString error;               // why not, when it could not be read
    std::string path;            // the file that was read (or looked for)
    QString backup_folder;       // data line 2
    QStringList header;          // data line 3, one entry per receipt header line
    QString date, time;          // data line 4
    QString reports, remaining;  // data line 5
    int data_lines = 0;          // how many data lines the file had
};

// Largest STATUS.TXT read; a longer one is not a status file.
inline constexpr size_t kStatusLimit = 1024 * 1024;

// Reads the STATUS.TXT (name in any case) of the device folder above `backup_folder`.
StatusSummary read_status(const std::string& backup_folder);

// The summary of a status file's bytes.
StatusSummary parse_status(std::string_view bytes);

// The last part of a path written with "/" or "\" (STATUS.TXT may come from either system).
QString last_path_part(const QString& path);

}  // namespace tx::viewer
