// SPDX-License-Identifier: MIT
#pragma once
// A card for tests, benchmarks and the demo: day folders YYYY/MM/DD holding receipt files
// R0000001.TXT, ... with text content and times that depend only on the seed.

#include <cstdint>
#include <string>

namespace tx::sim {

struct CardPlan {
    std::string dir;
    uint32_t files = 0;
    uint64_t size = 0;  // bytes of every file
    uint64_t seed = 1;
};

// Makes the card in a folder that is missing or empty.
bool make_card(const CardPlan& plan, std::string& error);

}  // namespace tx::sim
