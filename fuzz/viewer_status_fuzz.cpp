// SPDX-License-Identifier: MIT
// STATUS.TXT on any bytes, as the viewer reads it from the device folder above a backup folder:
// its summary has the data lines the file has, and every path's last part is a part of it.

#include <sys/stat.h>

#include <QString>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "viewer/status_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using tx::fuzz::require;
    static const std::string device = tx::fuzz::scratch_path("device");
    static const std::string backup = device + "/backup";
    static const bool made =
        ::mkdir(device.c_str(), 0700) == 0 && ::mkdir(backup.c_str(), 0700) == 0;
    require(made, "device and backup folders made");
    tx::fuzz::write_scratch(device + "/STATUS.TXT", {data, size});
    tx::viewer::StatusSummary s = tx::viewer::read_status(backup);
    require(s.found && s.error.isEmpty(), "the status file read");
    require(s.data_lines >= 0 && static_cast<size_t>(s.data_lines) <= size, "lines of the file");
    require(s.data_lines > 2 || s.header.isEmpty(), "header lines from data line 3");
    const tx::viewer::StatusSummary again =
        tx::viewer::parse_status(tx::fuzz::as_text({data, size}));
    require(again.data_lines == s.data_lines && again.header == s.header &&
                again.backup_folder == s.backup_folder && again.date == s.date,
            "the file and its bytes give one summary");
    const QString last = tx::viewer::last_path_part(s.backup_folder);
    require(!last.contains(u'/') && !last.contains(u'\\'), "a last part has no separator");
    return 0;
}
