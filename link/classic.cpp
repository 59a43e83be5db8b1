// SPDX-License-Identifier: MIT
#include "link/classic.h"

#include <algorithm>
#include <initializer_list>
#include <span>
#include <string>

#include "driver/server.h"
#include "link/adapter.h"
#include "link/channel.h"
#include "link/link_errors.h"
#include "link/serial_port.h"
#include "link/trace.h"
#include "platform/ascii.h"

namespace tx::link {

namespace {

using platform::one_of;

// A resynchronising drain gives up on a device that never stops talking.
constexpr unsigned kDrainLimit = 4096;

// The error numbers after which run_tries repeats the exchange: 21, its line-error forms 49..51,
// 23 and 46. Any other number, 0 included, ends the tries.
bool retryable(uint8_t error) {
    return one_of(error, {21, 23, 46, 49, 50, 51});
}

// Any channel kind records the send time-out on a failed send, and only when no earlier error
// stands.
bool send_or_record(Driver& d, std::span<const uint8_t> bytes) {
    if (send_bytes_traced(d, bytes)) return true;
    record_first(d, err::kSendTimeout);
    return false;
}

// What one exchange works with.
struct Exchange {
    Driver& d;
    ClassicRequest request;
    ClassicAnswer answer;
    // Set by send_header; send_data then sends the data alone, without ESC and the code in front.
    bool header_sent = false;
};

bool send_header(Exchange& x) {
    const uint8_t header[] = {kEsc, x.request.code};
    x.header_sent = send_or_record(x.d, header);
    return x.header_sent;
}

// Reads what the current part of the answer wants, a run at a time. The answer's error is
// recorded as soon as it is known: the two bytes after status 122 are read with 222 standing.
// False when a read failed or an error is recorded.
bool receive_part(Exchange& x) {
    auto& d = x.d;
    // The device sends a part without a pause once it has begun it.
    for (bool begun = false;; begun = true) {
        // Checked before every read, so an error the answer already made is recorded before the
        // bytes still wanted are read. For status 122 this means 222 stands while its two bytes
        // arrive, and the function returns false even when they did.
        if (x.answer.error() != 0) record_first(d, x.answer.error());
        if (x.answer.wanted() == 0) break;
        if (!receive_bytes(d, x.answer.space(d.link.reply), begun)) return false;
        x.answer.took(d.link.reply);
        // Copied on every pass once known; resynchronise looks at it after a failed exchange.
        if (auto lead = x.answer.lead()) {
            d.link.lead_byte = *lead;
            d.link.lead_received = true;
        }
    }
    return !failed(d);
}

bool send_data(Exchange& x) {
    auto& d = x.d;
    const auto& r = x.request;
    if (r.data == 0) return true;
    std::span<const uint8_t> data(d.link.request.data() + 1, r.data);
    // When the header went out alone, or adapter packets carry the request, the data bytes at
    // request positions 1..data go by themselves.
    if (x.header_sent || d.assoc.protocol_kind == 1) return send_or_record(d, data);
    // Otherwise ESC, the code and the data go as one block of at most 2 + 255 bytes; for example,
    // 3 data bytes make a 5-byte send.
    std::array<uint8_t, 257> block{};
    block[0] = kEsc;
    block[1] = r.code;
    std::copy(data.begin(), data.end(), block.begin() + 2);
    return send_or_record(d, std::span(block.data(), r.data + 2u));
}

// Without a reply the data must have left the PC before the command counts as done.
bool wait_until_sent(Exchange& x) {
    auto& d = x.d;
    bool serial = d.assoc.channel_kind == kSerialChannel || d.assoc.channel_kind == kModemChannel;
    // Only the classic protocol on a serial or modem line, with data and no reply, waits. Every
    // other case counts as sent at once.
    if (d.assoc.protocol_kind != 0 || !serial || x.request.data == 0 || x.request.reply != 0)
        return true;
    if (port::wait_sent(d)) return true;
    record_first(d, err::kSendTimeout);
    return false;
}

// ---- ClassicCommand ----

void run_tries(Driver& d, uint8_t code, uint8_t confirmation, uint8_t data, uint8_t reply) {
    auto& link = d.link;
    // One try without retry, two on the first exchange and four after it.
    int tries = !link.retry ? 1 : link.first_exchange ? 2 : 4;
    // A fresh TCP/IP adapter channel gets the device line setup once before the first try.
    // fresh_channel is cleared even when the setup fails.
    if (d.assoc.channel_kind == kTcpChannel && d.assoc.protocol_kind == 1 && link.fresh_channel) {
        send_device_line_setup(d);
        link.fresh_channel = false;
        // A device line the adapter was not set to would garble every request that follows.
        if (failed(d)) {
            link.first_exchange = false;
            return;
        }
    }
    for (int t = 0; t < tries; ++t) {
        // Each try starts with the error number at 0, so the retryable error of the try before
        // does not stop this one.
        d.error.number = 0;
        serve_server(d);
        if (failed(d)) break;
        clear_trace(d);
        classic_exchange(d, code, confirmation, data, reply);
        write_classic_trace(d);
        count_exchange(d);
        if (!retryable(d.error.number)) break;
    }
    link.first_exchange = false;
}

void read_extended_status(Driver& d) {
    // The flag stops the nested classic_command calls from starting another extended read when
    // they end with kExtended themselves.
    d.link.reading_extended_status = true;
    // The kExtended that led here is cleared; otherwise classic_command would do nothing.
    d.error.number = 0;
    uint32_t extended = 0;
    // Selector 1 in request position 1. The reply's position 2 holds the high byte, and position 3
    // holds the announced length.
    d.link.request[1] = 1;
    classic_command(d, 29, 1, 1, 3);
    if (!failed(d)) {
        uint8_t high = d.link.reply[2];
        // For example, a value of 4 at position 3 asks for a second reply of 5 bytes. A value of
        // 255 would need 256, which does not fit, so kBadAnswer is recorded.
        auto length = extended_status_reply_length(d.link.reply[3]);
        if (!length) {
            d.error.detail = "extended status of " + std::to_string(d.link.reply[3] + 1u) +
                             " bytes is longer than a reply";
            record(d, err::kBadAnswer);
        }
        d.link.request[1] = 2;
        if (length) classic_command(d, 29, 1, 1, *length);
        if (!failed(d)) {
            // For example, a high byte of 0x01 and a second position 2 of 0x2C give 300. kExtended
            // is recorded again, so the command still counts as failed.
            extended = high * 256u + d.link.reply[2];
            record(d, err::kExtended);
        }
    }
    d.error.extended = extended;
    d.link.reading_extended_status = false;
}

void send_resync_request(Driver& d) {
    // The 27-byte confirmation fills positions 2..27, whose 26 bytes resync_answer turns into
    // command 11's request.
    classic_command(d, 10, 27, 0, 0);
}

// Reads and drops what the device still sends; true when the read failed by a time-out.
bool drain_after_failed_resync(Driver& d) {
    uint8_t byte = 0;
    for (unsigned n = 0; n < kDrainLimit; ++n) {
        // A read failing with 21, 33 or 64 counts as the device having gone quiet. Any other
        // failure returns false with its own error.
        if (!receive_byte(d, byte)) return one_of(d.error.number, {21, 33, 64});
    }
    record_first(d, err::kBadAnswer);
    return false;
}

void resynchronise(Driver& d, const std::array<uint8_t, 256>& saved, uint8_t code,
                   uint8_t confirmation, uint8_t data, uint8_t reply) {
    // A bad answer whose lead byte was NAK is treated as the NAK answer when the command has no
    // confirmation and a reply. Only the NAK answer goes on to resynchronise.
    if (d.error.number == err::kBadAnswer && confirmation == 0 && reply > 0 &&
        d.link.lead_received && d.link.lead_byte == kNak)
        d.error.number = err::kNakAnswer;
    if (d.error.number != err::kNakAnswer) return;
    // Off while this runs, so the nested commands, the repeated original included, never
    // resynchronise again.
    d.link.resync_enabled = false;
    clear_error(d);
    send_resync_request(d);
    // After any failure outside this list, the device's remaining bytes are drained. Command 10 is
    // sent once more only if the drain ended by a time-out.
    if (failed(d) && !one_of(d.error.number, {20, 21, 32, 33, 63, 64})) {
        clear_error(d);
        if (drain_after_failed_resync(d)) {
            clear_error(d);
            send_resync_request(d);
        }
    }
    if (!failed(d)) {
        auto answer = resync_answer(d.link.reply);
        std::copy(answer.begin(), answer.end(), d.link.request.begin() + 1);
        classic_command(d, 11, 1, 4, 1);
    }
    if (!failed(d)) {
        // Command 11 overwrote request positions 1..4, so the saved request is put back before the
        // original command is repeated.
        d.link.request = saved;
        classic_command(d, code, confirmation, data, reply);
    }
    d.link.resync_enabled = true;
}

}  // namespace

void classic_exchange(Driver& d, uint8_t code, uint8_t confirmation, uint8_t data, uint8_t reply) {
    if (failed(d)) return;
    // Cleared so that a lead byte from an earlier exchange cannot turn this exchange's bad answer
    // into a NAK answer.
    d.link.lead_received = false;
    auto length =
        block_record_length(code, confirmation, data, reply, d.link.request[1], d.device.type_code);
    // A length of 0 comes only from command 161 with an unknown selector.
    if (length && *length == 0) {
        record_first(d, err::kParameterRange);
        return;
    }
    const ClassicRequest request{
        code,  confirmation,       data,
        reply, length.value_or(0), is_lead_byte_command(code, reply, d.device.type_code)};
    Exchange x{d, request, ClassicAnswer(request, d.device.type_code, d.assoc.protocol_kind)};
    clear_serial_port(d);
    // With data and no confirmation, the header is held back and send_data sends it together with
    // the data.
    if ((data == 0 || confirmation > 0) && !send_header(x)) return;
    if (d.assoc.protocol_kind == 1) {
        adapter_exchange(d, x.request);
        if (failed(d)) return;
    }
    // Without a confirmation the answer starts between its parts, so this first receive_part reads
    // nothing.
    if (!receive_part(x) || !send_data(x) || !wait_until_sent(x)) return;
    x.answer.begin_reply();
    receive_part(x);
}

void classic_command(Driver& d, uint8_t code, uint8_t confirmation, uint8_t data, uint8_t reply) {
    if (failed(d)) return;
    // The copy lets resynchronise restore the request.
    const auto saved = d.link.request;
    run_tries(d, code, confirmation, data, reply);
    if (d.error.number == err::kExtended && !d.link.reading_extended_status) {
        read_extended_status(d);
        return;
    }
    if (is_npb_family(d.device.type_code) && d.link.resync_enabled)
        resynchronise(d, saved, code, confirmation, data, reply);
}

}  // namespace tx::link
