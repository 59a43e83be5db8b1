#include "link/classic.h"

#include <algorithm>
#include <initializer_list>
#include <span>

#include "driver/crc16.h"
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

constexpr uint8_t kStatusContinues = 122;  // records 222 and still sends its two bytes
// A resynchronising drain gives up on a device that never stops talking.
constexpr unsigned kDrainLimit = 4096;

bool retryable(uint8_t error) {
    return one_of(error, {21, 23, 46, 49, 50, 51});
}

// Commands whose first confirmation byte is not required to be ACK.
bool unchecked_confirmation(uint8_t code) {
    return one_of(code, {93, 148, 149, 150, 151, 155});
}

uint8_t reply_length_of_229(uint8_t lead) {
    static constexpr uint8_t kLengths[] = {43, 18, 9, 1, 1};
    return kLengths[lead - 250];
}

uint8_t acknowledgement_error(uint8_t lead) {
    if (lead == 1) return 101;
    if (lead == kNak) return err::kNakAnswer;
    if (lead == 22) return 122;
    return err::kBadAnswer;
}

// Reply positions 2..n, stopping early at the end of a list.
bool receive_positions(Driver& d, unsigned n, uint8_t record_length) {
    if (record_length == 0)
        return n < 2 || receive_bytes(d, std::span(d.link.reply).subspan(2, n - 1));
    for (unsigned k = 2; k <= n; ++k) {
        uint8_t byte = 0;
        if (!receive_byte(d, byte)) return false;
        d.link.reply[k] = byte;
        if (ends_list(byte, k, record_length)) return true;
    }
    record_first(d, err::kListLength);
    return false;
}

bool send_or_record(Driver& d, std::span<const uint8_t> bytes) {
    if (send_bytes_traced(d, bytes)) return true;
    record_first(d, err::kSendTimeout);
    return false;
}

// What one exchange works with; the request's lengths may change on the way (229, status 122).
struct Exchange {
    Driver& d;
    ClassicRequest request;
    bool header_sent = false;
    uint8_t status = 0;
};

bool send_header(Exchange& x) {
    const uint8_t header[] = {kEsc, x.request.code};
    x.header_sent = send_or_record(x.d, header);
    return x.header_sent;
}

bool receive_confirmation(Exchange& x) {
    const auto& r = x.request;
    if (r.confirmation == 0) return true;
    uint8_t first = 0;
    if (!receive_byte(x.d, first)) return false;
    if (!unchecked_confirmation(r.code) && first != kAck) {
        record_first(x.d, confirmation_error(first));
        return false;
    }
    return r.confirmation < 2 || receive_positions(x.d, r.confirmation, r.record_length);
}

bool send_data(Exchange& x) {
    auto& d = x.d;
    const auto& r = x.request;
    if (r.data == 0) return true;
    std::span<const uint8_t> data(d.link.request.data() + 1, r.data);
    if (x.header_sent || d.assoc.protocol_kind == 1) return send_or_record(d, data);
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
    if (d.assoc.protocol_kind != 0 || !serial || x.request.data == 0 || x.request.reply != 0)
        return true;
    if (port::wait_sent(d)) return true;
    record_first(d, err::kSendTimeout);
    return false;
}

// The lead byte: a status, or data kept at position 256. False when the exchange ends here.
bool check_lead_byte(Exchange& x, uint8_t lead) {
    auto& d = x.d;
    auto& r = x.request;
    const uint32_t type = d.device.type_code;
    if (r.code == 229) {
        if (lead < 250 || lead > 254) {
            record_first(d, err::kBadAnswer);
            return false;
        }
        r.reply = reply_length_of_229(lead);
    }
    if (r.code == 160 && type < 116 && lead != kAck) {
        record_first(d, lead == kNak ? err::kNakAnswer : err::kBadAnswer);
        return false;
    }
    bool must_acknowledge = one_of(r.code, {158, 166, 169}) && r.confirmation == 0;
    if (must_acknowledge && lead != kAck) {
        record_first(d, acknowledgement_error(lead));
        return false;
    }
    if (r.code == 77 || must_acknowledge || is_lead_byte_command(r.code, r.reply, type)) {
        d.link.reply[256] = lead;
        x.status = 0;
    } else {
        x.status = lead;
    }
    return true;
}

// A non-zero status ends the exchange, except 122 whose two further bytes still come.
bool check_status(Exchange& x) {
    if (x.status == 0) return true;
    record_first(x.d, status_error(x.status));
    if (x.status != kStatusContinues) return false;
    if (x.d.assoc.protocol_kind == 1 && x.request.reply != 3) return false;
    x.request.reply = 3;
    return true;
}

bool receive_reply(Exchange& x) {
    auto& d = x.d;
    auto& r = x.request;
    if (r.reply == 0) return true;
    uint8_t lead = 0;
    if (!receive_byte(d, lead)) return false;
    d.link.lead_byte = lead;
    d.link.lead_received = true;
    if (!check_lead_byte(x, lead) || !check_status(x)) return false;
    if (r.code == 114) {
        d.link.reply[2] = d.link.reply[256];
        return false;
    }
    return r.reply < 2 || receive_positions(d, r.reply, r.record_length);
}

void check_xor_of_104(Exchange& x) {
    if (x.request.code != 104) return;
    uint8_t sum = 0;
    for (unsigned k = 2; k <= 215; ++k)
        sum ^= x.d.link.reply[k];
    if (sum != 0) record_first(x.d, err::kChecksum);
}

// ---- ClassicCommand ----

void run_tries(Driver& d, uint8_t code, uint8_t confirmation, uint8_t data, uint8_t reply) {
    auto& link = d.link;
    int tries = !link.retry ? 1 : link.first_exchange ? 2 : 4;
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
    d.link.reading_extended_status = true;
    d.error.number = 0;
    uint32_t extended = 0;
    d.link.request[1] = 1;
    classic_command(d, 29, 1, 1, 3);
    if (!failed(d)) {
        uint8_t high = d.link.reply[2];
        uint8_t length = static_cast<uint8_t>(d.link.reply[3] + 1);
        d.link.request[1] = 2;
        classic_command(d, 29, 1, 1, length);
        if (!failed(d)) {
            extended = high * 256u + d.link.reply[2];
            record(d, err::kExtended);
        }
    }
    d.error.extended = extended;
    d.link.reading_extended_status = false;
}

void send_resync_request(Driver& d) {
    classic_command(d, 10, 27, 0, 0);
}

// Reads and drops what the device still sends; true when the read failed by a time-out.
bool drain_after_failed_resync(Driver& d) {
    uint8_t byte = 0;
    for (unsigned n = 0; n < kDrainLimit; ++n) {
        if (!receive_byte(d, byte)) return one_of(d.error.number, {21, 33, 64});
    }
    record_first(d, err::kBadAnswer);
    return false;
}

void resynchronise(Driver& d, const std::array<uint8_t, 256>& saved, uint8_t code,
                   uint8_t confirmation, uint8_t data, uint8_t reply) {
    if (d.error.number == err::kBadAnswer && confirmation == 0 && reply > 0 &&
        d.link.lead_received && d.link.lead_byte == kNak)
        d.error.number = err::kNakAnswer;
    if (d.error.number != err::kNakAnswer) return;
    d.link.resync_enabled = false;
    clear_error(d);
    send_resync_request(d);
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
        d.link.request = saved;
        classic_command(d, code, confirmation, data, reply);
    }
    d.link.resync_enabled = true;
}

}  // namespace

void classic_exchange(Driver& d, uint8_t code, uint8_t confirmation, uint8_t data, uint8_t reply) {
    if (failed(d)) return;
    d.link.lead_received = false;
    auto length =
        block_record_length(code, confirmation, data, reply, d.link.request[1], d.device.type_code);
    if (length && *length == 0) {
        record_first(d, err::kParameterRange);
        return;
    }
    Exchange x{d,
               {code, confirmation, data, reply, length.value_or(0),
                is_lead_byte_command(code, reply, d.device.type_code)}};
    clear_serial_port(d);
    if ((data == 0 || confirmation > 0) && !send_header(x)) return;
    if (d.assoc.protocol_kind == 1) {
        adapter_exchange(d, x.request);
        if (failed(d)) return;
    }
    if (!receive_confirmation(x) || !send_data(x) || !wait_until_sent(x)) return;
    if (!receive_reply(x) && failed(d)) return;
    check_xor_of_104(x);
}

void classic_command(Driver& d, uint8_t code, uint8_t confirmation, uint8_t data, uint8_t reply) {
    if (failed(d)) return;
    const auto saved = d.link.request;
    run_tries(d, code, confirmation, data, reply);
    if (d.error.number == err::kExtended && !d.link.reading_extended_status) {
        read_extended_status(d);
        return;
    }
    if (is_npb_family(d.device.type_code) && d.link.resync_enabled)
        resynchronise(d, saved, code, confirmation, data, reply);
}

// ---- the rules ----

bool is_npb_type(uint32_t type) {
    return one_of(type, {117, 118, 127, 151, 152, 153, 156, 157});
}

bool is_npb_family(uint32_t type) {
    return one_of(type, {151, 152, 153, 156, 157});
}

std::optional<uint8_t> block_record_length(uint8_t code, uint8_t confirmation, uint8_t data,
                                           uint8_t reply, uint8_t selector, uint32_t type_code) {
    switch (code) {
        case 10:
        case 11:
            if (confirmation == 110 && data == 0 && reply == 0) return 27;
            return std::nullopt;
        case 71:
        case 72:
            return 13;
        case 138:
            return 10;
        case 161:
            switch (selector) {
                case 0:
                case 128:
                    return 17;
                case 1:
                case 129:
                    return 21;
                case 2:
                case 130:
                    return is_npb_type(type_code) ? 33 : 30;
                case 3:
                case 131:
                    return 38;
                case 4:
                case 132:
                    return 43;
                case 16:
                case 17:
                case 144:
                case 145:
                    return 12;
                default:
                    return 0;
            }
        case 162:
        case 163:
        case 165:
            return 11;
        case 173:
        case 174:
            return 16;
        case 213:
        case 214:
            return 29;
        case 231:
            return 4;
        case 233:
        case 238:
            return 20;
        case 234:
            return 8;
        default:
            return std::nullopt;
    }
}

uint8_t confirmation_error(uint8_t byte) {
    switch (byte) {
        case 1:
            return 101;
        case kNak:
        case 108:
            return err::kNakAnswer;
        case 22:
            return 122;
        case 101:
            return 201;
        case 200:
            return 26;
        default:
            return err::kBadAnswer;
    }
}

uint8_t status_error(uint8_t status) {
    if (status == 19) return err::kChecksum;
    bool plus_100 = (status >= 2 && status <= 5) || (status >= 7 && status <= 18) || status == 20 ||
                    status == 22 || (status >= 100 && status <= 109) || status == 111 ||
                    status == 112 || status == 115 || status == 117 ||
                    (status >= 120 && status <= 132) || status == 134 || status == 140;
    return plus_100 ? static_cast<uint8_t>(status + 100) : err::kBadAnswer;
}

bool is_lead_byte_command(uint8_t code, uint8_t reply, uint32_t type_code) {
    if (one_of(code, {2, 4, 7, 158, 166, 169, 190})) return reply >= 2;
    if (one_of(code, {17, 49, 92, 94, 114, 154, 229, 249, 252})) return true;
    return code == 160 && type_code <= 115;
}

bool ends_list(uint8_t byte, unsigned position, uint8_t record_length) {
    return byte == kEndOfList && record_length != 0 && (position - 1) % record_length == 1;
}

std::array<uint8_t, 4> resync_answer(const std::array<uint8_t, 511>& reply) {
    uint8_t even = 0, odd = 0;
    for (unsigned k = 2; k <= 26; k += 2)
        even ^= reply[k];
    for (unsigned k = 3; k <= 27; k += 2)
        odd ^= reply[k];
    uint16_t crc = crc16_arc(std::span(reply.data() + 2, 26));
    return {even, odd, static_cast<uint8_t>(crc & 0xFF), static_cast<uint8_t>(crc >> 8)};
}

}  // namespace tx::link
