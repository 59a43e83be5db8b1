// SPDX-License-Identifier: MIT
#include "sim/card_answers.h"

#include <cstdint>
#include <ctime>
#include <string>

#include "sim/card.h"

namespace tx::sim {

// The real names come from the profile, and a fresh card has no backup folder. A hostile_name
// fault replaces them: "dotdot" sets both names to "..", "absolute" gives only the backup folder
// an absolute path, and any other argument puts separators into both.
CardNames card_names(const Profile& profile, const Hits& hits) {
    CardNames names{profile.card_device_folder(), profile.backup_folder};
    if (profile.card_state == CardState::fresh) names.backup_folder.clear();
    if (const Fault* f = hits.find(FaultKind::hostile_name)) {
        if (f->arg == "dotdot") {
            names = {"..", ".."};
        } else if (f->arg == "absolute") {
            names.backup_folder = "/tmp/escape";
        } else {
            names = {"ABC/DEF", "X\\Y"};
        }
    }
    return names;
}

namespace {

// The time of the entries that faults make up: 2 January 2024, 10:00 local time.
std::time_t made_up_time() {
    std::tm tm{};
    tm.tm_year = 124;
    tm.tm_mday = 2;
    tm.tm_hour = 10;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

}  // namespace

// Without a hostile_entry fault it returns false and leaves entry as it was. Otherwise it fills in
// a six-byte file whose path climbs out ("dotdot", the default backslash form), starts with "//"
// ("absolute") or holds CR LF ("linebreak").
bool hostile_entry(const Hits& hits, ListedEntry& entry) {
    const Fault* f = hits.find(FaultKind::hostile_entry);
    if (!f) return false;
    entry.folder = false;
    entry.size = 6;
    entry.mtime = made_up_time();
    if (f->arg == "dotdot") {
        entry.card_path = "/../escape.txt";
    } else if (f->arg == "absolute") {
        entry.card_path = "//escape.txt";
    } else if (f->arg == "linebreak") {
        entry.card_path = "/line\r\nbreak.txt";
    } else {
        entry.card_path = "/sub\\..\\..\\escape.txt";
    }
    return true;
}

// Folders keep their size. Oversize takes away its number, by default half rounded up, so 7 loses
// 4 and is listed as 3, never below 0. Undersize then adds its number, by default the current size
// (1 for an empty file), capped at UINT32_MAX.
void apply_oversize(const Hits& hits, ListedEntry& entry) {
    if (entry.folder) return;
    if (const Fault* f = hits.find(FaultKind::oversize)) {
        uint32_t less = f->number_arg(entry.size - entry.size / 2);
        entry.size = entry.size > less ? entry.size - less : 0;
    }
    if (const Fault* f = hits.find(FaultKind::undersize)) {
        uint32_t more = f->number_arg(entry.size == 0 ? 1 : entry.size);
        entry.size = more > UINT32_MAX - entry.size ? UINT32_MAX : entry.size + more;
    }
}

// Any argument but "endless" only sets the device's cursor back, with true for "repeat", and the
// real next entry follows. "endless" makes up a new folder LOOPn each time, numbered by the
// device, so the listing never ends.
bool looping_entry(Device& device, const Hits& hits, ListedEntry& entry) {
    const Fault* f = hits.find(FaultKind::loop_listing);
    if (!f) return false;
    if (f->arg != "endless") {
        device.rewind_listing(f->arg == "repeat");
        return false;
    }
    entry.folder = true;
    entry.size = 0;
    entry.mtime = made_up_time();
    entry.card_path = card_path_text("LOOP" + std::to_string(device.next_endless_number()),
                                     device.profile().path_style);
    return true;
}

}  // namespace tx::sim
