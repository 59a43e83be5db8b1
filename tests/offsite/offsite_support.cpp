// SPDX-License-Identifier: MIT
#include "offsite/offsite_support.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <regex>
#include <stdexcept>

// Handed to posix_spawnp so rclone gets this process's environment.
extern char** environ;

namespace tx::offsite::test {

namespace {

// Gives the owner full rights on each directory, visited before its contents, so the removal pass
// can delete entries even in folders a test made read-only.
int make_writable(const char* path, const struct stat* st, int type, FTW*) {
    if (type == FTW_D) ::chmod(path, (st->st_mode & 07777) | S_IRWXU);
    return 0;
}
// Runs depth-first, so files go before their folder; errors are ignored, and returning 0 keeps the
// walk going.
int remove_entry(const char* path, const struct stat*, int, FTW*) {
    ::remove(path);
    return 0;
}

// The same seed always gives the same bytes; each generator output is cut to its low byte.
std::string random_bytes(std::size_t size, uint32_t seed) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(generator() & 0xFF);
    return bytes;
}

// Port 0 from the zeroed address lets the kernel choose a free loopback port, which getsockname
// reads back into port. Any failure throws.
int loopback_listener(int& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 64) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("no loopback listener");
    port = ntohs(address.sin_port);
    return fd;
}

int connect_loopback(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    // A failed connect returns -1 with the socket already closed.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

ScratchFolder::ScratchFolder() {
    std::string pattern = "/tmp/tx-offsite.XXXXXX";
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
    path_ = pattern;
}

// Two passes: make folders writable, then delete. FTW_PHYS keeps both from following symbolic
// links.
ScratchFolder::~ScratchFolder() {
    ::nftw(path_.c_str(), make_writable, 16, FTW_PHYS);
    ::nftw(path_.c_str(), remove_entry, 16, FTW_PHYS | FTW_DEPTH);
}

void write_text(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Builds data/unique/backup with count files of size random bytes each. It then writes
// unique/backup.sha256 with one checksum line per file, using paths relative to the device folder.
// Existing folders are reused, since mkdir errors are ignored.
void make_backup(const std::string& data, const std::string& unique, const std::string& backup,
                 int count, std::size_t size, uint32_t seed) {
    const std::string device = data + "/" + unique;
    const std::string folder = device + "/" + backup;
    ::mkdir(data.c_str(), 0755);
    ::mkdir(device.c_str(), 0755);
    ::mkdir(folder.c_str(), 0755);
    for (int i = 0; i < count; ++i) {
        char name[32];
        // e.g. i = 7 gives "/E00007.TXT"; seed * 7919 + i gives each file its own content.
        std::snprintf(name, sizeof name, "/E%05d.TXT", i);
        write_text(folder + name, random_bytes(size, seed * 7919 + static_cast<uint32_t>(i)));
    }
    // NUL-separated names with byte-order sorting give a stable list even for names with spaces;
    // xargs -r runs nothing when there are no files.
    const std::string command =
        "cd '" + device + "' && find '" + backup +
        "' -type f -print0 | LC_ALL=C sort -z | xargs -0 -r sha256sum -- > '" + backup + ".sha256'";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("sha256sum failed");
}

// Replaces the content but keeps the size; the chmod first lets a read-only file be rewritten.
void rewrite_file(const std::string& path, uint32_t seed) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) throw std::runtime_error("no file " + path);
    ::chmod(path.c_str(), 0644);
    write_text(path, random_bytes(static_cast<std::size_t>(st.st_size), seed));
}

// Lists only names that stat finds to be regular files, sorted; "." and ".." are folders and drop
// out. A folder that cannot be opened gives an empty list.
std::vector<std::string> files_in(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return names;
    while (const dirent* e = ::readdir(dir)) {
        struct stat st;
        if (::stat((folder + "/" + e->d_name).c_str(), &st) == 0 && S_ISREG(st.st_mode))
            names.emplace_back(e->d_name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// Starts "rclone serve restic" on loopback over root, with stdin and stdout on /dev/null and
// stderr in a pipe. It returns only once stderr shows the serving address.
RestServer::RestServer(std::string root, int port) : root_(std::move(root)) {
    int err[2];
    if (::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    const std::string address = "127.0.0.1:" + std::to_string(port);
    std::vector<std::string> args{"rclone", "serve", "restic", "--addr", address, root_};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const int spawned = posix_spawnp(&pid_, "rclone", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(err[1]);
    if (spawned != 0) {
        ::close(err[0]);
        throw std::runtime_error("rclone did not start");
    }
    // The server names its address once it listens; a hang guard of seconds only.
    const std::regex serving(R"(Serving restic REST API on http://127\.0\.0\.1:(\d+)/)");
    std::string text;
    // One 60-second limit for the whole wait; each poll waits only for the time left.
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::smatch match;
    while (!std::regex_search(text, match, serving)) {
        pollfd p{err[0], POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            guard - std::chrono::steady_clock::now());
        char buffer[4096];
        ssize_t got = 0;
        // A timeout, a poll error, end of file or a read error kills the child and throws with the
        // text seen so far.
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0 ||
            (got = ::read(err[0], buffer, sizeof buffer)) <= 0) {
            ::close(err[0]);
            kill();
            throw std::runtime_error("rclone did not start serving: " + text);
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
    // port_ comes from the address rclone printed, not from the argument.
    port_ = std::stoi(match[1]);
    // Its later notes go nowhere: nobody reads the pipe again.
    ::close(err[0]);
}

RestServer::~RestServer() {
    kill();
}

// SIGKILL, then waitpid reaps the child; pid_ set to -1 makes any later call do nothing.
void RestServer::kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
}

// Forwards each loopback connection to port target. Once the clients' bytes, counted over all
// connections, reach cut_after, it drops that connection, calls on_cut once and refuses later
// clients.
CutProxy::CutProxy(int target, uint64_t cut_after, std::function<void()> on_cut)
    : target_(target), cut_after_(cut_after), on_cut_(std::move(on_cut)) {
    listener_ = loopback_listener(port_);
    if (::pipe2(wake_, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    acceptor_ = std::thread([this] { accept_loop(); });
}

CutProxy::~CutProxy() {
    // The wake byte is never read, so the pipe stays readable and wakes the acceptor and every
    // pump. The acceptor is joined first so threads_ no longer grows while it is joined.
    stopping_ = true;
    (void)!::write(wake_[1], "x", 1);
    acceptor_.join();
    for (auto& t : threads_)
        t.join();
    ::close(listener_);
    ::close(wake_[0]);
    ::close(wake_[1]);
}

// Clears the cut and lifts the limit, so later connections pass through to the new target.
void CutProxy::forward_to(int target) {
    target_ = target;
    cut_ = false;
    upstream_ = 0;
    cut_after_ = UINT64_MAX;
}

void CutProxy::accept_loop() {
    for (;;) {
        pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) continue;
        if (stopping_) return;
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        // After a cut, new clients are closed at once.
        if (cut_) {
            ::close(client);
            continue;
        }
        std::lock_guard lock(mutex_);
        threads_.emplace_back([this, client] { pump(client); });
    }
}

// One connection to the target per client, with data copied both ways; fds[2] is the wake pipe
// from the destructor.
void CutProxy::pump(int client) {
    const int server = connect_loopback(target_);
    if (server < 0) {
        ::close(client);
        return;
    }
    pollfd fds[3] = {{client, POLLIN, 0}, {server, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    char buffer[65536];
    while (!stopping_ && !cut_) {
        if (::poll(fds, 3, -1) < 0) continue;
        if (fds[2].revents) break;
        bool closed = false;
        for (int i = 0; i < 2 && !closed; ++i) {
            if (!fds[i].revents) continue;
            const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            if (got <= 0) {
                closed = true;
                break;
            }
            // e.g. cut_after 1000 with reads of 600 and 600: the second read makes 1200, and those
            // 600 bytes are not forwarded. exchange lets only the first pump to cross the limit
            // call on_cut_. Other pumps stop once their poll returns.
            if (i == 0 && (upstream_ += static_cast<uint64_t>(got)) >= cut_after_ &&
                !cut_.exchange(true)) {
                on_cut_();
                closed = true;
                break;
            }
            // A short write is treated like a closed connection.
            if (::write(fds[1 - i].fd, buffer, static_cast<std::size_t>(got)) != got) closed = true;
        }
        if (closed) break;
    }
    ::close(client);
    ::close(server);
}

// Listens on loopback but never accepts: connects finish through the backlog, and nothing ever
// answers.
SilentPort::SilentPort() {
    fd_ = loopback_listener(port_);
}
SilentPort::~SilentPort() {
    ::close(fd_);
}

}  // namespace tx::offsite::test
