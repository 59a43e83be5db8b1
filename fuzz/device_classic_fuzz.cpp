// SPDX-License-Identifier: MIT
// A classic device played around the input, through the Driver's own exchange code: the
// identification, the three queries and the SD card in classic access (commands 244 and 104).

#include <cstddef>
#include <cstdint>

#include "fuzz/device_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tx::fuzz::play_device({data, size}, 0, tx::backup::kClassicAccess);
    return 0;
}
