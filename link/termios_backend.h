#pragma once
// The serial backend of a device path: a tty driven through termios.

#include <termios.h>

#include <memory>
#include <string>

#include "link/serial_backend.h"

namespace tx::link {

// Opens the device for reading and writing, exclusively, without making it the controlling
// terminal. Null with `error` set to the errno value when it cannot be opened.
std::unique_ptr<SerialBackend> open_termios_backend(const std::string& path, int& error);

// The raw-mode attributes for the settings, on top of what the device had; false for a parity
// or byte size that termios cannot express. A speed without a Bnnn constant is not set here:
// the backend sets it through termios2 afterwards.
bool termios_for(const LineSettings& settings, termios& t);

}  // namespace tx::link
