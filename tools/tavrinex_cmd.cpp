// tavrinex-cmd: runs one Driver command from a shell, prints the result line of RAPORT.TXT and
// exits with the command's error number.

#include <cstdio>
#include <cstring>
#include <string>

#include "driver/commands.h"

namespace {

struct Entry {
    const char* name;
    tx::Command command;
    bool has_output;
};

constexpr Entry kCommands[] = {
    {"ONrKasy", tx::Command::ONrKasy, true},    {"ONrUnik", tx::Command::ONrUnik, true},
    {"OStatus", tx::Command::OStatus, true},    {"X000034X", tx::Command::X000034X, false},
    {"ModStart", tx::Command::ModStart, false}, {"ModStop", tx::Command::ModStop, false},
};

int usage() {
    std::fputs(
        "usage: tavrinex-cmd NAME INPUT [OUTPUT]\n"
        "Runs one Driver command in the current folder and prints its result line.\n"
        "  ONrKasy, ONrUnik, OStatus   INPUT[;OUTPUT[;SERVER]] [OUTPUT]\n"
        "  X000034X, ModStart, ModStop INPUT[;SERVER]\n"
        "Exit status: the command's error number (0 = success); 255 for a bad call.\n",
        stderr);
    return 255;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) return usage();
    for (const Entry& e : kCommands) {
        if (std::strcmp(argv[1], e.name) != 0) continue;
        if (!e.has_output && argc == 4) return usage();
        tx::Driver& d = tx::process_driver();
        int result = tx::run_command(d, e.command, argv[2], argc == 4 ? argv[3] : "");
        std::printf("%s\n", d.header[1].c_str());
        return result;
    }
    return usage();
}
