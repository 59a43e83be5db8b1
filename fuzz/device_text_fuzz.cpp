// SPDX-License-Identifier: MIT
// A classic device with text access played around the input, through the Driver's own exchange
// code: the identification, the three queries and the SD card through the "Le" commands in the
// escape envelope.

#include <cstddef>
#include <cstdint>

#include "fuzz/device_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tx::fuzz::play_device({data, size}, 0, tx::backup::kTextAccess);
    return 0;
}
