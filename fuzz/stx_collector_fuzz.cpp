// SPDX-License-Identifier: MIT
// The frame collector fed the input in chunks cut at random places must find the same frames as
// when it is fed byte by byte, and each frame it finds is checked as the exchange checks it.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "stx/collector.h"
#include "stx/frame.h"

namespace {

using namespace tx::stx;

struct Found {
    std::vector<uint8_t> kept;
    size_t count;
    uint8_t error;
    bool operator==(const Found&) const = default;
};

Found found(const FrameCollector& c) {
    FrameCheck r = c.count() > kAnswerMax ? FrameCheck{} : check_frame(c.frame());
    return {std::vector<uint8_t>(c.frame().begin(), c.frame().end()), c.count(), r.error};
}

std::vector<Found> byte_by_byte(std::span<const uint8_t> input) {
    FrameCollector c;
    std::vector<Found> frames;
    for (uint8_t b : input)
        if (c.feed(b)) frames.push_back(found(c));
    return frames;
}

// The cut points come from the input itself, so the fuzzer's mutations move them too.
std::vector<Found> in_chunks(std::span<const uint8_t> input) {
    uint64_t state = 0xcbf29ce484222325u;
    for (uint8_t b : input)
        state = (state ^ b) * 0x100000001b3u;
    FrameCollector c;
    std::vector<Found> frames;
    while (!input.empty()) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        size_t chunk = 1 + (state >> 33) % 300;
        auto piece = input.first(std::min(chunk, input.size()));
        while (!piece.empty()) {
            size_t used = c.feed(piece);
            if (used == 0 || used > piece.size()) std::abort();
            if (c.complete()) frames.push_back(found(c));
            piece = piece.subspan(used);
            input = input.subspan(used);
        }
    }
    return frames;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> input(data, size);
    if (byte_by_byte(input) != in_chunks(input)) {
        std::fprintf(stderr, "broken: chunks found other frames than single bytes\n");
        std::abort();
    }
    return 0;
}
