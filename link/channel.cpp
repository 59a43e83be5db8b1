#include "link/channel.h"

namespace tx::link {

// Transports are added by the serial and TCP/IP layers; none is available yet, so the
// channel stays closed and the frame reports 62.
void open_channel(Driver& d) { d.link.fresh_channel = true; }

void close_channel(Driver& d) {
    if (d.link.channel_open && !d.link.keep_open) d.link.channel_open = false;
}

void set_keep_open(Driver& d, bool keep) {
    d.link.keep_open = keep;
    close_channel(d);
}

}  // namespace tx::link
