// tavrinex-cmd: runs one Driver command from a shell, prints the result line of RAPORT.TXT and
// exits with the command's error number.

#include <cstdio>
#include <cstring>

#include "detect_cmd.h"
#include "tavrinex/tavrinex.h"

namespace {

int usage() {
    std::fputs(
        "usage: tavrinex-cmd NAME INPUT [OUTPUT]\n"
        "Runs one Driver command in the current folder and prints its result line.\n"
        "  ONrKasy, ONrUnik, OStatus   INPUT[;OUTPUT[;SERVER]] [OUTPUT]\n"
        "  X000034X, ModStart, ModStop INPUT[;SERVER]\n"
        "  --detect PORT [COM]         finds the device on a port: device path, COMn, HOST:PORT\n"
        "Exit status: the command's error number (0 = success); 255 for a bad call.\n",
        stderr);
    return 255;
}

struct WithOutput {
    const char* name;
    int (*run)(const char*, const char*);
};
struct WithoutOutput {
    const char* name;
    int (*run)(const char*);
};

constexpr WithOutput kWithOutput[] = {
    {"ONrKasy", ONrKasy}, {"ONrUnik", ONrUnik}, {"OStatus", OStatus}};
constexpr WithoutOutput kWithoutOutput[] = {
    {"X000034X", X000034X}, {"ModStart", ModStart}, {"ModStop", ModStop}};

constexpr int kPortNotOpened = 62;

// A port that did not open says which device and why, on standard error: RAPORT.TXT's line
// keeps the Driver's own text.
int finish(int result) {
    char line[TAVRINEX_TEXT_BUFFER];
    TxLastResultLine(line);
    std::printf("%s\n", line);
    if (result == kPortNotOpened) {
        static TavrinexCommandResult last;
        TxLastCommandResult(&last);
        if (last.detail[0] != '\0') std::fprintf(stderr, "tavrinex-cmd: %s\n", last.detail);
    }
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "--detect") == 0) return tx::cmd::detect(argc, argv);
    if (argc < 3 || argc > 4) return usage();
    for (const WithOutput& c : kWithOutput) {
        if (std::strcmp(argv[1], c.name) == 0)
            return finish(c.run(argv[2], argc == 4 ? argv[3] : ""));
    }
    for (const WithoutOutput& c : kWithoutOutput) {
        if (std::strcmp(argv[1], c.name) == 0) return argc == 4 ? usage() : finish(c.run(argv[2]));
    }
    return usage();
}
