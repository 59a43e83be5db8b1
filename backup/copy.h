// SPDX-License-Identifier: MIT
#pragma once
// The copy of the card into the backup folder: every folder made, every new or changed file
// read block by block and put in place complete, with the card's time and read-only. A file of
// the same size whose time differs by nothing or by exactly one hour (a change of daylight
// saving time between two runs) is not read again. With a manifest, every file's digest is
// gathered for BACKUP_FOLDER.sha256 (manifest.h): computed from the bytes as they are written,
// or kept from the previous manifest for a file not read again.

#include <string>

#include "backup/manifest.h"
#include "backup/sd_card.h"
#include "driver/driver.h"

namespace tx::backup {

class DeviceFolder;

// The folder exists as a folder, made with its parents when missing (a data folder: the
// user's own choice, taken as it is) (234 with 4 or 2). The
// result path names it.
bool ensure_folder(Driver& d, const std::string& folder);

// Lists the card and copies its entries until the listing ends or an error is recorded; files
// are written in the work folder of `tree` until they are complete. Every folder and file is
// opened from the device folder without following a link: a link in the place of one ends the
// run with 234 and 4 (a folder) or 7 (a file), naming it, and nothing is written through it. A file
// of which the device sends more bytes than the listing gave is not the file that was listed: 23,
// and nothing beyond the listed size is written. The result path names the folder or file being
// worked on. `manifest` (may be null: no checksums) gets the digest of every file of the card; an
// unchanged file without a previous line is hashed from its PC copy, read once, and one that
// cannot be read is copied again.
void copy_card(Driver& d, const CardAccess& access, const std::string& backup_folder,
               const DeviceFolder& tree, ManifestDraft* manifest);

// Writes the manifest in one piece (waiting in `work_folder` until complete), read-only; an
// older one stays as it was unless the new one is complete. Failures are 234 with 6 (not made,
// not renamed) or 8 (not written in full), the result path naming the manifest.
void write_manifest(Driver& d, const ManifestDraft& manifest, const DeviceFolder& tree);

}  // namespace tx::backup
