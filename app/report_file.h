// SPDX-License-Identifier: MIT
#pragma once
// The report files of the periodic report windows: texts from the device's maker in CP1250 or
// written on a PC in UTF-8, read for the viewer's text area, and copied where the user saves
// them. A file of hundreds of MB is shown by its beginning only.

#include <QString>
#include <cstdint>

namespace tx::app {

// The most of a report file the text area takes.
inline constexpr uint64_t kShownReportBytes = 4 * 1024 * 1024;

struct ReportText {
    bool exists = false;
    QString text;
    QString error;     // the file exists but could not be read
    bool cut = false;  // only the beginning is in `text`
};

// The report file of this name in the current folder; empty when the name cannot be one
// there (it comes from the device's unique number and could hold a "/").
QString report_file_path(const QString& file_name);

// Decodes the file as CP1250 or UTF-8, whichever it is written in; a file that is not text
// shows its bytes as CP1250 letters and control pictures. Beyond `limit` bytes the text ends
// at the last line end before the limit, followed by a line that says so.
ReportText read_report_text(const QString& path, uint64_t limit = kShownReportBytes);

// Copies the report file over `to` as a whole or not at all; a copy onto the file itself
// leaves it as it is.
bool save_report_copy(const QString& from, const QString& to);

}  // namespace tx::app
