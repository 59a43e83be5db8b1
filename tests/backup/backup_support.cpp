// SPDX-License-Identifier: MIT
#include "backup/backup_support.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "commands/device_commands.h"
#include "commands/run_command.h"

namespace tx::backup::test {

namespace fs = std::filesystem;

std::string tcp_konfig_line(uint16_t port, bool mirlostx, uint32_t timeout_s) {
    const std::string timeout = std::to_string(timeout_s);
    return std::string("$1\tCOM1:115200:") + (mirlostx ? "STX" : "MUX") + "6:0\t" + timeout +
           "\tMIRLO\tSIM:3001:127.0.0.1:" + std::to_string(port) + ":12345678:" + timeout + ":3";
}

std::string konfig_line(const SimLine& line, bool mirlostx, uint32_t timeout_s) {
    if (line.line() == Line::tcp) return tcp_konfig_line(line.tcp_port(), mirlostx, timeout_s);
    // Other lines use the port integration::kTestCom with "0:1" and no SIM field. With classic and
    // 10 s the line is "$1\tCOM<kTestCom>:115200:MUX0:1\t10\tMIRLO".
    return "$1\tCOM" + std::to_string(integration::kTestCom) +
           ":115200:" + (mirlostx ? "STX" : "MUX") + "0:1\t" + std::to_string(timeout_s) +
           "\tMIRLO";
}

Tree tree_of(const std::string& root) {
    Tree out;
    if (!fs::exists(root)) return out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        // Keys are relative to `root`, and std::map keeps them sorted.
        std::string relative = fs::relative(e.path(), root).string();
        struct stat st {};
        // lstat reports a link as the link itself, never as a folder. An entry that cannot be
        // stat'ed is skipped silently.
        if (::lstat(e.path().c_str(), &st) != 0) continue;
        TreeItem item;
        item.folder = S_ISDIR(st.st_mode);
        // Folders keep mtime and mode 0, so only files can differ in time or mode.
        if (!item.folder) {
            item.content = integration::read_file(e.path().string());
            item.mtime = st.st_mtime;
            item.mode = st.st_mode & 0777;
        }
        out[relative] = item;
    }
    return out;
}

// Google Test calls this to print a TreeItem when a comparison fails. std::dec restores the base
// so that later output to the stream is decimal again.
void PrintTo(const TreeItem& item, std::ostream* out) {
    *out << (item.folder ? "folder" : "file of " + std::to_string(item.content.size()) + " bytes")
         << ", time " << item.mtime << ", mode " << std::oct << item.mode << std::dec;
}

Tree expected_copy(const std::string& card) {
    Tree tree = tree_of(card);
    for (auto& [path, item] : tree) {
        // Clearing every write bit turns 0644 into 0444 and 0755 into 0555.
        if (!item.folder) item.mode &= ~0222;
    }
    return tree;
}

// Only the first difference found for a path is reported: kind, then content, time and mode. The
// second loop lists paths that exist only in `actual`.
std::string tree_difference(const Tree& expected, const Tree& actual) {
    std::string out;
    for (const auto& [path, item] : expected) {
        auto it = actual.find(path);
        if (it == actual.end()) {
            out += "missing: " + path + "\n";
        } else if (it->second.folder != item.folder) {
            out += "folder or file: " + path + "\n";
        } else if (it->second.content != item.content) {
            out += "content: " + path + "\n";
        } else if (it->second.mtime != item.mtime) {
            out += "time: " + path + " " + std::to_string(it->second.mtime) + " instead of " +
                   std::to_string(item.mtime) + "\n";
        } else if (it->second.mode != item.mode) {
            out += "mode: " + path + "\n";
        }
    }
    for (const auto& [path, item] : actual) {
        if (!expected.count(path)) out += "extra: " + path + "\n";
    }
    return out;
}

Work::Work(const SimLine& line, bool mirlostx, uint32_t timeout_s) {
    char cwd[4096];
    // The folder is saved before the chdir so the destructor can return to it. KONFIG.TXT is
    // written through an absolute path, before the folder is entered.
    if (!getcwd(cwd, sizeof cwd)) throw std::runtime_error("no current folder");
    old_cwd_ = cwd;
    write_file(at("KONFIG.TXT"), konfig_line(line, mirlostx, timeout_s) + "\r\n");
    if (chdir(path().c_str()) != 0) throw std::runtime_error("cannot enter " + path());
    // No log folder: TRANS.TXT stays out of the way unless a test makes one.
    setenv("TAVRINEX_MIRLO_DIR", at("MIRLO").c_str(), 1);
}

Work::~Work() {
    // Returning here happens before `dir_` is destroyed, so the temporary folder is not the
    // current one when it goes. Destructors cannot throw, so a failure here aborts.
    if (chdir(old_cwd_.c_str()) != 0) std::abort();
    unsetenv("TAVRINEX_MIRLO_DIR");
}

void Work::write_input(const std::string& data_folder, const std::string& flag) {
    // The input file is three header lines, then "$" with the folder, a tab and the flag, with no
    // final CR LF.
    write_file(at("in"), "#1\r\n#\r\n#\r\n$" + data_folder + "\t" + flag);
}

int Work::backup(const std::string& data_folder, const std::string& flag) {
    write_input(data_folder, flag);
    // The relative name "in" resolves against the work folder, which the constructor made current.
    return run_command(d, kX000034X, "in");
}

std::vector<std::string> Work::report() const {
    return lines_of(integration::read_file(at("RAPORT.TXT")));
}

std::string Work::result_line() const {
    auto lines = report();
    // The second line without its first character, or "" when the report has fewer than two lines.
    return lines.size() > 1 ? lines[1].substr(1) : "";
}

// "a\r\n\r\nb" gives {"a", "", "b"}. A final CR LF adds no empty line, "" gives no lines, and a
// lone LF does not split.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find("\r\n", at);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

void write_file(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    // The check after writing also catches a file that could not be opened.
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::string shell(const std::string& command, int& status) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        status = -1;
        return out;
    }
    char buffer[4096];
    size_t n;
    // All output is read before pclose, so the child cannot block on a full pipe. Standard error
    // is not captured.
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    int raw = ::pclose(pipe);
    // A child ended by a signal reports -1, like a failed popen.
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return out;
}

std::string shell_quoted(const std::string& path) {
    std::string out = "'";
    for (char c : path)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string sha256sum_of_folder(const std::string& device_folder, const std::string& backup) {
    int status = -1;
    // NUL-separated: a name may hold a line feed.
    std::string out =
        shell("cd " + shell_quoted(device_folder) + " && find " + shell_quoted(backup) +
                  " -type f -print0 | LC_ALL=C sort -z | xargs -0 -r sha256sum --",
              status);
    if (status != 0) throw std::runtime_error("sha256sum failed in " + device_folder);
    return out;
}

void set_mtime(const std::string& path, std::time_t t) {
    // Both the access time and the modification time become `t` with 0 nanoseconds; flag 0 follows
    // links.
    const timespec times[2] = {{t, 0}, {t, 0}};
    if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0)
        throw std::runtime_error("cannot set the time of " + path);
}

std::time_t mtime_of(const std::string& path) {
    struct stat st {};
    // A file that cannot be stat'ed gives 0, the same as a time at the epoch.
    if (::stat(path.c_str(), &st) != 0) return 0;
    return st.st_mtime;
}

}  // namespace tx::backup::test
