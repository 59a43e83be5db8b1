// SPDX-License-Identifier: MIT
#pragma once
// Fixtures of the off-site copy's tests: scratch folders, device folders with their checksum
// manifests, a real REST server (rclone serve restic) on 127.0.0.1, and a forwarding proxy that
// cuts the server off once an upload is under way.

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tx::offsite::test {

class ScratchFolder {
  public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// Writes `count` files of `size` random bytes (from `seed`) into
// data/UNIQUE/BACKUP/ and BACKUP.sha256 beside the backup folder, as a backup leaves them.
void make_backup(const std::string& data, const std::string& unique, const std::string& backup,
                 int count, std::size_t size, uint32_t seed);

// Overwrites one file of a backup with new random bytes of the same size (read-only or not).
void rewrite_file(const std::string& path, uint32_t seed);

void write_text(const std::string& path, const std::string& text);

// The files of `folder` (not below), by name.
std::vector<std::string> files_in(const std::string& folder);

// `rclone serve restic` over `root`, on a free loopback port that it reports itself.
class RestServer {
  public:
    explicit RestServer(std::string root, int port = 0);
    ~RestServer();
    void kill();
    int port() const { return port_; }

  private:
    std::string root_;
    pid_t pid_ = -1;
    int port_ = 0;
};

// Forwards loopback connections to a target port; once `cut_after` bytes went upstream in all,
// it calls `on_cut` (which kills the server) and closes every connection, and refuses new ones
// until `forward_to` names a target again.
class CutProxy {
  public:
    CutProxy(int target, uint64_t cut_after, std::function<void()> on_cut);
    ~CutProxy();
    int port() const { return port_; }
    bool cut() const { return cut_; }
    void forward_to(int target);

  private:
    void accept_loop();
    void pump(int client);

    int listener_ = -1;
    int port_ = 0;
    std::atomic<int> target_;
    std::atomic<uint64_t> upstream_{0};
    uint64_t cut_after_;
    std::function<void()> on_cut_;
    std::atomic<bool> cut_{false};
    std::atomic<bool> stopping_{false};
    int wake_[2] = {-1, -1};
    std::mutex mutex_;
    std::vector<std::thread> threads_;
    std::thread acceptor_;
};

// A loopback port that takes connections into its backlog and never answers.
class SilentPort {
  public:
    SilentPort();
    ~SilentPort();
    int port() const { return port_; }

  private:
    int fd_ = -1;
    int port_ = 0;
};

}  // namespace tx::offsite::test
