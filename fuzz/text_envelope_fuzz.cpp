// SPDX-License-Identifier: MIT
// The text-access answer on any bytes: read as the exchange reads it (as far as its length
// says), it is judged 0, 23 or 24, and an accepted payload is exactly the envelope's; any bytes
// wrapped in the envelope come back whole.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "backup/text_envelope.h"
#include "fuzz/fuzz_support.h"

namespace {

using namespace tx::backup;
using tx::fuzz::require;

// Reads one answer from the front of `bytes`; the bytes it took, or nothing when they ran out.
std::vector<uint8_t> read_answer(std::span<const uint8_t>& bytes, bool& whole) {
    std::vector<uint8_t> answer;
    whole = true;
    for (size_t need; (need = text_answer_length(answer)) > answer.size();) {
        require(need <= 4 + 0xFFFF, "an answer within its length field");
        const size_t more = std::min(need - answer.size(), bytes.size());
        answer.insert(answer.end(), bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(more));
        bytes = bytes.subspan(more);
        if (answer.size() < need) {
            whole = false;
            break;
        }
    }
    return answer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> bytes(data, size);
    while (!bytes.empty()) {
        bool whole = false;
        auto answer = read_answer(bytes, whole);
        if (!whole) break;
        TextAnswer judged = judge_text_answer(answer);
        require(judged.error == 0 || judged.error == 23 || judged.error == 24, "judged 0, 23, 24");
        if (judged.error == 0 && answer.size() > 1)
            require(judged.payload.size() + 4 == answer.size(), "the payload is the rest");
        if (judged.error != 0) require(judged.payload.empty(), "no payload with an error");
    }
    // Wrapped on purpose, the input is a payload that comes back.
    const size_t n = std::min<size_t>(size, 0xFFFF);
    std::vector<uint8_t> envelope{0x1B, 'r', static_cast<uint8_t>(n >> 8),
                                  static_cast<uint8_t>(n & 0xFF)};
    envelope.insert(envelope.end(), data, data + n);
    require(text_answer_length(envelope) == envelope.size(), "envelope length");
    TextAnswer back = judge_text_answer(envelope);
    require(back.error == 0 && back.payload == tx::fuzz::as_text({data, n}), "payload back");
    return 0;
}
