// SPDX-License-Identifier: MIT
#include "backup/status_file.h"

#include <array>

#include "backup/safe_file.h"
#include "driver/errors.h"
#include "driver/textfile.h"
#include "driver/translog.h"

namespace tx::backup {

namespace {

constexpr uint8_t kStatusFileError = 242;
constexpr uint32_t kNotMade = 1, kHeaderNotWritten = 2, kFirstDataLine = 3;

}  // namespace

std::string status_file_path(const std::string& backup_folder) {
    return backup_folder.substr(0, backup_folder.rfind('/') + 1) + "STATUS.TXT";
}

void write_status_file(Driver& d, const std::string& backup_folder, const DeviceStatus& status,
                       const std::string& work_folder) {
    if (failed(d)) return;
    const std::string path = status_file_path(backup_folder);
    d.paths.status = path;
    record(d, kStatusFileError);
    SafeFile file;
    if (!file.create(path, work_folder)) {
        d.error.extended = kNotMade;
        return;
    }
    if (!write_header(d, file.fd())) {
        d.error.extended = kHeaderNotWritten;
        return;
    }
    const std::array<std::string, 5> lines = {
        path,
        backup_folder,
        status.header_lines,
        date_text() + "\t" + hour_minute_text(),
        std::to_string(status.daily_reports) + "\t" + status.remaining_reports,
    };
    for (size_t i = 0; i < lines.size(); ++i) {
        if (!write_data_line(d, file.fd(), lines[i])) {
            d.error.extended = kFirstDataLine + static_cast<uint32_t>(i);
            return;
        }
    }
    switch (file.commit(std::nullopt, /*read_only=*/false)) {
        case SafeFile::Failure::none:
            clear_error(d);
            return;
        case SafeFile::Failure::rename:
            d.error.extended = kNotMade;
            return;
        default:
            // Not on disk in full: the last line is what could not be written.
            d.error.extended = kFirstDataLine + static_cast<uint32_t>(lines.size()) - 1;
            return;
    }
}

}  // namespace tx::backup
