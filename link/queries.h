#pragma once
// The basic device queries: ONrKasy (device number), ONrUnik (unique number), OStatus
// (status flags).

#include "driver/commands.h"

namespace tx::link {

extern const CommandSpec kONrKasy;
extern const CommandSpec kONrUnik;
extern const CommandSpec kOStatus;

}  // namespace tx::link
