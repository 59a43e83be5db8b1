#include "backup/text_envelope.h"

#include <array>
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
    std::array<uint8_t, 3> head{};  // the mark and the length, high byte first
    if (!link::receive_bytes(d, head)) return false;
    payload.resize(head[1] * 256u + head[2]);
    if (!link::receive_bytes(d,
                             std::span(reinterpret_cast<uint8_t*>(payload.data()), payload.size())))
        return false;
    if (head[0] == kAnswerMark) return true;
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
