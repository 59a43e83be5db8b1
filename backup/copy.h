#pragma once
// The copy of the card into the backup folder: every folder made, every new or changed file
// read block by block and put in place complete, with the card's time and read-only. A file of
// the same size whose time differs by nothing or by exactly one hour (a change of daylight
// saving time between two runs) is not read again.

#include <string>

#include "backup/sd_card.h"
#include "driver/driver.h"

namespace tx::backup {

// The folder exists as a folder, made with its parents when missing (234 with 4 or 2). The
// result path names it.
bool ensure_folder(Driver& d, const std::string& folder);

// Lists the card and copies its entries until the listing ends or an error is recorded; files
// are written in `work_folder` until they are complete. A file of which the device sends more
// bytes than the listing gave is not the file that was listed: 23, and nothing beyond the
// listed size is written. The result path names the folder or file being worked on.
void copy_card(Driver& d, const CardAccess& access, const std::string& backup_folder,
               const std::string& work_folder);

}  // namespace tx::backup
