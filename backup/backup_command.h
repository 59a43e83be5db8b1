#pragma once
// X000034X: copies the device's SD card into data folder / device folder / backup folder.

#include "driver/commands.h"

namespace tx::backup {

extern const CommandSpec kX000034X;

}  // namespace tx::backup
