// SPDX-License-Identifier: MIT
// tavrinex-sim: plays a fiscal device and its SD card for tests and the demo.

#include <signal.h>
#include <sys/stat.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "sim/adapter.h"
#include "sim/make_card.h"
#include "sim/mux.h"
#include "sim/servers.h"
#include "tavrinex_version.h"

namespace {

// Help text; --help prints it to standard output, and a usage error prints it to standard error.
const char kUsage[] =
    "usage: tavrinex-sim --profile FILE --card DIR (--tcp PORT | --pty)\n"
    "                    [--baud B] [--run N] [--line-speed B [--garbled]]\n"
    "                    [--turnaround MS] [--request-limit MS]\n"
    "                    [--fault KIND:REQUEST:OCCURRENCE[:ARG[:ARG2]]]... [--log FILE]\n"
    "                    [--adapter PASSWORD [--split N]] [--mux byte|command --channel N]\n"
    "       tavrinex-sim --make-card DIR --files N --size BYTES [--seed S]\n"
    "       tavrinex-sim --help | --version\n"
    "\n"
    "Plays the fiscal device of the profile, serving DIR as its SD card, on 127.0.0.1:PORT\n"
    "(0 picks a free port) or on a pseudo-terminal. The first line on standard output names\n"
    "the port (\"tcp 127.0.0.1:PORT\") or the terminal (\"pty /dev/pts/N\"). One line per\n"
    "request served goes to standard error or the log file; the counts of requests, file\n"
    "blocks, answers and bytes each way follow when the simulator ends (SIGINT or SIGTERM).\n"
    "\n"
    "--baud B          the line carries 11 bits per byte at B baud, both ways\n"
    "--run N           with --baud, bytes toward the PC come in runs of up to N at the line's\n"
    "                  pace, as a UART's receive FIFO or a USB adapter delivers them (default 1)\n"
    "--line-speed B    on a pty, what the PC sends at another speed is noise to the device\n"
    "--garbled         ... which answers it: the PC gets garbage at the other speeds\n"
    "--turnaround MS   the device thinks MS milliseconds before each answer\n"
    "--request-limit MS  the rest of a started request must come within MS (default 500)\n"
    "--fault FAULT     kinds: noise crc nak busy card-change foreign-id upper-direction\n"
    "                  status drop stall hostile-name hostile-entry oversize undersize\n"
    "                  loop-listing (hold: tests only); REQUEST is a classic code\n"
    "                  (104), a code and sub-function (104.4), a text command (LeC), a\n"
    "                  MirloSTX mnemonic (DFR) or *; OCCURRENCE is N, N-M, N+ or *\n"
    "                  (packet: the adapter's answers)\n"
    "--adapter PASSWORD  the device sits behind an adapter that speaks the classic protocol\n"
    "                  in packets and wants this password; answers longer than N bytes\n"
    "                  (--split, default 120) come in two packets\n"
    "--mux KIND        the device sits on channel N of a multiplexer switched by the bytes\n"
    "                  0xFE N (byte) or by classic command 1 (command)\n"
    "--make-card DIR   writes N files of BYTES bytes in day folders; same seed, same card\n"
    "-h, --help        prints this help and exits\n"
    "--version         prints the version and exits\n";

// Holds every parsed option for both the serving mode and the card-making mode. serve is handed to
// the servers unchanged, and the rest picks the endpoint chain and the card plan.
struct Options {
    std::string profile, card, log, make_card;
    bool tcp = false, pty = false;
    uint16_t port = 0;
    uint32_t files = 0;
    uint64_t size = 0, seed = 1;
    tx::sim::ServeOptions serve;
    std::vector<std::string> faults;
    std::string adapter_password, mux;
    size_t split = 120;
    uint8_t channel = 1;
};

// Accepts only when the whole text is one number that fits T. "12x", "" and 300 for a uint8_t
// --channel all fail. T may be uint8_t because from_chars treats it as an integer, not as a
// character.
template <typename T>
bool number(const char* text, T& out) {
    std::string_view s(text);
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && ptr == s.data() + s.size() && !s.empty();
}

// Each option except --pty and --garbled takes the next argument as its value and skips past it.
// An option appearing twice keeps its last value, except --fault, which collects all of them.
bool parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        bool has_value = i + 1 < argc;
        const char* v = has_value ? argv[i + 1] : "";
        uint32_t ms = 0;
        // ok starts as has_value, so an option that needs a value fails when it comes last.
        bool ok = has_value;
        if (a == "--pty") {
            o.pty = true;
            continue;
        }
        if (a == "--garbled") {
            o.serve.garbled_answers = true;
            continue;
        }
        // In the branches joined by a comma, the second assignment runs even if parsing failed,
        // and a failure then returns false.
        if (a == "--profile")
            o.profile = v;
        else if (a == "--card")
            o.card = v;
        else if (a == "--log")
            o.log = v;
        else if (a == "--fault")
            o.faults.push_back(v);
        else if (a == "--make-card")
            o.make_card = v;
        else if (a == "--adapter")
            o.adapter_password = v;
        else if (a == "--split")
            ok = ok && number(v, o.split);
        else if (a == "--mux")
            ok = ok && (std::string_view(v) == "byte" || std::string_view(v) == "command"),
            o.mux = v;
        else if (a == "--channel")
            ok = ok && number(v, o.channel);
        else if (a == "--tcp")
            ok = ok && number(v, o.port), o.tcp = true;
        else if (a == "--baud")
            ok = ok && number(v, o.serve.baud);
        else if (a == "--run")
            ok = ok && number(v, o.serve.run) && o.serve.run > 0;
        else if (a == "--line-speed")
            ok = ok && number(v, o.serve.line_speed);
        else if (a == "--files")
            ok = ok && number(v, o.files);
        else if (a == "--size")
            ok = ok && number(v, o.size);
        else if (a == "--seed")
            ok = ok && number(v, o.seed);
        else if (a == "--turnaround")
            ok = ok && number(v, ms), o.serve.turnaround = std::chrono::milliseconds(ms);
        else if (a == "--request-limit")
            ok = ok && number(v, ms), o.serve.request_limit = std::chrono::milliseconds(ms);
        else
            ok = false;
        // Only the option's name is reported; main then prints the usage text and exits with 2.
        if (!ok) {
            std::fprintf(stderr, "tavrinex-sim: bad argument %s\n", argv[i]);
            return false;
        }
        // Skips the value just consumed.
        ++i;
    }
    return true;
}

// --files 0 is rejected before make_card is called. --size 0 is allowed and gives empty files.
// Returns 1 on failure and 0 after the summary line.
int make_card(const Options& o) {
    std::string error;
    if (o.files == 0 || !tx::sim::make_card({o.make_card, o.files, o.size, o.seed}, error)) {
        std::fprintf(stderr, "tavrinex-sim: %s\n",
                     o.files == 0 ? "--files N is needed" : error.c_str());
        return 1;
    }
    std::printf("card %s: %u files of %llu bytes (seed %llu)\n", o.make_card.c_str(), o.files,
                static_cast<unsigned long long>(o.size), static_cast<unsigned long long>(o.seed));
    return 0;
}

// The device, behind an adapter and a multiplexer when asked.
tx::sim::EndpointFactory endpoint_factory(const Options& o, tx::sim::Device& device,
                                          tx::sim::Journal& journal) {
    // Each call of the factory builds a fresh endpoint chain. The lambdas hold device and journal
    // by reference, so both must outlive the server's run, as they do in serve().
    tx::sim::EndpointFactory make = [&device] {
        return std::make_unique<tx::sim::Session>(device);
    };
    // With --adapter, the adapter talks to the device itself, and the options are copied into the
    // lambda.
    if (!o.adapter_password.empty()) {
        tx::sim::AdapterOptions options{o.adapter_password, true, o.split};
        make = [&device, &journal, options] {
            return std::make_unique<tx::sim::Adapter>(device, options, &journal);
        };
    }
    if (!o.mux.empty()) {
        auto how = o.mux == "byte" ? tx::sim::MuxSwitch::byte : tx::sim::MuxSwitch::command;
        // inner is a copy of the previous factory. Capturing make by reference would make the
        // lambda call itself once make is reassigned. Only the chosen channel gets an endpoint, so
        // --adapter pw --mux byte --channel 2 puts an Adapter on channel 2 and leaves the other
        // channels empty.
        make = [inner = make, how, channel = o.channel, &journal] {
            tx::sim::Multiplexer::Channels channels;
            channels[channel] = inner();
            return std::make_unique<tx::sim::Multiplexer>(how, std::move(channels),
                                                          std::function<uint8_t()>(), &journal);
        };
    }
    return make;
}

// Global so that the signal handler can reach the StopSignal that lives in serve(); it is set
// before the handlers are installed.
tx::sim::StopSignal* g_stop = nullptr;

void on_signal(int) {
    if (g_stop) g_stop->trigger();
}

// The order matters: the profile, the card folder and the faults are checked before the log is
// opened, and the address is printed only after listening or opening succeeds. run blocks until a
// signal triggers stop, and the counts are logged after it returns.
int serve(const Options& o) {
    std::string error;
    auto profile = tx::sim::load_profile(o.profile, error);
    struct stat st {};
    // The card must already exist and be a folder; serving never creates it.
    if (!profile || stat(o.card.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        std::fprintf(stderr, "tavrinex-sim: %s\n",
                     profile ? (o.card + ": not a folder").c_str() : error.c_str());
        return 1;
    }
    tx::sim::Device device(*profile, o.card);
    // The first fault that does not parse ends the program before any port or terminal is opened.
    for (const std::string& text : o.faults) {
        auto fault = tx::sim::parse_fault(text, error);
        if (!fault) {
            std::fprintf(stderr, "tavrinex-sim: %s\n", error.c_str());
            return 1;
        }
        device.faults().add(*fault);
    }
    // Without --log, lines go to standard error; a log file is appended to rather than truncated.
    FILE* log_file = o.log.empty() ? stderr : std::fopen(o.log.c_str(), "a");
    if (!log_file) {
        std::fprintf(stderr, "tavrinex-sim: cannot open %s\n", o.log.c_str());
        return 1;
    }
    tx::sim::Log log(log_file);
    device.set_log(&log);

    tx::sim::StopSignal stop;
    g_stop = &stop;
    // sa is zeroed, so no flags such as SA_RESTART are set.
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    // A write to a peer that has closed returns an error instead of ending the process.
    signal(SIGPIPE, SIG_IGN);

    tx::sim::TcpServer tcp;
    tx::sim::PtyPort pty;
    // Exactly one of the two is opened, because main has already rejected the case where o.tcp
    // equals o.pty.
    if (o.tcp ? !tcp.listen(o.port, error) : !pty.open(error)) {
        std::fprintf(stderr, "tavrinex-sim: %s\n", error.c_str());
        return 1;
    }
    if (o.tcp)
        std::printf("tcp 127.0.0.1:%u\n", tcp.port());
    else
        std::printf("pty %s\n", pty.path().c_str());
    // Standard output is usually a pipe read by a test, and it is fully buffered there, so without
    // the flush the address line would not arrive until exit.
    std::fflush(stdout);
    // Falls back to the profile's path when the profile has no name.
    log.line("device " + (profile->name.empty() ? o.profile : profile->name) + ", card " + o.card);
    // The journal also writes each line into the same log.
    tx::sim::Journal journal(&log);
    auto make = endpoint_factory(o, device, journal);
    if (o.tcp)
        tcp.run(make, o.serve, stop);
    else
        pty.run(device, make, o.serve, stop);
    // The counters are read only after run has returned, so they are final.
    const tx::sim::Stats& stats = device.stats();
    log.line("served " + std::to_string(stats.requests.load()) + " requests, " +
             std::to_string(stats.blocks.load()) + " file blocks, " +
             std::to_string(stats.exchanges.load()) + " answers, " +
             std::to_string(stats.bytes_in.load()) + " bytes in, " +
             std::to_string(stats.bytes_out.load()) + " bytes out");
    // Only a file that was opened here is closed; standard error is left open.
    if (log_file != stderr) std::fclose(log_file);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    // --help and --version are scanned before parsing, so they win wherever they appear, even next
    // to bad arguments.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("tavrinex-sim (Tavrinex) %s\n%s", TAVRINEX_VERSION,
                        TAVRINEX_VERSION_NOTICE);
            return 0;
        }
    }
    // Usage errors exit with 2, and errors met while serving or making a card exit with 1.
    if (!parse(argc, argv, o)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    // Card-making mode ignores every serving option.
    if (!o.make_card.empty()) return make_card(o);
    // Serving needs a profile, a card and exactly one of --tcp and --pty.
    if (o.profile.empty() || o.card.empty() || o.tcp == o.pty) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    return serve(o);
}
