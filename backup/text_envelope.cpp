#include "backup/text_envelope.h"

#include <span>

#include "driver/errors.h"
#include "driver/server.h"
#include "link/channel.h"
#include "link/classic.h"
#include "link/link_errors.h"
#include "link/trace.h"

namespace tx::backup {

namespace {

constexpr uint8_t kAnswerMark = 'r';

bool send_request(Driver& d, std::string_view command) {
    std::string bytes;
    bytes.reserve(command.size() + 4);
    bytes += static_cast<char>(link::kEsc);
    bytes += static_cast<char>(kTextOpen);
    bytes += command;
    bytes += static_cast<char>(link::kEsc);
    bytes += static_cast<char>(kTextClose);
    auto all = std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    // Byte by byte on a serial line; in one piece over TCP/IP, where single bytes would each
    // wait for the acknowledgement of the one before (Nagle) and a request would take 40 ms.
    size_t piece = d.assoc.channel_kind == link::kTcpChannel ? all.size() : 1;
    for (size_t at = 0; at < all.size(); at += piece) {
        if (!link::send_bytes_traced(d, all.subspan(at, piece))) {
            link::record_first(d, err::kSendTimeout);
            return false;
        }
    }
    return true;
}

// ESC has come: "r", the length and the payload.
bool receive_enveloped(Driver& d, std::string& payload) {
    uint8_t mark = 0, high = 0, low = 0;
    if (!link::receive_byte(d, mark) || !link::receive_byte(d, high) || !link::receive_byte(d, low))
        return false;
    size_t length = high * 256u + low;
    payload.resize(length);
    for (size_t i = 0; i < length; ++i) {
        uint8_t byte = 0;
        if (!link::receive_byte(d, byte)) return false;
        payload[i] = static_cast<char>(byte);
    }
    if (mark == kAnswerMark) return true;
    link::record_first(d, err::kBadAnswer);
    return false;
}

void receive_answer(Driver& d, std::string& payload) {
    uint8_t first = 0;
    if (!link::receive_byte(d, first)) return;
    switch (first) {
        case link::kAck:
            return;
        case link::kNak:
            return link::record_first(d, err::kNakAnswer);
        case link::kEsc:
            receive_enveloped(d, payload);
            return;
        default:
            return link::record_first(d, err::kBadAnswer);
    }
}

}  // namespace

bool text_exchange(Driver& d, std::string_view command, std::string& payload) {
    payload.clear();
    if (failed(d)) return false;
    serve_server(d);
    if (failed(d)) return false;
    link::clear_trace(d);
    link::clear_serial_port(d);
    if (send_request(d, command)) receive_answer(d, payload);
    link::write_classic_trace(d);
    count_exchange(d);
    if (failed(d)) payload.clear();
    return !failed(d);
}

}  // namespace tx::backup
