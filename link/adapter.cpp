// SPDX-License-Identifier: MIT
#include "link/adapter.h"

#include <algorithm>
#include <functional>

#include "link/adapter_packet.h"
#include "link/channel.h"
#include "link/link_errors.h"
#include "link/serial_port.h"
#include "link/socket_channel.h"
#include "link/trace.h"

namespace tx::link {

namespace {

// A stream that never forms a packet is given up after a packet buffer's worth of bytes.
constexpr size_t kHuntLimit = 1024;
constexpr size_t kPasswordLength = 8;

bool no_carrier(Driver& d) {
    return d.assoc.channel_kind == kModemChannel && (channel_modem_status(d) & kLineCarrier) == 0;
}

bool send_packet_bytes(Driver& d, const adapter::Bytes& packet) {
    if (d.assoc.channel_kind == kTcpChannel) {
        if (!net::send_block(d, packet)) return false;
        for (uint8_t b : packet)
            trace_byte(d, '>', b);
        return true;
    }
    for (uint8_t b : packet) {
        if (!port::send_byte(d, b)) {
            record_first(d, err::kModemSendTimeout);
            return false;
        }
        trace_byte(d, '>', b);
    }
    return true;
}

void send_packet(Driver& d, const adapter::PacketHead& head, std::span<const uint8_t> command,
                 std::span<const uint8_t> data) {
    if (failed(d)) return;
    if (no_carrier(d)) return record(d, err::kNoCarrier);
    auto packet = adapter::build_packet(head, command, data);
    if (!packet) {
        d.error.detail = "request of " + std::to_string(data.size()) + " bytes too long";
        return record(d, err::kAdapterCommand);
    }
    send_packet_bytes(d, *packet);
}

uint8_t command_flags(const Driver& d, bool classic, bool confirmed_data, bool lead_byte) {
    return adapter::request_flags(
        {d.assoc.device_channel, d.assoc.device_speed, classic, confirmed_data, lead_byte});
}

bool read_packet_byte(Driver& d, uint8_t& byte) {
    if (d.assoc.channel_kind == kTcpChannel) return net::receive_byte(d, byte);
    if (port::receive_byte(d, byte)) return true;
    record_first(d, err::kModemReceiveTimeout);
    return false;
}

// What an answer brings: the device's bytes (to a request, a repeat or a fetch of the rest), or
// only the adapter's word on a set-up command.
enum class Carries { reply, word };

// Takes the device's bytes of an answer by its flags.
void take_answer(Driver& d, const adapter::Answer& answer, Carries carries) {
    auto& a = d.link.adapter;
    if (carries == Carries::word) {
        if (answer.flags != 0) record(d, adapter::flags_error(answer.flags));
        return;
    }
    bool continues = (answer.flags & 0x0F) == adapter::kContinues;
    if (answer.flags == 0 || (continues && a.pending)) {
        if (!a.pending) a.reply.clear();
        a.reply.insert(a.reply.end(), answer.payload.begin(), answer.payload.end());
        a.pending = false;
        a.position = 0;
        a.complete = true;
        return;
    }
    if (continues) {
        a.reply = answer.payload;
        a.position = 0;
        a.pending = true;
        return record(d, err::kNotOneFrame);
    }
    record(d, adapter::flags_error(answer.flags));
}

void receive_packet(Driver& d, Carries carries) {
    if (failed(d)) return;
    if (no_carrier(d)) return record(d, err::kNoCarrier);
    auto& a = d.link.adapter;
    a.received = 0;
    adapter::Receiver receiver;
    for (;;) {
        uint8_t byte = 0;
        if (!read_packet_byte(d, byte)) return;
        ++a.received;
        trace_byte(d, '<', byte);
        if (receiver.push(byte)) break;
        if (a.received >= kHuntLimit) {
            d.error.detail = "no packet in " + std::to_string(a.received) + " bytes";
            return record(d, err::kPacketCrcFromAdapter);
        }
    }
    auto answer = adapter::parse_answer(receiver.packet());
    if (!answer) return record(d, err::kPacketCrcFromAdapter);
    take_answer(d, *answer, carries);
}

// The remedies for a refused request (password, send and receive time-out): each once in a
// recovery run, and at most the tries in an exchange, so an adapter that keeps refusing ends the
// exchange instead of holding it forever.
enum Remedy { kPassword, kSendTime, kReceiveTime, kRemedies };

struct Remedies {
    std::array<uint8_t, kRemedies> in_exchange{};
    std::array<bool, kRemedies> in_run{};
};

bool remedy(Driver& d, Remedies& done, Remedy which, uint8_t type) {
    const uint8_t limit = std::max<uint8_t>(d.assoc.tries, 1);
    if (done.in_run[which] || done.in_exchange[which] >= limit) return false;
    done.in_run[which] = true;
    ++done.in_exchange[which];
    clear_error(d);
    adapter_command(d, type);
    return true;
}

// Mends what can be mended while it makes progress; leaves the error recorded when it cannot.
void recover(Driver& d, Remedies& done) {
    auto& a = d.link.adapter;
    const uint8_t tries = d.assoc.tries;
    done.in_run = {};
    for (;;) {
        switch (d.error.number) {
            case err::kPacketCrcFromAdapter:
            case err::kModemReceiveTimeout:
                if (a.repeats >= tries) return;
                if (d.error.number == err::kModemReceiveTimeout && a.received == 0) return;
                clear_error(d);
                adapter_command(d, kRepeatAnswer);
                ++a.repeats;
                continue;
            case err::kPacketCrcToAdapter:
                if (a.resends >= tries) return;
                clear_error(d);
                ++a.resends;
                return;
            case err::kNotAuthorised:
                if (!remedy(d, done, kPassword, kAuthorise)) return;
                continue;
            case err::kNoAdapterSendTimeout:
                if (!remedy(d, done, kSendTime, kSetSendTimeout)) return;
                continue;
            case err::kNoAdapterReceiveTimeout:
                if (!remedy(d, done, kReceiveTime, kSetReceiveTimeout)) return;
                continue;
            case err::kNotOneFrame:
                clear_error(d);
                adapter_command(d, kFetchRest);
                continue;
            default:
                return;
        }
    }
}

// Sends a packet and receives the answer until it comes whole, recovering in between. After a
// damaged, lost or long answer was mended the answer is held; otherwise the packet goes again.
// So does it when the mended answer was a refusal that the recovery has since remedied: no
// reply is held then.
void exchange_packets(Driver& d, Carries carries, const std::function<void()>& send) {
    auto& a = d.link.adapter;
    a.repeats = 0;
    a.resends = 0;
    // A continuation left over from an exchange that failed belongs to no later answer.
    a.pending = false;
    Remedies done;
    for (;;) {
        send();
        receive_packet(d, carries);
        if (!failed(d)) return;
        const uint8_t kept = d.error.number;
        a.complete = false;
        recover(d, done);
        if (failed(d)) return;
        bool mended = kept == err::kPacketCrcFromAdapter || kept == err::kNotOneFrame ||
                      kept == err::kModemReceiveTimeout;
        if (mended && a.complete) return;
    }
}

adapter::Bytes le16(uint32_t value) {
    return {static_cast<uint8_t>(value & 0xFF), static_cast<uint8_t>((value >> 8) & 0xFF)};
}

// The data of an adapter command; nullopt records the error that stops it.
std::optional<adapter::Bytes> command_data(Driver& d, uint8_t type) {
    switch (type) {
        case kAuthorise: {
            adapter::Bytes password(d.assoc.password.begin(), d.assoc.password.end());
            password.resize(kPasswordLength, 0);
            return password;
        }
        case kSetSendTimeout:
        case kSetReceiveTimeout:
            return le16(d.assoc.timeout);
        case kRepeatAnswer:
        case kFetchRest:
            return adapter::Bytes{};
        case kSetDeviceLine:
            if (auto code = device_line_code(d.assoc.device_speed, d.assoc.parity))
                return adapter::Bytes(code->begin(), code->end());
            d.error.detail = "device line " + std::to_string(d.assoc.device_speed) + " parity " +
                             std::to_string(d.assoc.parity);
            record(d, err::kConfigFormat);
            return std::nullopt;
        default:
            d.error.detail = "adapter command " + std::to_string(type);
            record(d, err::kAdapterCommand);
            return std::nullopt;
    }
}

void send_adapter_command(Driver& d, uint8_t type) {
    if (failed(d)) return;
    auto data = command_data(d, type);
    if (!data) return;
    const uint8_t command[] = {type};
    send_packet(d, {command_flags(d, false, false, false), 0, 0, 0}, command, *data);
}

}  // namespace

void adapter_exchange(Driver& d, const ClassicRequest& r) {
    if (failed(d)) return;
    const uint8_t command[] = {kEsc, r.code};
    std::span<const uint8_t> data(d.link.request.data() + 1, r.data);
    adapter::PacketHead head{command_flags(d, true, r.confirmation > 0 && r.data > 0, r.lead_byte),
                             r.confirmation, r.reply, r.record_length};
    exchange_packets(d, Carries::reply, [&] { send_packet(d, head, command, data); });
}

bool adapter_reply_byte(Driver& d, uint8_t& byte) {
    auto& a = d.link.adapter;
    if (a.position >= a.reply.size()) return false;
    byte = a.reply[a.position++];
    return true;
}

// Unlike a bare adapter command, the set-up is recovered like a request: a damaged answer to it
// would otherwise end the command before its first exchange.
void send_device_line_setup(Driver& d) {
    if (failed(d)) return;
    exchange_packets(d, Carries::word, [&] { send_adapter_command(d, kSetDeviceLine); });
}

void adapter_command(Driver& d, uint8_t type) {
    send_adapter_command(d, type);
    bool brings_reply = type == kRepeatAnswer || type == kFetchRest;
    receive_packet(d, brings_reply ? Carries::reply : Carries::word);
}

std::optional<std::array<uint8_t, 2>> device_line_code(uint32_t speed, uint8_t parity) {
    static constexpr uint32_t kSpeeds[] = {9600, 19200, 28800, 38400, 57600, 115200};
    const auto* found = std::find(std::begin(kSpeeds), std::end(kSpeeds), speed);
    if (found == std::end(kSpeeds)) return std::nullopt;
    uint8_t code = static_cast<uint8_t>(found - std::begin(kSpeeds));
    switch (parity) {
        case 0:
            break;
        case 1:
            code += 24;
            break;
        case 2:
            code += 8;
            break;
        default:
            return std::nullopt;
    }
    return std::array<uint8_t, 2>{static_cast<uint8_t>(code + 32), 0};
}

}  // namespace tx::link
