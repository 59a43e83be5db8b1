// SPDX-License-Identifier: MIT
#pragma once
// Process-wide state of the device link (the serial port layer, the channel, the trace): plain
// records that tx::Driver holds and the link code fills in. The port's transport is only named
// here; the link defines it.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tx::link {

class SerialBackend;

// Running totals of line errors since the port was opened (what TIOCGICOUNT gives).
struct LineErrorCounts {
    uint32_t overrun = 0;
    uint32_t parity = 0;
    uint32_t framing = 0;
};

// Line errors seen by the last failed serial read or write (overrun, parity, framing).
struct LineErrorFlags {
    bool overrun = false;
    bool parity = false;
    bool framing = false;
};

// One record of the serial port table. A handle of 0 was never opened, -1 is closed or failed.
struct PortRecord {
    int32_t handle = 0;
    std::shared_ptr<SerialBackend> backend;  // shared: its deleter is the link's own
    std::string device;
    uint8_t number = 0;
    uint8_t cts = 0;
    uint32_t baud = 0;
    uint8_t parity = 0;
    uint32_t stop_bits = 0;
    uint32_t byte_size = 0;
    uint32_t write_timeout = 0;  // seconds
    uint32_t read_timeout = 0;   // seconds
    // The time limits in force (set from the seconds, or by MsSetTimeouts).
    uint64_t write_limit_ms = 0;
    uint64_t read_limit_ms = 0;
    // Bytes taken from the line by one read and not yet handed out.
    std::vector<uint8_t> input;
    size_t input_pos = 0;
    // The line error totals already turned into flags.
    LineErrorCounts seen_errors;
    bool no_error_counts = false;  // the line keeps none (a pty): not asked again

    bool open() const { return handle != 0 && handle != -1; }
};

struct SerialLayer {
    std::array<PortRecord, 256> ports;
    uint8_t selector = 1;
    uint8_t port_delay = 100;  // ms
};

struct SocketEntry {
    int fd = -1;
    bool valid = false;    // false: never opened, or the last open failed
    uint32_t timeout = 0;  // seconds
    std::vector<uint8_t> input;
    size_t input_pos = 0;
    bool peer_closed = false;
};

struct SocketLayer {
    std::array<SocketEntry, 256> sockets;
    uint8_t selector = 1;
    uint8_t uses = 0;
};

inline constexpr size_t kTraceMax = 4095;  // characters of a trace buffer

// The adapter packet protocol (protocol kind 1): the device's bytes that the last packets
// carried, handed out one at a time, and the recovery of the current exchange.
struct AdapterState {
    std::vector<uint8_t> reply;
    size_t position = 0;
    bool pending = false;   // the reply continues in a packet still to come
    bool complete = false;  // the last packet taken finished a reply
    uint8_t repeats = 0;    // "repeat the last answer" asked in this exchange
    uint8_t resends = 0;    // the request sent again after the adapter found it damaged
    size_t received = 0;    // bytes received while waiting for the last packet
};

// Where an open channel leads: its kind, the port number or the host as the association named
// it (before name resolution) with the TCP port, the number a modem dialled, and what picks one
// device on that line (the multiplexer and its channel, the adapter's device channel) and
// speaks to it (speed, parity, protocol). A kept channel serves only a command whose
// association gives the same.
struct ChannelTarget {
    uint8_t kind = 0;
    uint8_t com = 0;
    std::string host;
    uint32_t tcp_port = 0;
    std::string dial;
    uint8_t mux_kind = 0;
    uint8_t mux_channel = 0;
    bool lan_mux = false;
    uint8_t device_channel = 0;
    uint32_t speed = 0;
    uint32_t device_speed = 0;
    uint8_t parity = 0;
    uint8_t protocol_kind = 0;
    bool operator==(const ChannelTarget&) const = default;
};

struct LinkState {
    LineErrorFlags line_errors;
    bool channel_open = false;
    ChannelTarget open_target;
    bool keep_open = false;
    // The device path a serial channel opens in place of COMn's, while a detection tries it.
    std::string serial_device;
    // Bytes taken from the channel since the Driver started: what a detection tells noise by.
    uint64_t bytes_taken = 0;
    bool fresh_channel = false;
    bool retry = false;
    bool first_exchange = false;
    bool link_error = false;
    uint32_t received_bytes = 0;

    // Classic protocol buffers: request positions 1..255, reply positions 0..510.
    std::array<uint8_t, 256> request{};
    std::array<uint8_t, 511> reply{};
    uint8_t lead_byte = 0;  // the first reply byte of the last exchange, when one came
    bool lead_received = false;
    bool resync_enabled = true;
    bool reading_extended_status = false;

    // Communication trace of the current try: "S%02X"/"R%02X" and ">%02X"/"<%02X" entries.
    std::string classic_trace;
    std::string adapter_trace;

    AdapterState adapter;

    // The port and socket tables: large, so held apart.
    std::unique_ptr<SerialLayer> serial = std::make_unique<SerialLayer>();
    std::unique_ptr<SocketLayer> net = std::make_unique<SocketLayer>();
};

}  // namespace tx::link
