// SPDX-License-Identifier: MIT
#include "backup/text_envelope.h"

#include <span>
#include <vector>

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

// Reads the answer's bytes as far as its length says.
void receive_answer(Driver& d, std::string& payload) {
    std::vector<uint8_t> answer;
    for (size_t need; (need = text_answer_length(answer)) > answer.size();) {
        const size_t have = answer.size();
        answer.resize(need);
        // Once the answer has begun, the rest of it is on its way.
        if (!link::receive_bytes(d, std::span(answer).subspan(have), have > 0)) return;
    }
    TextAnswer judged = judge_text_answer(answer);
    if (judged.error != 0) return link::record_first(d, judged.error);
    payload.assign(judged.payload);
}

}  // namespace

size_t text_answer_length(std::span<const uint8_t> head) {
    constexpr size_t kEnvelopeHead = 4;  // ESC, the mark, the length high and low
    if (head.empty() || head[0] != link::kEsc) return 1;
    if (head.size() < kEnvelopeHead) return kEnvelopeHead;
    return kEnvelopeHead + (head[2] * 256u + head[3]);
}

TextAnswer judge_text_answer(std::span<const uint8_t> answer) {
    if (answer.size() == 1 && answer[0] == link::kAck) return {};
    if (answer.size() == 1 && answer[0] == link::kNak) return {err::kNakAnswer, {}};
    if (answer.size() < 4 || answer[0] != link::kEsc || answer[1] != kAnswerMark ||
        answer.size() != text_answer_length(answer))
        return {err::kBadAnswer, {}};
    return {0,
            std::string_view(reinterpret_cast<const char*>(answer.data()) + 4, answer.size() - 4)};
}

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
