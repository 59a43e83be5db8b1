// SPDX-License-Identifier: MIT
#include "link/mux.h"

#include <chrono>
#include <thread>

#include "link/channel.h"
#include "link/classic.h"
#include "link/lan_mux.h"
#include "link/link_errors.h"
#include "link/serial_port.h"
#include "platform/env.h"

namespace tx::link {

namespace {

constexpr uint8_t kSwitchByte = 0xFE;
constexpr uint8_t kSwitchCommand = 1;
constexpr uint32_t kCommandSpeed = 9600;

// The multiplexer needs its lines and bytes to settle: a step, then this pause.
bool settle(bool step_done) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return step_done;
}

bool serial_kind(const Driver& d) {
    return d.assoc.channel_kind == kSerialChannel || d.assoc.channel_kind == kModemChannel;
}

// The network multiplexer's address when the association says the port may be one.
std::string lan_mux_address(Driver& d) {
    if (!d.assoc.lan_mux) return {};
    return platform::com_ip_address(port::com_number(d, port::selector(d)));
}

void not_switched(Driver& d, const char* how) {
    if (failed(d)) return;
    d.error.detail = std::string("multiplexer channel ") + std::to_string(d.assoc.mux_channel) +
                     " not switched (" + how + ")";
    record(d, err::kMuxNotSwitched);
}

// Kind 1: channels 1 to 4 by DTR and RTS; other channels leave the lines alone.
void switch_by_lines(Driver& d) {
    uint8_t channel = d.assoc.mux_channel;
    if (channel < 1 || channel > 4) return;
    if (!port::select_switched_channel(d, channel)) not_switched(d, "lines");
}

// Kind 2: with RTS raised, the byte 0xFE and the channel number.
void switch_by_byte(Driver& d) {
    bool ok = port::wait_sent(d) && settle(port::set_rts(d, true)) && settle(true) &&
              settle(port::send_byte(d, kSwitchByte)) &&
              settle(port::send_byte(d, d.assoc.mux_channel)) && port::wait_sent(d) &&
              settle(port::set_rts(d, false));
    if (!ok) not_switched(d, "byte");
}

// Kind 3: classic command 1 at 9600 bit/s with RTS raised, then back to the line's speed.
void switch_by_command(Driver& d) {
    bool ok = port::wait_sent(d) && change_speed(d, kCommandSpeed) && port::set_rts(d, true);
    if (ok) {
        d.link.request[1] = d.assoc.mux_channel;
        classic_command(d, kSwitchCommand, 0, 1, 0);
        // The command's own error gives way to the one that says what failed.
        ok = !failed(d);
        clear_error(d);
    }
    ok = ok && port::wait_sent(d) && port::set_rts(d, false) && change_speed(d, d.assoc.speed);
    if (!ok) not_switched(d, "command");
}

}  // namespace

void select_mux_channel(Driver& d) {
    if (failed(d)) return;
    if (std::string address = lan_mux_address(d); !address.empty()) {
        uint32_t speed = port::speed(d, port::selector(d));
        configure_lan_mux(d, address, d.assoc.mux_channel, speed, true);
        return;
    }
    if (!serial_kind(d)) return;
    switch (d.assoc.mux_kind) {
        case 1:
            return switch_by_lines(d);
        case 2:
            return switch_by_byte(d);
        case 3:
            return switch_by_command(d);
        default:
            return;
    }
}

bool change_speed(Driver& d, uint32_t speed) {
    if (std::string address = lan_mux_address(d); !address.empty())
        return configure_lan_mux(d, address, 0, speed, false);
    if (!serial_kind(d)) return true;
    return port::change_speed(d, speed);
}

}  // namespace tx::link
