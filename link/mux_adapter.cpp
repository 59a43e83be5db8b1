#include "link/mux_adapter.h"

#include <string>

#include "link/link_errors.h"
#include "platform/env.h"

namespace tx::link {

// The multiplexers (switched by lines, by a byte sequence, by a classic command, or a network
// multiplexer behind the COM port) are not part of this build yet: a plain port needs none.
void select_mux_channel(Driver& d) {
    const auto& a = d.assoc;
    bool lan_mux = a.lan_mux && !platform::com_ip_address(a.com).empty();
    if ((a.mux_kind == 0 && !lan_mux) || failed(d)) return;
    d.error.detail = "multiplexer kind " + std::to_string(a.mux_kind) + " not available";
    record_first(d, err::kMuxNotSwitched);
}

// The adapter packet protocol is not part of this build yet.
void adapter_exchange(Driver& d, const ClassicRequest&) {
    if (failed(d)) return;
    d.error.detail = "adapter packets not available";
    record_first(d, err::kAdapterCommand);
}

bool adapter_reply_byte(Driver&, uint8_t&) {
    return false;
}

void send_device_line_setup(Driver& d) {
    if (failed(d)) return;
    d.error.detail = "adapter packets not available";
    record_first(d, err::kAdapterCommand);
}

}  // namespace tx::link
