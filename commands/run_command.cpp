// SPDX-License-Identifier: MIT
#include "commands/run_command.h"

#include <exception>
#include <new>

#include "commands/frame.h"
#include "driver/errors.h"

namespace tx {

int run_command(Driver& d, const CommandSpec& command, std::string_view first_argument,
                std::string_view output_name) {
    try {
        // Every device command tries its first exchange twice and later ones four times.
        d.link.retry = true;
        d.link.first_exchange = true;
        begin_command(d, command.name, command.descriptor, first_argument, output_name);
        if (!failed(d) && command.body) command.body(d);
        if (!failed(d)) d.link.retry = false;
    } catch (const std::bad_alloc&) {
        // The end routine still reports and closes; the device did nothing wrong.
        if (!failed(d)) record(d, err::kOutOfMemory);
    } catch (const std::exception&) {
        if (!failed(d)) record(d, err::kBadAnswer);
    }
    try {
        return end_command(d);
    } catch (const std::exception&) {
        return d.error.number ? d.error.number : 18;
    }
}

}  // namespace tx
