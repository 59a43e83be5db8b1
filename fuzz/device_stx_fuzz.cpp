// SPDX-License-Identifier: MIT
// A MirloSTX device played around the input, through the Driver's own exchange code: the
// identification, the three queries and the SD card in STX access ("DIR", "DPR", "DFR").

#include <cstddef>
#include <cstdint>

#include "fuzz/device_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tx::fuzz::play_device({data, size}, 2, tx::backup::kStxAccess);
    return 0;
}
