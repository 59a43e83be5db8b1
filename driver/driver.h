// SPDX-License-Identifier: MIT
#pragma once
// The Driver's state: one record per process, reset by the command frame at the start of
// every command. Internal code takes it by reference; only the exported C skin reaches the
// process instance (process_driver()).

#include <cstdint>
#include <string>

#include "driver/device_state.h"
#include "driver/link_state.h"
#include "driver/stx_state.h"
#include "platform/files.h"

namespace tx {

inline constexpr size_t kTextMax = 4095;  // characters of a text buffer (4096 with the zero)
inline constexpr size_t kLineMax = 4096;  // characters of one command-file line
inline constexpr const char* kVersionText = "WIN 10.21.2016";

// Cuts a text to what a text buffer holds.
inline void cap_text(std::string& text) {
    if (text.size() > kTextMax) text.resize(kTextMax);
}

struct CommandDescriptor {
    bool has_output = true;
    bool identify = true;
    bool verify_number = false;
};

struct ErrorState {
    uint8_t number = 0;
    uint32_t extended = 0;
    std::string detail;
    std::string last_text;  // CP1250
};

// Where the last read line came from, for the error location of RAPORT.TXT.
struct LineLocation {
    uint32_t line = 0;
    uint8_t field = 0;
    std::string text;
};

struct Counters {
    uint32_t exchanges = 0;
    uint32_t input_data_lines = 0;
    uint32_t output_data_lines = 0;
    uint32_t input_lines = 0;
    uint32_t output_lines = 0;
    uint32_t input_header_lines = 0;
};

// What a backup found on the card and copied: its caller's metrics report them.
struct BackupFigures {
    uint64_t card_files = 0, card_bytes = 0;
    uint64_t copied_files = 0, copied_bytes = 0;
};

struct WorkPaths {
    std::string konfig, konfig_alt, raport, koment, modkonf, ecrtbuf;
    std::string file_sales, flag_sales, file_returns, flag_returns, file_sorter, file_paker;
    std::string log_dir, testydf, trans, trace_dir;
    std::string konfig_in_use;  // the KONFIG file that the association came from
    std::string status;         // the backup's status file, named by its errors
};

struct Handles {
    int input = -1, output = -1, koment = -1, konfig = -1, raport = -1, server = -1, trans = -1;
    int extra[3] = {-1, -1, -1};
};

// Values resolved from the association line of KONFIG.TXT.
struct Association {
    std::string device_number;
    uint8_t com = 0;
    uint32_t speed = 0;
    uint8_t link_type = 0;
    uint8_t channel_kind = 0;   // 0 serial, 1 modem, 2 TCP/IP
    uint8_t protocol_kind = 0;  // 0 classic, 1 classic in adapter packets, 2 MirloSTX
    uint8_t mux_kind = 0;
    uint8_t mux_channel = 0;
    uint8_t parity = 2;
    int cts = -1;  // -1: the line does not set it, the Driver's CTS flag stays
    uint8_t block_write = 1;
    uint32_t timeout = 0;
    std::string identifier;
    std::string line;  // the association's data line, for header lines 1 and 3
    uint32_t device_speed = 0;
    uint8_t device_channel = 0;
    bool lan_mux = false;
    // channel extras
    std::string dial, password, host;
    uint32_t dial_timeout = 0, modem_write_timeout = 0, modem_read_timeout = 0;
    uint32_t tcp_port = 0, tcp_timeout = 0;
    uint8_t tries = 0;
};

// Cooperation with a cash-register server, from the server settings file.
struct ServerState {
    uint32_t message = 0;
    uint32_t client = 0;
    bool debug = false;
    bool suspended = false;
    uint32_t counter_period = 0, lines_period = 0, outlines_period = 0;
    bool active = false;     // set at the AVAILABLE step
    bool own_queue = false;  // the command gave its thread a message queue
};

struct Driver;

// The channel as the runtime sees it, so that a server's SUSPEND and RESUME can release and
// retake the port without the runtime reaching up into the link. The command frame installs
// the link's channel.
struct ChannelControl {
    // Opens the association's channel; records the channel's error, or 62 when it stayed shut.
    void (*open)(Driver& d);
    // Closes it unless the keep-open flag is set.
    void (*close)(Driver& d);
};

struct Driver {
    // Per command (reset by the frame).
    std::string command, input_name, output_name, server_name;
    CommandDescriptor descriptor;
    ErrorState error;
    WorkPaths paths;
    Handles files;
    std::string header[3];
    Counters count;
    LineLocation input_location, other_location;
    int other_fd = -1;  // the "other" file read last, for its line count
    bool trans_on = false;
    bool name_in_result = true;
    bool output_header_written = false;
    std::string last_logged, start_line, stop_line;
    Association assoc;
    std::string requested_number;  // the input file's device number
    ServerState server;
    // The folder or file the backup worked on last: named by its messages, and on success the
    // backup folder it wrote.
    std::string result_path;
    BackupFigures backup_figures;

    // Kept between commands.
    std::string terminator = "\r\n";
    platform::Share output_share = platform::Share::none;
    uint8_t cts_flag = 1;
    link::LinkState link;
    const ChannelControl* channel = nullptr;
    ::tx::device::DeviceInfo device;  // filled by the identification
    stx::StxState stx;

    Driver() = default;
    // A copy would share the open port and socket with the original.
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;

    // Clears what a command must not inherit from the one before it.
    void reset_for_command();
};

// The instance behind the exported C interface.
Driver& process_driver();

}  // namespace tx
