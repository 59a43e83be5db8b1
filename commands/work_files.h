// SPDX-License-Identifier: MIT
#pragma once
// Where a command's working files lie: the ";"-separated names of the first argument, the
// base directory, the server settings file's paths, the log folder and the reserved names.

#include <string>
#include <string_view>

#include "driver/driver.h"

namespace tx {

// Splits the first argument "IN;OUT;SERW" into the command's names (an empty part keeps the
// name it replaces).
void split_file_names(Driver& d, std::string_view first_argument);

// Builds every working path; reads the server settings file when one is named (54 when it
// is unreadable). Creates the trace folder and TRANS.TXT when the MIRLO folder exists.
void resolve_work_files(Driver& d);

// True when the name's file name and extension equal one of the reserved working files'
// after upper-casing (folders are ignored).
bool is_reserved_name(const Driver& d, std::string_view name);

}  // namespace tx
