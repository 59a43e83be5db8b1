// SPDX-License-Identifier: MIT
// The MirloSTX frame parser on any bytes, and on the same bytes given the right check digits so
// that the header checks and the data section are reached; a request built from the bytes must
// come back whole.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "driver/crc16.h"
#include "stx/answer.h"
#include "stx/frame.h"

namespace {

using namespace tx::stx;

void require(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
}

// Reads what a command would read from a valid answer.
void read_answer(const FrameCheck& r) {
    const std::string& data = r.frame.data.text;
    require(r.error == 0 || r.error == 23 || r.error == 235, "error number of a check");
    require(r.error != 0 || r.detail.empty(), "detail after a valid frame");
    if (r.error != 0) return;
    for (char first : {'A', 'C', 'S', 'Y', 'X', '\0'}) {
        AnswerResult a = judge_answer(data, first);
        require(a.error == 236 || (a.extended == 0 && a.detail.empty()), "236 alone has detail");
        require(a.detail.size() <= data.size(), "detail within the data");
    }
    for (uint8_t tag : {uint8_t{'A'}, uint8_t{'S'}, uint8_t{'T'}, uint8_t{'w'}}) {
        if (auto f = single_tag(data, kGs, tag)) {
            if (auto sub = single_tag(f->text, kRs, 'A')) (void)sub->number;
        }
    }
}

std::vector<uint8_t> with_check_digits(const uint8_t* data, size_t size) {
    char digits[5];
    std::snprintf(digits, sizeof digits, "%.4X",
                  static_cast<unsigned>(tx::crc16_arc(std::span<const uint8_t>(data, size))));
    std::vector<uint8_t> frame{kStx};
    frame.insert(frame.end(), data, data + size);
    frame.insert(frame.end(), digits, digits + 4);
    frame.push_back(kEtx);
    return frame;
}

// A request with the bytes as data section (when it can be one) parses back to its id and data.
void round_trip(const uint8_t* data, size_t size) {
    if (size < 4) return;
    uint32_t id =
        (uint32_t{data[0]} << 24 | uint32_t{data[1]} << 16 | uint32_t{data[2]} << 8 | data[3]) %
        (kHeaderNumberMax + 1);
    Frame request;
    request.header[kCommandId] = make_field(std::to_string(id), 0);
    request.data =
        make_field(std::string_view(reinterpret_cast<const char*>(data + 4), size - 4), 0);
    std::vector<uint8_t> bytes;
    if (build_frame(request, bytes) != BuildResult::ok || bytes.size() > kAnswerMax) return;
    FrameCheck back = check_frame(bytes);
    require(back.error == 0, "built frame refused");
    require(is_answer_to(back.frame, id), "built frame has another id");
    require(back.frame.data.text == request.data.text, "built frame has other data");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    read_answer(check_frame(std::span<const uint8_t>(data, size)));
    if (size <= kAnswerMax) read_answer(check_frame(with_check_digits(data, size)));
    round_trip(data, size);
    return 0;
}
