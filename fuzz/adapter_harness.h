// SPDX-License-Identifier: MIT
#pragma once
// The adapter target's run: classic commands in adapter packets (protocol kind 1) on a Driver
// whose channel is open, shared by the target and the seed recorder.

#include <cstdint>
#include <vector>

#include "driver/driver.h"
#include "fuzz/fuzz_support.h"

namespace tx::fuzz {

// The input begins with an options byte (bit 0: a modem channel; bits 1-3: the association's
// tries; bit 4: the device's line at 19200 b/s; bit 5: a device of type 151, which
// re-synchronises; bit 6: the device-side line set-up first) and three commands, each a byte
// that picks one the Driver sends or, from 8 on, six bytes of its own (code, confirmation,
// data length, reply length, the first two data bytes). The rest is the adapter's answers
// (played_device.h).
struct AdapterRun {
    uint8_t options = 0;
    struct Command {
        uint8_t code, confirmation, data, reply;
        uint8_t first = 0, second = 0;  // the first two data bytes; the rest are made up
    } commands[3]{};
};
AdapterRun read_adapter_run(Input& in);

// The association and the device as the options say, on a channel already open.
void prepare_adapter(Driver& d, const AdapterRun& run);
// The set-up and the commands; the error number each ended with.
std::vector<uint8_t> run_adapter_steps(Driver& d, const AdapterRun& run);

}  // namespace tx::fuzz
