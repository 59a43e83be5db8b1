// SPDX-License-Identifier: MIT
#pragma once
// What every access method says about the card in the same way: its state, its two names,
// and the hostile names and entries that faults put in place of the real ones.

#include <string>

#include "sim/device.h"

namespace tx::sim {

struct CardNames {
    std::string device_folder;
    std::string backup_folder;  // empty on a freshly initialised card
};

CardNames card_names(const Profile& profile, const Hits& hits);

// A listing entry no card folder could hold, when a hostile-entry fault asks for one.
bool hostile_entry(const Hits& hits, ListedEntry& entry);

// A file listed smaller than it is (an oversize fault) or larger (an undersize fault).
void apply_oversize(const Hits& hits, ListedEntry& entry);

// What a loop-listing fault makes of the listing before its next entry is taken: the cursor
// set back, or (true) a new folder entry in `entry` in place of the next one.
bool looping_entry(Device& device, const Hits& hits, ListedEntry& entry);

// The card can be listed and read (a fresh card lists nothing).
inline bool card_usable(const Profile& p) {
    return p.card_state == CardState::ok || p.card_state == CardState::fresh;
}

}  // namespace tx::sim
