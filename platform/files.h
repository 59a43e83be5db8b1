// SPDX-License-Identifier: MIT
#pragma once
// The file side of the platform: native "/" paths, work-file names that ignore case,
// and Windows-like share modes emulated with flock().

#include <string>
#include <string_view>

namespace tx::platform {

enum class OpenMode { read = 0, write_truncate = 1, append = 2, read_write = 3 };

// Who else may open a file while we hold it open.
enum class Share { none = 0, read = 1, read_write = 2 };

// The path as it exists on disk: the exact name when it exists, else the first entry of its
// folder whose name is equal ignoring ASCII case, else the path unchanged.
std::string resolve(const std::string& path);

// Opens (resolving the name) with mode and sharing; returns the descriptor or -1.
// Files created here get read and write permission for everybody the umask allows.
int open_file(const std::string& path, OpenMode mode, Share share);

// Flushes to disk and closes; false when the close failed.
bool close_file(int fd);

bool file_exists(const std::string& path);  // a regular file (or anything not a folder)
bool is_directory(const std::string& path);
bool remove_file(const std::string& path);
bool make_directories(const std::string& path);  // every missing parent too

// Opens the folder `name` (one component) in the open folder `dir` without following a link,
// making it first (mode 0755, under the umask) when `make` is set and it is missing. -1 with
// errno ELOOP for a link and ENOTDIR for anything else that is not a folder.
int open_folder_at(int dir, const std::string& name, bool make);

// Opens the folders of `relative` ("a/b/c") below the open folder `base` one component at a
// time with open_folder_at. On failure -1 with errno, and `reached` is the length of the part
// of `relative` up to and including the component that failed.
int open_folders_below(int base, std::string_view relative, bool make, size_t& reached);

// Removes everything inside the open folder `dir` without following a link: a link is removed
// as a name, a sub-folder emptied through its own descriptor first. False when something
// stayed.
bool empty_folder(int dir);

// "dir/sub/name.txt" -> "dir/sub/" (empty without a separator); -> "name.txt".
std::string directory_part(std::string_view path);
std::string name_part(std::string_view path);

}  // namespace tx::platform
