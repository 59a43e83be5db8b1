// SPDX-License-Identifier: MIT
#pragma once
// Command files: typed lines ("#" header, "$" data, ";" comment), tab-separated fields,
// the line terminator of the Driver, and the counters and error locations that RAPORT.TXT
// reports. All reads and writes go through a descriptor of the low-level file layer.

#include <string>
#include <string_view>

#include "driver/driver.h"

namespace tx {

// Opens with mode 0..3 and the sharing the file is due (ECRTBUF.TXT shared, the output file
// as the server settings say, every other file exclusive). Returns -1 on failure.
int open_command_file(Driver& d, const std::string& name, int mode);

// Flushes to disk and closes; false when either failed. The handle becomes -1 in every case.
bool close_command_file(int& fd);
void close_if_open(int& fd);

// True when the position equals the size.
bool at_end_of_file(int fd);

enum class RawLine { line, empty_line, too_long, end };

// One line up to the terminator. A line over kLineMax characters is read to its end and comes
// back as `too_long` with an empty text (the typed readers take it as the end of the file).
// Counts the line for the input file or the "other" file (`counted` false for KOMENT.TXT) and
// keeps it as that file's error location.
RawLine read_raw_line(Driver& d, int fd, std::string& line, bool counted = true);

// The next line with the marker, its content without the marker. False at the end of the
// file (stray false) or at a line of another kind (stray true, line empty).
bool read_typed_line(Driver& d, int fd, char marker, std::string& line, bool& stray);
bool read_data_line(Driver& d, int fd, std::string& line, bool& stray);
bool read_header_line(Driver& d, int fd, std::string& line, bool& stray);

// Writes the bytes as they are, without a terminator.
bool write_raw(int fd, std::string_view bytes);
bool write_line(Driver& d, int fd, std::string_view text);
bool write_header(Driver& d, int fd);
bool write_data_line(Driver& d, int fd, std::string_view text);

// Field n (from 1) of a text cut at `separator`; false for n 0, a missing or an empty field.
bool field_of(std::string_view text, unsigned n, std::string& out, char separator = '\t');

// field_of on tabs that also records n as the error location's field number when the text is
// the current line of the input file or of the other file.
bool take_field(Driver& d, std::string_view text, unsigned n, std::string& out);

}  // namespace tx
