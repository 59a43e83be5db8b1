#include "driver/commands.h"

#include <algorithm>
#include <exception>
#include <string>

#include "driver/errors.h"
#include "driver/frame.h"
#include "tavrinex/tavrinex.h"

namespace tx {

namespace {

struct CommandInfo {
    const char* name;
    CommandDescriptor descriptor;
};

// Output file, identification, device-number check.
CommandInfo info(Command c) {
    switch (c) {
        case Command::ONrUnik:
            return {"ONrUnik", {true, true, true}};
        case Command::OStatus:
            return {"OStatus", {true, true, true}};
        case Command::ONrKasy:
            return {"ONrKasy", {true, true, false}};
        case Command::X000034X:
            return {"X000034X", {false, true, false}};
        case Command::ModStart:
            return {"ModStart", {false, false, false}};
        case Command::ModStop:
            return {"ModStop", {false, false, false}};
    }
    return {"", {}};
}

// The bodies of the device queries, the backup and the modem commands come with their own
// layers; until then a command that gets this far is refused as not available.
void run_body(Driver& d, Command) {
    record(d, 25);
}

}  // namespace

int run_command(Driver& d, Command command, std::string_view first_argument,
                std::string_view output_name) {
    CommandInfo ci = info(command);
    try {
        begin_command(d, ci.name, ci.descriptor, first_argument, output_name);
        if (!failed(d)) run_body(d, command);
    } catch (const std::exception&) {
        // Out of memory and the like: the end routine still reports and closes.
        if (!failed(d)) record(d, 23);
    }
    try {
        return end_command(d);
    } catch (const std::exception&) {
        return d.error.number ? d.error.number : 18;
    }
}

}  // namespace tx

namespace {

std::string_view arg(const char* s) {
    return s ? std::string_view(s) : std::string_view();
}

int run(tx::Command c, const char* in, const char* out = nullptr) {
    return tx::run_command(tx::process_driver(), c, arg(in), arg(out));
}

}  // namespace

extern "C" {

int ONrKasy(const char* input, const char* output) {
    return run(tx::Command::ONrKasy, input, output);
}
int ONrUnik(const char* input, const char* output) {
    return run(tx::Command::ONrUnik, input, output);
}
int OStatus(const char* input, const char* output) {
    return run(tx::Command::OStatus, input, output);
}
int X000034X(const char* input) {
    return run(tx::Command::X000034X, input);
}
int ModStart(const char* input) {
    return run(tx::Command::ModStart, input);
}
int ModStop(const char* input) {
    return run(tx::Command::ModStop, input);
}

const char* OpisTekstowyOstatniegoNumeruBledu(uint8_t mode) {
    static char buffer[TAVRINEX_TEXT_BUFFER];
    std::string text = tx::process_driver().error.last_text;
    if (!tx::convert_polish_letters(text, 1, 1, mode)) tx::convert_polish_letters(text, 1, 1, 0);
    text.resize(std::min(text.size(), sizeof buffer - 1));
    text.copy(buffer, text.size());
    buffer[text.size()] = '\0';
    return buffer;
}

}  // extern "C"
