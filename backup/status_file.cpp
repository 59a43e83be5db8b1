// SPDX-License-Identifier: MIT
#include "backup/status_file.h"

#include <sys/stat.h>

#include <array>

#include "backup/device_folder.h"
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
                       const DeviceFolder& tree) {
    if (failed(d)) return;
    const std::string path = status_file_path(backup_folder);
    d.paths.status = path;
    record(d, kStatusFileError);
    SafeFile file;
    // Its header lines are the command's, the connection password among them: its owner's
    // alone, whatever the umask.
    if (!file.create(tree.work_fd(), "STATUS.TXT", 0600) || ::fchmod(file.fd(), 0600) != 0) {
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
    // A work folder moved away or replaced by a link is named (234) rather than written from.
    clear_error(d);
    if (!tree.work_folder_kept(d)) return;
    record(d, kStatusFileError);
    switch (file.commit(std::nullopt, /*read_only=*/false, tree.fd(), "STATUS.TXT")) {
        case SafeFile::Failure::none:
            clear_error(d);
            return;
        case SafeFile::Failure::rename:
        case SafeFile::Failure::not_a_file:
            d.error.extended = kNotMade;
            return;
        default:
            // Not on disk in full: the last line is what could not be written.
            d.error.extended = kFirstDataLine + static_cast<uint32_t>(lines.size()) - 1;
            return;
    }
}

}  // namespace tx::backup
