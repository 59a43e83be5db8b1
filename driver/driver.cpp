// SPDX-License-Identifier: MIT
#include "driver/driver.h"

namespace tx {

// Resets only the per-command fields; terminator, output_share, cts_flag, link, channel and stx
// carry over, and the device record keeps its options and stale mark.
void Driver::reset_for_command() {
    command.clear();
    input_name.clear();
    output_name.clear();
    server_name.clear();
    descriptor = {};
    error = {};
    paths = {};
    files = {};
    for (auto& h : header)
        h.clear();
    count = {};
    input_location = {};
    other_location = {};
    other_fd = -1;
    trans_on = false;
    name_in_result = true;
    output_header_written = false;
    last_logged.clear();
    start_line.clear();
    stop_line.clear();
    requested_number.clear();
    server = {};
    result_path.clear();
    backup_figures = {};
    // Device items are wiped only while stale is set.
    if (device.stale) device.clear_items();
    Association fresh;
    std::swap(assoc, fresh);
    assoc.block_write = 1;
}

Driver& process_driver() {
    // A function-local static is built on the first call, and that initialisation is thread-safe.
    static Driver instance;
    return instance;
}

}  // namespace tx
