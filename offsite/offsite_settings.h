// SPDX-License-Identifier: MIT
#pragma once
// The off-site copy's settings: tavrinex.ini's section [Offsite] (Enabled, Repository, TimeLimit
// in minutes; the window writes it through QSettings, this reads it for every program) and the
// repository password, kept only in the work folder's file "offsite-password" (mode 0600).

#include <string>

namespace tx::offsite {

inline constexpr int kDefaultTimeLimitMinutes = 120;
inline constexpr const char* kPasswordFileName = "offsite-password";

struct OffsiteSettings {
    bool enabled = false;
    std::string repository;  // as restic names it: a folder, sftp:, rest:, s3:, rclone:...
    int time_limit_minutes = kDefaultTimeLimitMinutes;
    std::string data_folder;  // [PARAMETERS] DATA, empty when not set
};

// The two sections from tavrinex.ini as QSettings writes them (quoted values, backslash
// escapes); a missing file or key gives the default.
OffsiteSettings read_offsite_settings(const std::string& ini_path);

struct WorkFolder {
    std::string path;  // absolute
    std::string ini() const { return path + "/tavrinex.ini"; }
    std::string password_file() const { return path + "/" + kPasswordFileName; }
    // restic's host name for the work folder's snapshots: several tills of one PC, each in a
    // work folder of its own, stay apart.
    std::string host() const;
};

// A new random password (32 letters and digits, from the kernel's generator), or "" when
// none could be read.
std::string new_password();

// Writes `password` as the password file, owner-only, replacing the old one at once; the errno
// of a failure, else 0.
int write_password_file(const std::string& path, const std::string& password);

// The password file's content without a final line feed; "" when it cannot be read.
std::string read_password_file(const std::string& path);

}  // namespace tx::offsite
