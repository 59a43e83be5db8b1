// SPDX-License-Identifier: MIT
// tavrinex-cmd: runs one Driver command from a shell, prints the result line of RAPORT.TXT and
// exits with the command's error number.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "cmd_metrics.h"
#include "detect_cmd.h"
#include "offsite_cmd.h"
#include "status_cmd.h"
#include "tavrinex/tavrinex.h"
#include "tavrinex_version.h"

namespace {

const char kUsage[] =
    "usage: tavrinex-cmd NAME INPUT [OUTPUT]\n"
    "Runs one Driver command in the current folder and prints its result line.\n"
    "  ONrKasy, ONrUnik, OStatus   INPUT[;OUTPUT[;SERVER]] [OUTPUT]\n"
    "  X000034X, ModStart, ModStop INPUT[;SERVER]\n"
    "  --verify BACKUP_FOLDER      checks a backup folder against BACKUP_FOLDER.sha256 beside it\n"
    "                              (exit status 0: every file matches, 1: something differs,\n"
    "                              2: no check was possible)\n"
    "  --offsite WORK_FOLDER       sends each device folder of the work folder's data folder to\n"
    "                              its off-site restic repository (0: all sent, 1: a copy\n"
    "                              failed, 2: none could be tried)\n"
    "  --offsite-check WORK_FOLDER restores the latest off-site copy of each device folder and\n"
    "                              checks it against its checksums (0: all match, 1: something\n"
    "                              differs, 2: no check was possible)\n"
    "  --detect PORT [COM]         finds the device on a port: device path, COMn, HOST:PORT\n"
    "  --status DATA_FOLDER [--json] [--full]\n"
    "                              every device's last backup and its check against its\n"
    "                              checksums (--full: every file hashed); exit status 0 when\n"
    "                              every one checks\n"
    "  -h, --help                  print this help and exit\n"
    "      --version               print the version and exit\n"
    "Exit status: the command's error number (0 = success); 255 for a bad call.\n";

// 255 and not the usual 2 for a call that is not understood: the exit status is the Driver's
// error number, and 2 is one of them.
int usage() {
    std::fputs(kUsage, stderr);
    return 255;
}

// No command name begins with "-".
int option(const char* argument) {
    // Reached for any first argument that begins with "-" and is not one of the commands main
    // tests before it. A --verify, --offsite or --offsite-check with the wrong number of arguments
    // also ends here and is reported as an unknown option, exit 255.
    if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (std::strcmp(argument, "--version") == 0) {
        std::printf("tavrinex-cmd (Tavrinex) %s\n%s", TAVRINEX_VERSION, TAVRINEX_VERSION_NOTICE);
        return 0;
    }
    std::fprintf(stderr, "tavrinex-cmd: unknown option %s\n", argument);
    return usage();
}

// One table row: the command name typed on the shell and the function it runs, which takes INPUT
// and OUTPUT.
struct WithOutput {
    const char* name;
    int (*run)(const char*, const char*);
};
struct WithoutOutput {
    const char* name;
    int (*run)(const char*);
};

// main hands these "" as OUTPUT when the call gives no fourth argument.
constexpr WithOutput kWithOutput[] = {
    {"ONrKasy", ONrKasy}, {"ONrUnik", ONrUnik}, {"OStatus", OStatus}};
// These take INPUT only, so a fourth argument makes the call a bad one (255). X000034X runs
// through tx::cmd::backup_with_metrics rather than straight into a Driver entry point.
constexpr WithoutOutput kWithoutOutput[] = {
    {"X000034X", tx::cmd::backup_with_metrics}, {"ModStart", ModStart}, {"ModStop", ModStop}};

// The Driver's error number for a port that did not open; only this result makes finish print the
// detail.
constexpr int kPortNotOpened = 62;

// A port that did not open says which device and why, on standard error: RAPORT.TXT's line
// keeps the Driver's own text.
int finish(int result) {
    char line[TAVRINEX_TEXT_BUFFER];
    // Fills `line` with RAPORT.TXT's result line, within TAVRINEX_TEXT_BUFFER bytes.
    TxLastResultLine(line);
    std::printf("%s\n", line);
    if (result == kPortNotOpened) {
        static TavrinexCommandResult last;
        TxLastCommandResult(&last);
        // An empty detail adds nothing to standard error.
        if (last.detail[0] != '\0') std::fprintf(stderr, "tavrinex-cmd: %s\n", last.detail);
    }
    // The command's own number is passed back unchanged, so main's return value is the Driver's
    // error number.
    return result;
}

// ---- --verify: the check of a backup folder against its checksums ----

// The report's lines wait until the check ends: a check that a backup run overlapped prints
// none of its false differences.
struct VerifyLines {
    std::string text;
};

// The path as the Driver shows it (sha256sum's escapes, other control bytes masked): its
// leading "\" begins the line.
void print_path(const TavrinexVerifyItem* item, const std::string& state, void* context) {
    // Each file gives one line, "PATH: STATE", gathered in the buffer rather than printed.
    std::string line = std::string(item->shown_path) + ": " + state + "\n";
    static_cast<VerifyLines*>(context)->text += line;
}

void print_item(const TavrinexVerifyItem* item, void* context) {
    // Worked out for every item but used only for UNREADABLE; error 0 there means the path is not
    // a regular file.
    std::string why = item->error ? std::strerror(item->error) : "not a regular file";
    switch (item->kind) {
        case TAVRINEX_VERIFY_MATCHES:
            return print_path(item, "OK", context);
        case TAVRINEX_VERIFY_CHANGED:
            return print_path(item, "CHANGED", context);
        case TAVRINEX_VERIFY_MISSING:
            return print_path(item, "MISSING", context);
        case TAVRINEX_VERIFY_NOT_LISTED:
            return print_path(item, "NOT IN MANIFEST", context);
        case TAVRINEX_VERIFY_UNREADABLE:
            return print_path(item, "UNREADABLE (" + why + ")", context);
        case TAVRINEX_VERIFY_BAD_LINE:
            // A malformed line names no path, only its line number in the manifest.
            static_cast<VerifyLines*>(context)->text +=
                "manifest line " + std::to_string(item->line) +
                ": MALFORMED (not \"digest, two blanks, path\", or a repeated path)\n";
            return;
        case TAVRINEX_VERIFY_REFUSED_LINE: {
            const char* shown = item->shown_path;
            // The backslash moves only when the raw path holds a backslash, newline or carriage
            // return, which are the bytes that make the shown path escaped. It then starts the
            // whole line, before "manifest line", and is dropped from the path. Any other shown
            // path is printed whole.
            const bool escape = shown[0] == '\\' && std::strpbrk(item->path, "\\\n\r");
            static_cast<VerifyLines*>(context)->text +=
                std::string(escape ? "\\" : "") + "manifest line " + std::to_string(item->line) +
                ": REFUSED " + (escape ? shown + 1 : shown) +
                " (it leaves the backup folder or is not a plain path)\n";
            return;
        }
    }
}

int verify(const char* folder) {
    TavrinexVerifySummary s;
    VerifyLines lines;
    // No progress callback, so the check runs without asking to stop.
    int outcome = TxVerifyBackup(folder, print_item, nullptr, &lines, &s);
    // Every other outcome throws away what was gathered and prints only its own message on
    // standard error.
    if (outcome == TAVRINEX_VERIFY_OK || outcome == TAVRINEX_VERIFY_DIFFERS)
        std::fputs(lines.text.c_str(), stdout);
    switch (outcome) {
        case TAVRINEX_VERIFY_OK:
        case TAVRINEX_VERIFY_DIFFERS:
            // Bytes are shown in decimal megabytes: 2500000 bytes read prints "2.5 MB read".
            std::printf(
                "%s: %u match, %u changed, %u missing, %u not in manifest, %u unreadable, "
                "%u bad manifest lines; %.1f MB read\n",
                outcome == TAVRINEX_VERIFY_OK ? "the backup matches its checksums"
                                              : "THE BACKUP DIFFERS FROM ITS CHECKSUMS",
                s.matching, s.changed, s.missing, s.not_listed, s.unreadable, s.bad_lines,
                static_cast<double>(s.bytes_checked) / 1e6);
            // The repair hint appears only for changed or missing files. Files not in the
            // manifest, unreadable files or bad lines on their own get no hint.
            if (s.changed + s.missing > 0)
                std::printf(
                    "To repair the backup: delete the copies shown CHANGED (they are read-only) "
                    "and run the backup again; it copies every missing file from the card again, "
                    "while the card still holds it.\n");
            return outcome == TAVRINEX_VERIFY_OK ? 0 : 1;
        case TAVRINEX_VERIFY_NO_MANIFEST:
            std::fprintf(stderr,
                         "no checksums: %s does not exist. The backup was made before checksums "
                         "were written; the next backup into this folder writes them.\n",
                         s.manifest);
            return 2;
        case TAVRINEX_VERIFY_WITHDRAWN:
            std::fprintf(stderr,
                         "no checksums: %s was withdrawn by a backup that replaced a copy and "
                         "ended before writing it anew (the old one is %s.withdrawn). The next "
                         "backup into this folder writes it.\n",
                         s.manifest, s.manifest);
            return 2;
        case TAVRINEX_VERIFY_TOO_DEEP:
            std::fprintf(stderr,
                         "cannot check %s: its folders nest deeper than 64 levels, which no "
                         "backup of a card makes.\n",
                         folder);
            return 2;
        case TAVRINEX_VERIFY_BUSY:
            std::fprintf(stderr,
                         "a backup is copying into %s now: check it again when it has ended.\n",
                         folder);
            return 2;
        // The Driver refusing the call itself is treated like a command line that is not
        // understood: usage and 255.
        case TAVRINEX_VERIFY_BAD_CALL:
            return usage();
        // Any other outcome is a failure to read the manifest. The Driver's EINVAL gets its own
        // text, and every other errno its strerror text.
        default:
            std::fprintf(stderr, "cannot check %s against %s: %s\n", folder, s.manifest,
                         s.error == EINVAL ? "the checksum file is not a regular file"
                                           : std::strerror(s.error));
            return 2;
    }
}

}  // namespace

int main(int argc, char** argv) {
    // The dash commands are tested before the line that sends every other "-" argument to option.
    // --detect and --status check their own argument counts.
    if (argc >= 2 && std::strcmp(argv[1], "--detect") == 0) return tx::cmd::detect(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "--status") == 0) return tx::cmd::status(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "--verify") == 0) return verify(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "--offsite") == 0) return tx::cmd::offsite_send(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "--offsite-check") == 0)
        return tx::cmd::offsite_check(argv[2]);
    if (argc >= 2 && argv[1][0] == '-') return option(argv[1]);
    // A named command takes INPUT and at most OUTPUT: two or three arguments after the program
    // name.
    if (argc < 3 || argc > 4) return usage();
    for (const WithOutput& c : kWithOutput) {
        if (std::strcmp(argv[1], c.name) == 0)
            return finish(c.run(argv[2], argc == 4 ? argv[3] : ""));
    }
    for (const WithoutOutput& c : kWithoutOutput) {
        if (std::strcmp(argv[1], c.name) == 0) return argc == 4 ? usage() : finish(c.run(argv[2]));
    }
    // An unknown command name is a bad call, 255.
    return usage();
}
