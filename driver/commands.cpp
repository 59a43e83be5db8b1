/*
 * Runs one device command inside its frame, turns any exception into an error number, and exposes
 * the last command's result to C callers through fixed-size text buffers. Both exported functions
 * read the process driver, so they report on whichever command ran last in the process.
 */
#include "driver/commands.h"

#include <algorithm>
#include <exception>
#include <string>

#include "driver/errors.h"
#include "driver/frame.h"
#include "tavrinex/tavrinex.h"

namespace tx {

int run_command(Driver& d, const CommandSpec& command, std::string_view first_argument,
                std::string_view output_name) {
    try {
        // Every device command tries its first exchange twice and later ones four times.
        d.link.retry = true;
        d.link.first_exchange = true;
        begin_command(d, command.name, command.descriptor, first_argument, output_name);
        if (!failed(d) && command.body) command.body(d);
        // Retrying is switched off only after a good run; a failed command leaves the flag set
        // when the end routine runs.
        if (!failed(d)) d.link.retry = false;
    } catch (const std::exception&) {
        // Out of memory and the like: the end routine still reports and closes.
        if (!failed(d)) record(d, 23);
    }
    try {
        return end_command(d);
    } catch (const std::exception&) {
        // If the end routine itself throws, the error already recorded is returned, or 18 when
        // none was.
        return d.error.number ? d.error.number : 18;
    }
}

}  // namespace tx

namespace {

// Keeps at most the buffer size less one byte so the terminating zero always fits; with an 8-byte
// buffer, a 10-character text keeps its first 7 characters.
void copy_text(const std::string& text, char (&buffer)[TAVRINEX_TEXT_BUFFER]) {
    const size_t n = std::min(text.size(), sizeof buffer - 1);
    text.copy(buffer, n);
    buffer[n] = '\0';
}

}  // namespace

extern "C" {

const char* OpisTekstowyOstatniegoNumeruBledu(uint8_t mode) {
    // The returned pointer stays valid after the call, but each later call overwrites the same
    // buffer.
    static char buffer[TAVRINEX_TEXT_BUFFER];
    std::string text = tx::process_driver().error.last_text;
    // When conversion in the requested mode fails, mode 0 is tried instead.
    if (!tx::convert_polish_letters(text, 1, 1, mode)) tx::convert_polish_letters(text, 1, 1, 0);
    copy_text(text, buffer);
    return buffer;
}

void TxLastCommandResult(TavrinexCommandResult* result) {
    if (!result) return;
    const tx::Driver& d = tx::process_driver();
    result->error = d.error.number;
    result->extended = d.error.extended;
    result->protocol_kind = d.assoc.protocol_kind;
    result->com_port = d.assoc.com;
    copy_text(d.error.detail, result->detail);
    copy_text(d.result_path, result->result_path);
}

}  // extern "C"
