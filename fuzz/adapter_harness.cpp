// SPDX-License-Identifier: MIT
#include "fuzz/adapter_harness.h"

#include <iterator>

#include "driver/errors.h"
#include "link/adapter.h"
#include "link/classic.h"

namespace tx::fuzz {

namespace {

// Commands the Driver sends: an information block, the type, a card block, the card state, a
// status group, a list, a lead-byte answer, and one with data and a status only.
constexpr AdapterRun::Command kCommands[] = {
    {29, 1, 2, 131}, {254, 4, 0, 0},  {104, 1, 1, 215}, {244, 18, 0, 0},
    {91, 2, 0, 0},   {71, 0, 0, 200}, {229, 0, 0, 2},   {0x40, 0, 3, 1},
};

}  // namespace

AdapterRun read_adapter_run(Input& in) {
    AdapterRun run;
    run.options = in.byte();
    for (auto& c : run.commands) {
        const uint8_t pick = in.byte();
        if (pick < std::size(kCommands))
            c = kCommands[pick];
        else
            c = {in.byte(), in.byte(), static_cast<uint8_t>(in.byte() % 32),
                 in.byte(), in.byte(), in.byte()};
    }
    return run;
}

void prepare_adapter(Driver& d, const AdapterRun& run) {
    d.assoc.protocol_kind = 1;
    d.assoc.tries = static_cast<uint8_t>(run.options >> 1 & 0x07);
    d.assoc.password = "12345678";
    d.assoc.timeout = 5;
    d.assoc.device_speed = run.options & 0x10 ? 19200 : 9600;
    d.assoc.device_channel = 1;
    d.device.type_code = run.options & 0x20 ? 151 : 116;
    d.device.type_known = true;
}

// Sets retry and first_exchange before anything is sent. When options bit 6 is set, the
// device-side line set-up runs first and its error number becomes the first result, so with that
// bit the vector holds four numbers instead of three.
std::vector<uint8_t> run_adapter_steps(Driver& d, const AdapterRun& run) {
    std::vector<uint8_t> results;
    d.link.retry = true;
    d.link.first_exchange = true;
    if (run.options & 0x40) {
        link::send_device_line_setup(d);
        results.push_back(d.error.number);
        clear_error(d);
    }
    for (const auto& c : run.commands) {
        // Positions 3 up to the data length are filled with k*7 (31*7 = 217 still fits a byte),
        // and positions 1 and 2 take the command's own bytes. With a data length below 3, as in
        // most table commands, the loop writes nothing.
        for (unsigned k = 3; k <= c.data; ++k)
            d.link.request[k] = static_cast<uint8_t>(k * 7);
        d.link.request[1] = c.first;
        d.link.request[2] = c.second;
        link::classic_command(d, c.code, c.confirmation, c.data, c.reply);
        const auto& a = d.link.adapter;
        // After each command the adapter's reply position must not pass the end of its reply, and
        // neither the repeated answers nor the resent requests may exceed the association's tries.
        require(a.position <= a.reply.size(), "reply position within the reply");
        require(a.repeats <= d.assoc.tries && a.resends <= d.assoc.tries, "recovery within tries");
        results.push_back(d.error.number);
        // Clearing the error after recording it lets each command start without the previous one's
        // failure, so all three always run.
        clear_error(d);
    }
    return results;
}

}  // namespace tx::fuzz
