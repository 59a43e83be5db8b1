// SPDX-License-Identifier: MIT
// The adapter packet receiver and decoder on any bytes: every packet found is at most one
// length byte long, decodes to what it encodes again, and a decoded answer rebuilt as a packet
// is found again whole. The 7-bit form of any bytes decodes back to them.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "link/adapter_packet.h"

namespace {

using namespace tx::link::adapter;

constexpr size_t kLargestPacket = 255 + kMagic.size();

void require(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
}

void check_answer(const Bytes& packet) {
    auto answer = parse_answer(packet);
    if (!answer) return;
    require(answer->payload.size() + kAnswerOverhead <= 255, "payload within the length byte");
    uint8_t error = flags_error(answer->flags);
    require((error >= 35 && error <= 43) || error == 20 || error == 21, "flags error number");
    // The body decodes to the same bytes when encoded again (unused prefix bits aside).
    auto raw = decode_body(std::span(packet).subspan(kMagic.size()));
    require(raw.has_value(), "parsed packet decodes");
    require(decode_body(encode_body(*raw)) == raw, "body encodes back");
}

// Packets as the receiver finds them in the stream.
void receive(std::span<const uint8_t> input) {
    Receiver receiver;
    for (uint8_t byte : input) {
        bool complete = receiver.push(byte);
        require(receiver.packet().size() <= kLargestPacket, "held bytes within one packet");
        if (!complete) continue;
        check_answer(receiver.packet());
        receiver.reset();
    }
}

// The input as a request's data: the packet built from it is found and checked whole.
void round_trip(std::span<const uint8_t> input) {
    if (input.size() < 2) return;
    const uint8_t command[] = {0x1B, input[0]};
    auto packet = build_packet({input[1], 0, 0, 0}, command, input.subspan(2));
    if (!packet) {
        require(input.size() + 7 > kMaxRawBody, "only a body too long is refused");
        return;
    }
    Receiver receiver;
    size_t taken = 0;
    bool complete = false;
    for (uint8_t byte : *packet) {
        ++taken;
        if ((complete = receiver.push(byte))) break;
    }
    require(complete && taken == packet->size(), "built packet found whole");
    auto answer = parse_answer(receiver.packet());
    require(answer.has_value(), "built packet parses");
    require(answer->payload.size() == input.size() - 2 + 5, "built payload size");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> input(data, size);
    receive(input);
    round_trip(input);
    auto raw = Bytes(input.begin(), input.end());
    require(decode_body(encode_body(raw)) == raw, "7-bit form decodes back");
    return 0;
}
