// SPDX-License-Identifier: MIT
// Classic commands carried in adapter packets (protocol kind 1) to an adapter played around the
// input: the packet exchange with its recovery (repeated answers, resent requests, the remedies
// for a refused request, long answers fetched in parts) and the classic checks on what the
// packets carry. Every command ends with an error number, never in a loop.

#include <cstddef>
#include <cstdint>

#include "fuzz/adapter_harness.h"
#include "fuzz/played_device.h"
#include "link/channel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tx::fuzz::Input in({data, size});
    const tx::fuzz::AdapterRun run = tx::fuzz::read_adapter_run(in);
    tx::Driver d;
    tx::fuzz::open_played_channel(
        d, in.rest(), run.options & 1 ? tx::link::kModemChannel : tx::link::kSerialChannel, 1);
    tx::fuzz::prepare_adapter(d, run);
    tx::fuzz::run_adapter_steps(d, run);
    return 0;
}
