// SPDX-License-Identifier: MIT
#include "backup/backup_command.h"

#include <sys/stat.h>

#include <optional>
#include <string>

#include "backup/classic_access.h"
#include "backup/copy.h"
#include "backup/device_folder.h"
#include "backup/device_status.h"
#include "backup/safe_file.h"
#include "backup/sd_card.h"
#include "backup/status_file.h"
#include "device/device_types.h"
#include "device/identify.h"
#include "driver/errors.h"
#include "driver/textfile.h"
#include "driver/validate.h"

namespace tx::backup {

namespace {

constexpr uint8_t kStxProtocol = 2;
constexpr uint8_t kNoSdCommands = 25;

// MirloSTX devices have STX access; a classic device answers command 104 (classic access) or
// refuses it, and then only the types that have text access go on.
const CardAccess* choose_access(Driver& d) {
    if (d.assoc.protocol_kind == kStxProtocol) return &kStxAccess;
    probe_command_104(d);
    if (!failed(d)) return &kClassicAccess;
    if (d.error.number != err::kNakAnswer) return nullptr;
    clear_error(d);
    auto type = device::device_type_code(d);
    if (type && device::types::is_text_access_type(*type)) return &kTextAccess;
    if (!failed(d)) record(d, kNoSdCommands);
    return nullptr;
}

struct Request {
    std::string data_folder;
    bool complete_copy = false;
};

// The input file's data line: the data folder and the complete-copy flag.
bool read_request(Driver& d, Request& request) {
    std::string line, flag_text;
    bool stray = false;
    if (!read_data_line(d, d.files.input, line, stray)) {
        record(d, stray ? 11 : 10);
        return false;
    }
    uint8_t flag = 0;
    if (!take_field(d, line, 1, request.data_folder) || !take_field(d, line, 2, flag_text) ||
        !validate::boolean(flag_text, flag)) {
        record(d, 11);
        return false;
    }
    request.complete_copy = flag == 1;
    return true;
}

// The backup folder is made, or an existing one is copied into incrementally; opened from the
// device folder without following a link.
bool prepare_backup_folder(Driver& d, const DeviceFolder& tree, const std::string& folder,
                           bool complete_copy) {
    d.result_path = folder;
    struct stat st {};
    const std::string name = folder.substr(folder.rfind('/') + 1);
    if (complete_copy && look_at(tree.fd(), name, st) && S_ISDIR(st.st_mode)) {
        record_extended(d, ext::kBackupFolderExists);
        return false;
    }
    OpenFolder opened(tree.open_folder(d, folder, true));
    return opened.ok();
}

void backup(Driver& d, bool with_manifest) {
    // The body tries each classic exchange once.
    d.link.retry = false;
    const CardAccess* access = choose_access(d);
    Request request;
    if (!access || !read_request(d, request)) return;
    std::string backup_folder = request.data_folder;
    if (!check_card(d, *access) || !read_card_names(d, *access, backup_folder)) return;
    d.result_path = backup_folder;
    // Held until STATUS.TXT is written: nothing in the device folder is made or changed
    // without it.
    DeviceFolder device_folder;
    if (!device_folder.take(d, device_folder_of(backup_folder))) return;
    d.result_path = backup_folder;
    if (!prepare_backup_folder(d, device_folder, backup_folder, request.complete_copy)) return;
    // Read under the lock: no other run can be replacing it.
    std::optional<ManifestDraft> manifest;
    if (with_manifest) manifest.emplace(backup_folder, device_folder.fd());
    copy_card(d, *access, backup_folder, device_folder, manifest ? &*manifest : nullptr);
    if (failed(d)) return;
    // Written once the copy is whole and before the device is asked anything more, so that a
    // later failure leaves checksums that describe the files on disk.
    if (manifest) {
        manifest->keep_previous_of_present_files();
        write_manifest(d, *manifest, device_folder);
        if (failed(d)) return;
    }
    // What fails from here on concerns the backup as a whole.
    d.result_path = backup_folder;
    DeviceStatus status;
    if (!read_device_status(d, access == &kStxAccess, status)) return;
    write_status_file(d, backup_folder, status, device_folder);
}

}  // namespace

void backup_card(Driver& d) {
    backup(d, true);
}

void backup_card_without_manifest(Driver& d) {
    backup(d, false);
}

}  // namespace tx::backup
