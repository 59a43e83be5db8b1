// SPDX-License-Identifier: MIT
// The classic answer reader on any request and any bytes: it takes no more than each part
// wants, writes only inside the reply buffer, always makes progress and ends with an error
// number of its tables.

#include <cstddef>
#include <cstdint>
#include <set>

#include "fuzz/fuzz_support.h"
#include "link/classic_answer.h"

namespace {

using namespace tx::link;
using tx::fuzz::Input;
using tx::fuzz::require;

bool known_error(uint8_t e) {
    static const std::set<uint8_t> kOwn = {0, 23, 24, 26, 46, 66, 101, 122, 201};
    return kOwn.count(e) != 0 || status_error(static_cast<uint8_t>(e - 100)) == e;
}

// Feeds the part from the input; returns false when the input ran out first.
bool feed(ClassicAnswer& answer, Input& in, ReplyBuffer& reply) {
    while (size_t n = answer.wanted()) {
        require(n <= 254, "a part takes at most positions 2..255");
        auto space = answer.space(reply);
        require(space.size() == n, "space of the wanted size");
        const bool in_buffer = space.data() >= reply.data() &&
                               space.data() + space.size() <= reply.data() + reply.size();
        require(in_buffer || n == 1, "positions inside the reply buffer");
        auto bytes = in.take(n);
        if (bytes.size() < n) return false;
        std::copy(bytes.begin(), bytes.end(), space.begin());
        answer.took(reply);
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in({data, size});
    const uint8_t code = in.byte(), confirmation = in.byte(), length = in.byte(),
                  reply_length = in.byte(), selector = in.byte(), type = in.byte();
    const uint8_t protocol_kind = in.byte() & 1;
    auto record = block_record_length(code, confirmation, length, reply_length, selector, type);
    if (record && *record == 0) return 0;
    ClassicRequest request{
        code,         confirmation,       length,
        reply_length, record.value_or(0), is_lead_byte_command(code, reply_length, type)};
    ClassicAnswer answer(request, type, protocol_kind);
    ReplyBuffer reply{};
    bool whole = feed(answer, in, reply);
    answer.begin_reply();
    if (whole) whole = feed(answer, in, reply);
    require(known_error(answer.error()), "error number of the tables");
    require(!whole || answer.wanted() == 0, "a whole answer wants nothing more");
    require(reply[0] == 0 && reply[1] == 0, "positions 0 and 1 untouched");
    return 0;
}
