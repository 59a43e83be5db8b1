// SPDX-License-Identifier: MIT
#pragma once
// The Driver's configuration files: associations in KONFIG.TXT (or KONFIG.$$$) and the
// server settings file.

#include <string>
#include <string_view>

#include "driver/driver.h"

namespace tx {

// The channel field of an association ("COM1:9600:MUX0:1[:parity[:cts[:block write]]]").
bool parse_channel(std::string_view field, Association& a);

// One association line's content (the data line without its "$"): every check of the KONFIG
// file's reader, in its order. False at the first that fails.
bool parse_association(Driver& d, std::string_view content, Association& a);

// Device numbers are equal when identical, or when both are all digits and equal without
// their leading zeros.
bool device_numbers_match(std::string_view a, std::string_view b);

// Reads the open KONFIG file from its start and resolves the association of the device
// number into d.assoc (with its line in d.assoc.line); records 13, 14 or 16 on failure, with
// the KONFIG line and field in d.other_location. An identifier left empty stands for the
// default one. A 13 or 14 of an earlier search is replaced; any other recorded error makes it
// do nothing.
void find_association(Driver& d, int fd, const std::string& device_number);

// Reads the server settings file: line terminator, the five working-file paths, the server
// state (client id 0 becomes the process id), the file-name-in-result flag and the output file
// sharing. Records 54 on failure; the values are applied only when the whole file is valid,
// except that a bad sharing line leaves the sharing at 0.
bool read_server_settings(Driver& d, const std::string& path);

}  // namespace tx
