// SPDX-License-Identifier: MIT
#pragma once
// The MirloSTX requests a device of the MirloSTX family answers: identification ("XTR",
// "FNR", "YNR", "AIR"), status pages ("YSR"), receipt header ("YHR"), daily reports ("RNR",
// "SQR"), error descriptions ("XHR", "YER") and the card ("DIR", "DPR", "DFR").

#include <string>

#include "sim/device.h"
#include "sim/stx_frame.h"

namespace tx::sim::stx {

// Result codes of the card requests.
constexpr unsigned NO_CARD = 605, BAD_DATA = 610, VERIFYING = 613, NO_DATA = 615,
                   BAD_PARAMETER = 716, LIST_SEQUENCE = 717, CARD_CHANGED = 719,
                   READ_SEQUENCE = 720, OPEN_FAILED = 4002, READ_FAILED = 4003;
constexpr unsigned REFUSED_FIELD = 12, UNKNOWN_REQUEST = 1;

// The data section of the answer to one request.
std::string answer(Device& device, const Request& request, const Hits& hits, Served& served);

// The largest file block that fits an answer frame.
size_t block_limit(const Profile& profile);

}  // namespace tx::sim::stx
