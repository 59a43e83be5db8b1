// SPDX-License-Identifier: MIT
#pragma once
// tavrinex-cmd --detect PORT [COM]: finds the device on a port and prints the settings that
// reach it.

namespace tx::cmd {

// One line per try, then the device and its KONFIG.TXT line, or what was tried. Returns the exit
// status: 0 found, else the last try's error (62, 65 or 67 for a port that did not open), 255
// for a bad call.
int detect(int argc, char** argv);

}  // namespace tx::cmd
