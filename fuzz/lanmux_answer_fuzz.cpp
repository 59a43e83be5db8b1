// SPDX-License-Identifier: MIT
// The LAN multiplexer's answers on any datagrams (each a length byte and its bytes): one is
// accepted exactly when it begins with "A"; and the messages for any channel, speed and
// switching are short texts the multiplexer knows.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "link/lan_mux.h"

namespace {

using tx::fuzz::Input;
using tx::fuzz::require;

bool known_message(const std::string& m) {
    if (m == "R") return true;
    if (m.size() == 4 && m.rfind("PS", 0) == 0) return true;
    return m.rfind("PBR", 0) == 0 && m.size() <= 5;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in({data, size});
    const uint8_t channel = in.byte();
    const uint32_t speed = uint32_t{in.word()} * (in.byte() % 4 + 1);
    const bool switch_channel = in.byte() & 1;
    if (auto messages = tx::link::lan_mux_messages(channel, speed, switch_channel)) {
        require(messages->size() >= 3 && messages->size() <= 6, "three to six messages");
        for (const auto& m : *messages)
            require(known_message(m), "a message the multiplexer knows");
    } else {
        require(!switch_channel, "switching always has messages");
    }
    while (!in.empty()) {
        auto datagram = in.take(in.byte());
        const bool accepts = tx::link::lan_mux_accepts(datagram);
        require(accepts == (!datagram.empty() && datagram[0] == 'A'), "accepted by its first byte");
    }
    return 0;
}
