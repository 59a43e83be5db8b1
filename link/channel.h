#pragma once
// The association's channel: opened by the command frame before the command body, closed
// after it unless the keep-open flag is set.

#include "driver/driver.h"

namespace tx::link {

// Opens the channel of d.assoc; records the channel's error. d.link.channel_open tells
// whether it is open.
void open_channel(Driver& d);

// Closes it unless the keep-open flag is set.
void close_channel(Driver& d);

// The keep-open flag; setting it also closes a channel when the flag is 0.
void set_keep_open(Driver& d, bool keep);

}  // namespace tx::link
