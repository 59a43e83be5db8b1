// SPDX-License-Identifier: MIT
#include "link/lan_mux.h"

#include "link/link_errors.h"
#include "link/socket_channel.h"

namespace tx::link {

namespace {

// nullptr for a speed not listed, which lan_mux_messages() uses to refuse a speed change alone.
const char* speed_message(uint32_t speed) {
    switch (speed) {
        case 150:
            return "PBR8";
        case 300:
            return "PBR9";
        case 600:
            return "PBR10";
        case 1200:
            return "PBR0";
        case 2400:
            return "PBR1";
        case 4800:
            return "PBR2";
        case 9600:
            return "PBR3";
        case 19200:
            return "PBR4";
        case 28800:
            return "PBR11";
        case 38400:
            return "PBR5";
        case 57600:
            return "PBR6";
        case 115200:
            return "PBR7";
        default:
            return nullptr;
    }
}

// The two select lines of the multiplexer for channels 1 to 4.
constexpr const char* kChannelMessages[4][2] = {
    {"PS00", "PS11"}, {"PS00", "PS10"}, {"PS01", "PS11"}, {"PS01", "PS10"}};

// False when the send fails, no datagram arrives, or the reply does not begin with "A".
bool answered(Driver& d, const std::string& message) {
    std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(message.data()),
                                   message.size());
    // A late or repeated answer to the message before is not this one's.
    net::discard_received(d);
    std::vector<uint8_t> answer;
    return net::send_block(d, bytes) && net::receive_datagram(d, answer) && lan_mux_accepts(answer);
}

}  // namespace

// An empty datagram counts as a refusal.
bool lan_mux_accepts(std::span<const uint8_t> datagram) {
    return !datagram.empty() && datagram.front() == 'A';
}

std::optional<std::vector<std::string>> lan_mux_messages(uint8_t channel, uint32_t speed,
                                                         bool switch_channel) {
    // Reset and line set-up always come first. Channel 3 at 9600 while switching gives R, PS11,
    // PS31, PS01, PS11, PBR3.
    std::vector<std::string> messages{"R", "PS11", "PS31"};
    // A channel outside 1 to 4 while switching sends no select lines.
    if (switch_channel && channel >= 1 && channel <= 4) {
        messages.push_back(kChannelMessages[channel - 1][0]);
        messages.push_back(kChannelMessages[channel - 1][1]);
    }
    // An unknown speed is left out when switching. Without switching only the speed would matter,
    // so nothing is sent.
    if (const char* message = speed_message(speed))
        messages.push_back(message);
    else if (!switch_channel)
        return std::nullopt;
    return messages;
}

// Stops at the first message not accepted; the socket is closed whether or not all were answered.
// A refused message list never opens a socket and ends up in the error below.
bool configure_lan_mux(Driver& d, const std::string& address, uint8_t channel, uint32_t speed,
                       bool switch_channel) {
    if (failed(d)) return false;
    auto messages = lan_mux_messages(channel, speed, switch_channel);
    std::string host = address;
    bool ok = false;
    if (messages && net::open_socket(d, net::SocketKind::udp, host, kLanMuxPort, d.assoc.timeout)) {
        ok = true;
        for (const std::string& message : *messages) {
            ok = answered(d, message);
            if (!ok) break;
        }
        net::close_socket(d);
    }
    // An error already recorded by the socket layer stands; otherwise kTcpFailed is recorded with
    // the address as detail.
    if (!ok && !failed(d)) {
        d.error.detail = "LAN multiplexer " + address;
        record(d, err::kTcpFailed);
    }
    return ok && !failed(d);
}

}  // namespace tx::link
