// SPDX-License-Identifier: MIT
#include "sim/card_answers.h"

#include <ctime>

namespace tx::sim {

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

bool hostile_entry(const Hits& hits, ListedEntry& entry) {
    const Fault* f = hits.find(FaultKind::hostile_entry);
    if (!f) return false;
    entry.folder = false;
    entry.size = 6;
    std::tm tm{};  // 2 January 2024, 10:00 local time
    tm.tm_year = 124;
    tm.tm_mday = 2;
    tm.tm_hour = 10;
    tm.tm_isdst = -1;
    entry.mtime = std::mktime(&tm);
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

void apply_oversize(const Hits& hits, ListedEntry& entry) {
    const Fault* f = hits.find(FaultKind::oversize);
    if (!f || entry.folder) return;
    uint32_t less = f->number_arg(entry.size - entry.size / 2);
    entry.size = entry.size > less ? entry.size - less : 0;
}

}  // namespace tx::sim
