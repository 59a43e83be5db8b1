// SPDX-License-Identifier: MIT
#include "sim/adapter.h"

#include <cstdio>
#include <utility>

#include "sim/classic.h"

namespace tx::sim {

namespace {

// The first byte of a packet without the CLASSIC flag is one of these. Any other value is answered
// with kBadCommand.
enum Command : uint8_t {
    AUTHORISE = 3,
    SEND_TIMEOUT = 4,
    RECEIVE_TIMEOUT = 5,
    REPEAT = 6,
    REST = 8,
    DEVICE_LINE = 9,
};

// Request flag bits. CLASSIC passes the rest to the device session. CONFIRMED_DATA sends the first
// two bytes alone and sends the rest only after the device answers ACK.
constexpr uint8_t CLASSIC = 0x20;
constexpr uint8_t CONFIRMED_DATA = 0x10;

// For example {0x0A, 0xFF} gives "0AFF". Only journal lines use it.
std::string hex(const Bytes& bytes) {
    std::string out;
    char two[3];
    for (uint8_t b : bytes) {
        std::snprintf(two, sizeof two, "%02X", b);
        out += two;
    }
    return out;
}

void append(Actions& to, Actions more) {
    to.insert(to.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

}  // namespace

Adapter::Adapter(Device& device, AdapterOptions options, Journal* journal)
    : device_(device), session_(device), options_(std::move(options)), journal_(journal) {}

// Each completed packet is answered and the assembler is cleared before the next byte. So one call
// can answer several packets, and a partial packet carries over to the next feed.
Actions Adapter::feed(std::span<const uint8_t> bytes) {
    Actions out;
    for (uint8_t b : bytes) {
        if (!assembler_.push(b)) continue;
        on_packet(out);
        assembler_.clear();
    }
    return out;
}

// Throws away a partial packet without sending any answer.
Actions Adapter::expire() {
    note("adapter dropped an incomplete packet");
    assembler_.clear();
    return {};
}

void Adapter::note(const std::string& line) {
    if (journal_) journal_->add(line);
}

void Adapter::on_packet(Actions& out) {
    // hits_ is reset and matched once per packet because answer() reads it later for crc and noise
    // faults.
    hits_ = {};
    device_.faults().match("packet", false, hits_);
    if (hits_.has(FaultKind::nak)) {
        note("adapter fault: packet called damaged");
        return answer(out, kPacketDamaged, {});
    }
    if (hits_.has(FaultKind::stall)) {
        note("adapter fault: no answer");
        return;
    }
    auto request = packet::read_request(assembler_.packet());
    if (!request) {
        note("adapter: damaged packet");
        return answer(out, kPacketDamaged, {});
    }
    if (request->flags & CLASSIC) return on_request(*request, out);
    // The remaining bytes after the command byte are its data.
    Bytes data(request->rest.begin() + 1, request->rest.end());
    on_command(request->rest[0], data, out);
}

void Adapter::on_command(uint8_t type, const Bytes& data, Actions& out) {
    note("adapter command " + std::to_string(type) + (data.empty() ? "" : " " + hex(data)));
    switch (type) {
        case AUTHORISE:
            // Each AUTHORISE sets the state again, so a wrong password takes back an earlier
            // success.
            authorised_ = std::string(data.begin(), data.end()) == options_.password;
            return answer(out, authorised_ ? 0 : kNotAuthorised, {});
        case SEND_TIMEOUT:
            // Only the length is checked and the value is not kept. A later command with the wrong
            // length clears the flag.
            send_timeout_ = data.size() == 2;
            return answer(out, send_timeout_ ? 0 : kBadCommand, {});
        case RECEIVE_TIMEOUT:
            receive_timeout_ = data.size() == 2;
            return answer(out, receive_timeout_ ? 0 : kBadCommand, {});
        case DEVICE_LINE:
            return answer(out, data.size() == 2 ? 0 : kBadCommand, {});
        case REPEAT:
            // Before any answer there is nothing to repeat. answer() records this reply too, so
            // repeating twice gives the same packet.
            if (!answered_) return answer(out, kBadCommand, {});
            return answer(out, last_flags_, last_payload_);
        case REST:
            if (rest_.empty()) return answer(out, kBadCommand, {});
            // The held-back remainder is handed out once and emptied, so a second REST is refused.
            return answer(out, 0, std::exchange(rest_, {}));
        default:
            return answer(out, kBadCommand, {});
    }
}

void Adapter::on_request(const packet::Request& request, Actions& out) {
    // The checks run in order: authorisation, then the send timeout, then the receive timeout, and
    // the first one that fails is answered. A request that passes them but is shorter than two
    // bytes or does not start with ESC gets kBadCommand.
    uint8_t refusal = !authorised_                                    ? kNotAuthorised
                      : options_.demand_timeouts && !send_timeout_    ? kNoSendTimeout
                      : options_.demand_timeouts && !receive_timeout_ ? kNoReceiveTimeout
                                                                      : 0;
    if (refusal != 0 || request.rest.size() < 2 || request.rest[0] != classic::ESC) {
        note("adapter refused request (flags " + std::to_string(refusal) + ")");
        return answer(out, refusal != 0 ? refusal : kBadCommand, {});
    }
    // A REST after this request must never return bytes left over from an earlier split.
    rest_.clear();
    Bytes said = ask_device(request, out);
    // Silence is a failure only when the request expects a confirmation or a reply. Otherwise the
    // answer is an empty success.
    if (said.empty() && (request.confirmation != 0 || request.reply != 0))
        return answer(out, kDeviceSilent, {});
    // Example: with split_at 64 and 100 bytes from the device, the first 64 bytes go out with
    // kMorePacket and the other 36 wait in rest_ for REST.
    if (said.size() <= options_.split_at) return answer(out, 0, std::move(said));
    rest_.assign(said.begin() + static_cast<ptrdiff_t>(options_.split_at), said.end());
    said.resize(options_.split_at);
    answer(out, kMorePacket, std::move(said));
}

Bytes Adapter::ask_device(const packet::Request& request, Actions& out) {
    const Bytes& rest = request.rest;
    Actions device;
    // When the device's first written byte is not ACK, its answer to the two-byte head is all that
    // gets returned.
    if ((request.flags & CONFIRMED_DATA) && rest.size() > 2) {
        device = session_.feed(std::span(rest.data(), 2));
        Bytes confirmation = written(device);
        if (!confirmation.empty() && confirmation[0] == classic::ACK)
            append(device, session_.feed(std::span(rest.data() + 2, rest.size() - 2)));
    } else {
        device = session_.feed(rest);
    }
    // The session is closed so that the next packet does not find it halfway through a request.
    if (session_.mid_request()) append(device, session_.expire());
    Bytes said;
    // Only the actions before the first drop count. Pauses are passed on in order, and writes are
    // joined into a single reply.
    for (const Action& a : device) {
        if (a.kind == Action::Kind::drop) break;
        if (a.kind == Action::Kind::pause) out.push_back(a);
        if (a.kind == Action::Kind::write) said.insert(said.end(), a.bytes.begin(), a.bytes.end());
    }
    return said;
}

void Adapter::answer(Actions& out, uint8_t flags, Bytes payload) {
    bool spoil = hits_.has(FaultKind::crc);
    // A noise fault writes filler bytes in their own write before the answer packet, with the
    // count taken from the fault's number argument.
    if (const Fault* f = hits_.find(FaultKind::noise)) {
        Bytes noise(f->number_arg(3), 0x55);
        out.push_back({Action::Kind::write, std::move(noise), {}});
    }
    if (spoil) note("adapter fault: answer with a wrong CRC");
    out.push_back({Action::Kind::write, packet::answer(flags, payload, spoil), {}});
    // Every answer, refusals included, becomes what REPEAT sends again.
    answered_ = true;
    last_flags_ = flags;
    last_payload_ = std::move(payload);
}

}  // namespace tx::sim
