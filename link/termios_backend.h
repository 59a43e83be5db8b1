// SPDX-License-Identifier: MIT
#pragma once
// The serial backend of a device path: a tty driven through termios.

#include <termios.h>

#include <memory>
#include <string>

#include "link/serial_backend.h"

namespace tx::link {

// Why a port could not be opened: the errno value (EBUSY when another program holds it) and,
// when known, that program's process id and the UUCP lock file that names it.
struct PortRefusal {
    int error = 0;
    long holder = 0;
    std::string lock_file;
    int lock_error = 0;  // why a lock file that counts as held could not be read
};

// Opens the device for reading and writing, exclusively, without making it the controlling
// terminal. A port that another program holds is refused, as picocom, tio and minicom refuse
// it: a UUCP lock file (/var/lock/LCK..NAME, or $TAVRINEX_LOCK_DIR) of a live process, or an
// exclusive flock, which the backend then holds itself until it is closed. A lock file of a
// process that has died does not count; one that cannot be read (another user's, a link) counts
// as held. Null with `refusal` filled when it cannot be opened.
std::unique_ptr<SerialBackend> open_termios_backend(const std::string& path, PortRefusal& refusal);
std::unique_ptr<SerialBackend> open_termios_backend(const std::string& path, int& error);

// Whether the device opens at all, without taking it (SerialPortPresent).
bool termios_device_opens(const std::string& path);

// "PATH: REASON" for the detail text of error 62: the system's reason in plain English (not the
// user's locale, so that every program reading it reads the same words), with the holder when
// known: "/dev/ttyUSB0: Device or resource busy (held by process 1234)".
std::string port_refusal_text(const std::string& path, const PortRefusal& refusal);

// The raw-mode attributes for the settings, on top of what the device had; false for a parity
// or byte size that termios cannot express. A speed without a Bnnn constant is not set here:
// the backend sets it through termios2 afterwards.
bool termios_for(const LineSettings& settings, termios& t);

}  // namespace tx::link
