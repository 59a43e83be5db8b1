// SPDX-License-Identifier: MIT
#include "detect_cmd.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tavrinex/tavrinex.h"

namespace tx::cmd {

namespace {

// Counts finished tries by outcome. print_not_found uses it to tell a port that never opened from
// settings that reached no device.
struct Tally {
    unsigned silence = 0, noise = 0, refused = 0;
};

// Kind 2 is named MirloSTX; every other value is called classic.
const char* protocol_name(uint8_t kind) {
    return kind == 2 ? "MirloSTX" : "classic";
}

// A TCP try has no speed or parity to show. Parity 2 reads as even; any other value reads as no
// parity.
std::string settings_text(uint8_t protocol, uint8_t tcp, uint32_t speed, uint8_t parity) {
    std::string text = protocol_name(protocol);
    if (tcp) return text + ", TCP/IP";
    return text + ", " + std::to_string(speed) + " b/s, " +
           (parity == 2 ? "even parity" : "no parity");
}

std::string outcome_text(const TavrinexDetectTry& t) {
    const std::string error = "error " + std::to_string(t.error);
    switch (t.outcome) {
        case TAVRINEX_TRY_SILENCE:
            return "silence (" + error + ")";
        case TAVRINEX_TRY_NOISE:
            return "noise: " + std::to_string(t.bytes_received) + " bytes, no answer (" + error +
                   ")";
        case TAVRINEX_TRY_REFUSED:
            return "answer: the device refused to identify itself (" + error + ")";
        case TAVRINEX_TRY_FOUND:
            return "answer: device found";
        default:
            // Every outcome not listed above is reported as the port not opening, with the detail
            // text appended only when it is non-empty.
            return "the port did not open (" + error + (t.detail[0] ? "): " : ")") + t.detail;
    }
}

int report_try(const TavrinexDetectTry* t, void* context) {
    // Only finished tries are counted and printed, so a try reported before and after it ends
    // yields one line.
    if (!t->finished) return 1;
    auto& tally = *static_cast<Tally*>(context);
    if (t->outcome == TAVRINEX_TRY_SILENCE) ++tally.silence;
    if (t->outcome == TAVRINEX_TRY_NOISE) ++tally.noise;
    if (t->outcome == TAVRINEX_TRY_REFUSED) ++tally.refused;
    std::printf("try %u/%u: %s (%s): %s, %u ms\n", t->index, t->count, t->channel,
                settings_text(t->protocol_kind, t->tcp, t->speed, t->parity).c_str(),
                outcome_text(*t).c_str(), t->elapsed_ms);
    // The flush makes each line appear as its try ends, even when stdout is a pipe.
    std::fflush(stdout);
    return 1;
}

void print_found(const TavrinexDetectResult& r) {
    // %02u pads the version: 7 prints as "07". The letter part appears only when the letter is
    // non-empty.
    std::printf(
        "device: %s, type %u, program version %02u%s%s, unique number %s, device number "
        "%s\n",
        r.model, r.type_code, r.version, r.letter[0] ? ", letter " : "", r.letter, r.unique_number,
        r.device_number);
    std::printf("settings: %s\n", settings_text(r.protocol_kind, r.tcp, r.speed, r.parity).c_str());
    std::printf("KONFIG.TXT: %s\n", r.konfig_line);
    if (r.com_assignment[0]) std::printf("environment: %s\n", r.com_assignment);
    std::printf("found after %u tries in %.1f s\n", r.tries, r.elapsed_ms / 1000.0);
}

void print_not_found(const TavrinexDetectResult& r, const Tally& tally) {
    // One try and no silence, noise or refusal means the single try ended in the port-not-opening
    // case, so no settings were really tested.
    if (r.tries == 1 && tally.silence + tally.noise + tally.refused == 0) {
        // The port itself failed: no settings were really tried.
        std::printf("not found: the port could not be opened (error %u)%s%s\n", r.error,
                    r.detail[0] ? ": " : "", r.detail);
        if (r.detail[0]) std::fprintf(stderr, "tavrinex-cmd: %s\n", r.detail);
        return;
    }
    std::printf(
        "not found: %u tries in %.1f s: %u silent, %u with noise, %u refused; last error "
        "%u\n",
        r.tries, r.elapsed_ms / 1000.0, tally.silence, tally.noise, tally.refused, r.error);
    // Silence on every try points to power or cabling; any noise or refusal means something
    // answered, which points to the settings.
    if (tally.noise + tally.refused == 0)
        std::printf(
            "nothing answered: check that the device is on, connected to this port, and "
            "that its cable is right\n");
    else
        std::printf(
            "something answered but no device identified itself: check the device's "
            "protocol and speed settings\n");
}

int usage() {
    std::fputs(
        "usage: tavrinex-cmd --detect PORT [COM]\n"
        "PORT: a device path, COMn or HOST:PORT; COM: the number the KONFIG.TXT line "
        "names for a device path (default 1)\n",
        stderr);
    return 255;
}

}  // namespace

int detect(int argc, char** argv) {
    // argv[1] is the --detect option itself, argv[2] the port, and the optional argv[3] the COM
    // number.
    if (argc < 3 || argc > 4) return usage();
    long com = 1;
    if (argc == 4) {
        char* end = nullptr;
        com = std::strtol(argv[3], &end, 10);
        // The whole argument must be a number from 1 to 255: "2x" fails the end check and "0" the
        // range check, and both print the usage.
        if (*end != '\0' || com < 1 || com > 255) return usage();
    }
    Tally tally;
    static TavrinexDetectResult result;
    TxDetectDevice(argv[2], static_cast<uint8_t>(com), report_try, &tally, &result);
    if (result.found) {
        print_found(result);
        return 0;
    }
    // Error 255 from the detection is reported as a bad call, with the usage and exit status 255.
    if (result.error == 255) return usage();
    print_not_found(result, tally);
    return result.error;
}

}  // namespace tx::cmd
