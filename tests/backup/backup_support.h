// SPDX-License-Identifier: MIT
#pragma once
// Helpers of the backup tests: a work folder whose KONFIG.TXT points at a simulated device,
// whole X000034X commands run in it, and the folder trees compared with the card.

#include <sys/types.h>

#include <ctime>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "integration/integration_support.h"

namespace tx::backup::test {

using integration::Line;
using integration::SimDevice;
using integration::SimLine;
using integration::TempDir;

// The association line of KONFIG.TXT for the device on this line: COM7 for the pty and the
// in-process line, 127.0.0.1 and the port for TCP; "STX" for a MirloSTX device. `timeout_s`
// is the channel's time-out (a dropped TCP connection is noticed only after it).
std::string konfig_line(const SimLine& line, bool mirlostx, uint32_t timeout_s = 10);
std::string tcp_konfig_line(uint16_t port, bool mirlostx, uint32_t timeout_s = 10);

// A folder or file of a tree, relative to its root.
struct TreeItem {
    bool folder = false;
    std::string content;
    std::time_t mtime = 0;
    mode_t mode = 0;
    bool operator==(const TreeItem&) const = default;
};
using Tree = std::map<std::string, TreeItem>;
void PrintTo(const TreeItem& item, std::ostream* out);

// Every folder and file below `root`, hidden ones included; folder times are left at 0.
// Empty when `root` does not exist.
Tree tree_of(const std::string& root);

// The card as its copy must look: the same folders, the same file contents and times, every
// file read-only.
Tree expected_copy(const std::string& card);

// What differs between two trees, one line per path; empty when they are equal.
std::string tree_difference(const Tree& expected, const Tree& actual);

// A work folder that is the current folder while it lives, holding KONFIG.TXT and the input
// file "in" of X000034X.
class Work {
  public:
    Work(const SimLine& line, bool mirlostx, uint32_t timeout_s = 10);
    ~Work();
    Work(const Work&) = delete;
    Work& operator=(const Work&) = delete;

    const std::string& path() const { return dir_.path(); }
    // A folder name in the work folder, for a data folder.
    std::string at(const std::string& name) const { return path() + "/" + name; }

    // Writes "in" with the data folder and the flag and runs the command in this process.
    int backup(const std::string& data_folder, const std::string& flag = "0");
    void write_input(const std::string& data_folder, const std::string& flag = "0");

    // RAPORT.TXT's lines without their terminators.
    std::vector<std::string> report() const;
    // Header line 2 of RAPORT.TXT without its "#".
    std::string result_line() const;

    Driver d;

  private:
    TempDir dir_;
    std::string old_cwd_;
};

// The lines of a file cut at CR LF (the last one may lack it).
std::vector<std::string> lines_of(const std::string& text);

void write_file(const std::string& path, const std::string& content);

// Runs a shell command: its standard output, and its exit status in `status` (-1 when it did
// not exit).
std::string shell(const std::string& command, int& status);
// Single quotes around a path for the shell.
std::string shell_quoted(const std::string& path);

// What sha256sum writes for every file below DEVICE_FOLDER/BACKUP, sorted by path: the
// manifest that the backup must have written, made without the code under test.
std::string sha256sum_of_folder(const std::string& device_folder, const std::string& backup);
void set_mtime(const std::string& path, std::time_t t);
std::time_t mtime_of(const std::string& path);

}  // namespace tx::backup::test
