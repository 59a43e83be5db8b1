// SPDX-License-Identifier: MIT
#include "link/channel.h"

#include <algorithm>
#include <array>
#include <string>

#include "link/adapter.h"
#include "link/link_errors.h"
#include "link/mux.h"
#include "link/serial_port.h"
#include "link/socket_channel.h"
#include "link/trace.h"

namespace tx::link {

namespace {

bool is_serial_kind(uint8_t kind) {
    return kind == kSerialChannel || kind == kModemChannel;
}

// The port or the socket of the association; false when it could not be opened.
bool open_transport(Driver& d) {
    const auto& a = d.assoc;
    switch (a.channel_kind) {
        case kSerialChannel:
            // A named serial device, when set, is opened instead of the numbered port. Both
            // variants use the association's time-out for writing and reading. Success is a 0
            // result.
            if (!d.link.serial_device.empty())
                return port::initialize_device(d, d.link.serial_device, a.com, a.speed, a.timeout,
                                               a.timeout, 2) == 0;
            return port::initialize(d, a.com, a.speed, a.timeout, a.timeout, 2) == 0;
        case kModemChannel:
            // A modem line has its own write and read time-outs.
            return port::initialize(d, a.com, a.speed, a.modem_write_timeout, a.modem_read_timeout,
                                    2) == 0;
        case kTcpChannel:
            return net::open_socket(d, net::SocketKind::tcp, d.assoc.host,
                                    static_cast<uint16_t>(a.tcp_port), a.tcp_timeout);
        default:
            return false;
    }
}

bool send_serial(Driver& d, std::span<const uint8_t> bytes) {
    // With block writes the whole run goes out in one call. Otherwise bytes go out one at a time,
    // stopping at the first that fails.
    if (d.assoc.block_write != 0) return port::write_bytes(d, bytes);
    for (uint8_t b : bytes) {
        if (!port::write_byte(d, b)) return false;
    }
    return true;
}

// What the channel has received and nobody has taken, after waiting with its time-out when that
// is nothing (on a serial line also for the line time of what else the reader expects): 0 with
// the bytes in `run`, else the error a failed read stands for on it.
uint8_t pending_bytes(Driver& d, std::span<const uint8_t>& run, size_t expected,
                      bool streaming = false) {
    // On TCP the socket layer's result is returned as it stands; only serial reads map a failure
    // to a receive time-out.
    if (d.assoc.channel_kind == kTcpChannel) return net::pending_quiet(d, run);
    if (port::pending(d, run, expected, streaming)) return 0;
    return d.assoc.channel_kind == kModemChannel ? err::kModemReceiveTimeout : err::kReceiveTimeout;
}

// Where the association's channel leads; `host` as the association named it.
ChannelTarget target_of(const Association& a, const std::string& host) {
    // open_channel compares these targets to decide whether a kept channel can be reused, so any
    // field set here that changes forces a reopen. A TCP target holds only the host and port, and
    // only a modem target holds the dial string.
    ChannelTarget t;
    t.kind = a.channel_kind;
    t.protocol_kind = a.protocol_kind;
    if (a.channel_kind == kTcpChannel) {
        t.host = host;
        t.tcp_port = a.tcp_port;
        return t;
    }
    t.com = a.com;
    if (a.channel_kind == kModemChannel) t.dial = a.dial;
    t.mux_kind = a.mux_kind;
    t.mux_channel = a.mux_channel;
    t.lan_mux = a.lan_mux;
    t.device_channel = a.device_channel;
    t.speed = a.speed;
    t.device_speed = a.device_speed;
    t.parity = a.parity;
    return t;
}

void shut_channel(Driver& d) {
    if (!d.link.channel_open) return;
    clear_serial_port(d);
    // The kind of the channel that was opened decides how to close it, since the association may
    // already name another kind.
    if (d.link.open_target.kind == kTcpChannel)
        net::close_socket(d);
    else
        port::uninitialize(d);
    d.link.channel_open = false;
    // Whatever was known of the device behind the line no longer holds after the line closes.
    d.device.stale = true;
}

}  // namespace

void open_channel(Driver& d) {
    d.error.number = 0;
    // The channel counts as fresh on every open, including when a kept channel is reused.
    d.link.fresh_channel = true;
    if (d.link.channel_open && d.link.keep_open) {
        if (d.link.open_target == target_of(d.assoc, d.assoc.host)) return;
        // A channel kept open for another port, host or device behind them is not this
        // device's line: opened again, it selects this device.
        shut_channel(d);
    }
    // This shuts the channel only when it is not kept open.
    close_channel(d);
    port::set_cts(d, d.cts_flag);
    // Resolving the host replaces it by its address: the name as given is what is compared.
    const std::string host = d.assoc.host;
    d.link.channel_open = open_transport(d);
    // The target is recorded only when the open succeeded, with the host as given rather than as
    // resolved.
    if (d.link.channel_open) d.link.open_target = target_of(d.assoc, host);
    if (failed(d)) {
        close_channel(d);
        return;
    }
    // A TCP channel has no parity or multiplexer step.
    if (!d.link.channel_open || d.assoc.channel_kind == kTcpChannel) return;
    // Only parity values 0..4 are applied to the port.
    if (d.assoc.parity <= 4) port::change_parity(d, d.assoc.parity);
    select_mux_channel(d);
    if (failed(d)) close_channel(d);
}

void close_channel(Driver& d) {
    if (!d.link.keep_open) shut_channel(d);
}

void set_keep_open(Driver& d, bool keep) {
    d.link.keep_open = keep;
    close_channel(d);
}

void set_time_limits_ms(Driver& d, uint32_t ms) {
    if (d.assoc.channel_kind == kTcpChannel) {
        // Socket time-outs are whole seconds, rounded up with a floor of 1: 1500 ms gives 2 s, and
        // 0 ms gives 1 s.
        d.link.net->sockets[d.link.net->selector].timeout =
            std::max<uint32_t>(1, (ms + 999) / 1000);
        return;
    }
    port::set_timeouts_ms(d, ms, ms);
}

void restore_time_limits(Driver& d) {
    const auto& a = d.assoc;
    switch (a.channel_kind) {
        case kTcpChannel:
            d.link.net->sockets[d.link.net->selector].timeout = a.tcp_timeout;
            return;
        case kModemChannel:
            // The association's serial and modem time-outs are seconds, and the port takes
            // milliseconds.
            port::set_timeouts_ms(d, a.modem_write_timeout * 1000, a.modem_read_timeout * 1000);
            return;
        default:
            port::set_timeouts_ms(d, a.timeout * 1000, a.timeout * 1000);
    }
}

uint32_t association_timeout_s(const Driver& d) {
    const auto& a = d.assoc;
    switch (a.channel_kind) {
        case kTcpChannel:
            return a.tcp_timeout;
        case kModemChannel:
            return a.modem_read_timeout;
        default:
            return a.timeout;
    }
}

void clear_serial_port(Driver& d) {
    d.link.received_bytes = 0;
    if (d.assoc.channel_kind != kTcpChannel) port::clear(d);
}

bool send_bytes(Driver& d, std::span<const uint8_t> bytes) {
    d.link.link_error = false;
    // With protocol kind 1 nothing is written here, because adapter_exchange carries the request
    // in a packet. Empty input also succeeds. The link_error flag is set only by a failed serial
    // write.
    if (d.assoc.protocol_kind == 1 || bytes.empty()) return true;
    if (d.assoc.channel_kind == kTcpChannel) return net::send_block(d, bytes);
    bool ok = send_serial(d, bytes);
    d.link.link_error = !ok;
    return ok;
}

bool send_bytes_traced(Driver& d, std::span<const uint8_t> bytes) {
    if (!send_bytes(d, bytes)) return false;
    for (uint8_t b : bytes)
        trace_byte(d, 'S', b);
    return true;
}

bool receive_byte(Driver& d, uint8_t& byte) {
    byte = 0;
    return receive_bytes(d, std::span(&byte, 1));
}

bool receive_bytes(Driver& d, std::span<uint8_t> into, bool streaming) {
    d.link.link_error = false;
    if (d.assoc.protocol_kind == 1) {
        for (uint8_t& byte : into) {
            byte = 0;
            // Protocol kind 1 reads from the reply that the last adapter exchange held. Running
            // short records an error unless an earlier one is already recorded.
            if (!adapter_reply_byte(d, byte)) {
                record_first(d, err::kAdapterReply);
                return false;
            }
            if (!failed(d)) trace_byte(d, 'R', byte);
        }
        return true;
    }
    const bool serial = d.assoc.channel_kind != kTcpChannel;
    for (size_t got = 0; got < into.size();) {
        std::span<const uint8_t> run;
        // The reader waits for the bytes still missing, and after the first run it waits as for a
        // continuing stream.
        if (uint8_t error = pending_bytes(d, run, into.size() - got, streaming || got > 0);
            error != 0) {
            d.link.link_error = serial;
            record_first(d, error);
            return false;
        }
        // A run may hold more than is needed; only the needed part is taken, and the rest stays
        // pending for the next read.
        run = run.first(std::min(run.size(), into.size() - got));
        std::copy(run.begin(), run.end(), into.begin() + static_cast<ptrdiff_t>(got));
        take_channel_bytes(d, run.size());
        got += run.size();
        if (serial) d.link.received_bytes += static_cast<uint32_t>(run.size());
        if (!d.trans_on || failed(d)) continue;
        for (uint8_t byte : run)
            trace_byte(d, 'R', byte);
    }
    return true;
}

std::span<const uint8_t> peek_channel_bytes(Driver& d, size_t expected) {
    std::span<const uint8_t> run;
    // Any error is dropped here, and the bytes are not taken, so a later read sees them again.
    pending_bytes(d, run, expected);
    return run;
}

void take_channel_bytes(Driver& d, size_t count) {
    d.link.bytes_taken += count;
    if (d.assoc.channel_kind == kTcpChannel)
        net::take(d, count);
    else
        port::take(d, count);
}

uint8_t channel_modem_status(Driver& d) {
    // A TCP channel has no modem lines and reports 0.
    if (!is_serial_kind(d.assoc.channel_kind)) return 0;
    return port::modem_status(d);
}

std::chrono::milliseconds receive_allowance(const Driver& d, size_t bytes) {
    using std::chrono::milliseconds;
    if (d.assoc.channel_kind == kTcpChannel) return std::chrono::seconds(net::timeout_seconds(d));
    milliseconds allowance(port::read_limit_ms(d));
    if (uint32_t baud = port::speed(d, port::selector(d)); baud != 0)
        allowance += milliseconds((uint64_t{bytes} * 11 * 1000 + baud - 1) / baud);
    return allowance;
}

}  // namespace tx::link
