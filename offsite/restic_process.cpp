// SPDX-License-Identifier: MIT
#include "offsite/restic_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

// The caller's environment, read to build the child's.
extern char** environ;

namespace tx::offsite {

namespace {

// Only the last 64 KiB of restic's standard error are kept in ResticExit::errors.
constexpr std::size_t kErrorTail = 64 * 1024;
// After SIGINT at the deadline restic gets this long to stop before SIGKILL.
constexpr auto kGrace = std::chrono::seconds(10);

// Owns both ends of one pipe and closes whichever are still open when destroyed; O_CLOEXEC keeps
// them out of the child except through the dup2 actions.
struct Pipe {
    int read = -1;
    int write = -1;
    bool open() {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return false;
        read = fds[0];
        write = fds[1];
        return true;
    }
    void close_read() {
        if (read >= 0) ::close(read);
        read = -1;
    }
    void close_write() {
        if (write >= 0) ::close(write);
        write = -1;
    }
    ~Pipe() {
        close_read();
        close_write();
    }
};

// The caller's environment without any RESTIC_ setting (a RESTIC_PASSWORD_COMMAND of the shop's
// own would win over our password file), then ours.
std::vector<std::string> child_environment(const ResticCall& call) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        if (std::strncmp(*e, "RESTIC_", 7) != 0) env.emplace_back(*e);
    }
    env.push_back("RESTIC_REPOSITORY=" + call.repository);
    env.push_back("RESTIC_PASSWORD_FILE=" + call.password_file);
    return env;
}

// The pointers point into `strings`, which must outlive them and stay unchanged; the trailing null
// ends argv or envp.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (std::string& s : strings)
        out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// Adds 1 ms so poll does not wake just before the deadline and spin, caps at 60 s so the value
// fits an int, and gives 0 once the deadline has passed.
int milliseconds_until(Clock::time_point deadline) {
    const auto now = Clock::now();
    if (deadline <= now) return 0;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
    return static_cast<int>(std::min<long long>(left + 1, 60'000));
}

// Splits standard output into lines for call.on_line and collects standard error into the exit's
// error tail.
class Reader {
  public:
    Reader(const ResticCall& call, ResticExit& exit) : call_(call), exit_(exit) {}

    // Reads both pipes until both are closed, or until `deadline`; false at the deadline.
    bool drain(int out, int err, Clock::time_point deadline) {
        // poll ignores negative descriptors, so setting a stream's fd to -1 drops it from the
        // wait.
        std::array<pollfd, 2> fds{{{out, POLLIN, 0}, {err, POLLIN, 0}}};
        while (fds[0].fd >= 0 || fds[1].fd >= 0) {
            const int wait =
                deadline == Clock::time_point::max() ? -1 : milliseconds_until(deadline);
            if (wait == 0) return false;
            const int n = poll(fds.data(), fds.size(), wait);
            if (n < 0 && errno == EINTR) continue;
            // Any poll error other than EINTR ends reading as though both streams had closed.
            if (n < 0) return true;
            for (std::size_t i = 0; i < fds.size(); ++i) {
                if (fds[i].fd < 0 || fds[i].revents == 0) continue;
                if (!take(fds[i].fd, i == 0)) fds[i].fd = -1;
            }
        }
        // Passes on a last line without a line feed; when the deadline passes, line_ is kept, so
        // the grace drain can still deliver it.
        if (!line_.empty() && call_.on_line) call_.on_line(line_);
        line_.clear();
        return true;
    }

  private:
    // False at end of file or on a read error, which stops polling that stream.
    bool take(int fd, bool output) {
        char buffer[16384];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) return true;
        if (got <= 0) return false;
        if (output) {
            lines(std::string_view(buffer, static_cast<std::size_t>(got)));
        } else {
            exit_.errors.append(buffer, static_cast<std::size_t>(got));
            if (exit_.errors.size() > kErrorTail)
                exit_.errors.erase(0, exit_.errors.size() - kErrorTail);
        }
        return true;
    }

    // A carriage return stays part of the line; only '\n' ends one.
    void lines(std::string_view chunk) {
        for (char c : chunk) {
            if (c != '\n') {
                line_ += c;
                continue;
            }
            if (call_.on_line) call_.on_line(line_);
            line_.clear();
        }
    }

    const ResticCall& call_;
    ResticExit& exit_;
    std::string line_;
};

// Gives -1 when restic was ended by a signal, for example after SIGKILL, or when waitpid fails.
int wait_child(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

ResticExit run_restic(const ResticCall& call) {
    ResticExit exit;
    Pipe out;
    Pipe err;
    if (!out.open() || !err.open()) {
        exit.spawn_error = errno;
        return exit;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input is /dev/null, so restic cannot sit waiting for a typed answer.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out.write, 1);
    posix_spawn_file_actions_adddup2(&actions, err.write, 2);
    std::vector<std::string> arguments{"restic"};
    arguments.insert(arguments.end(), call.arguments.begin(), call.arguments.end());
    std::vector<std::string> environment = child_environment(call);
    std::vector<char*> argv = pointers(arguments);
    std::vector<char*> envp = pointers(environment);
    pid_t pid = -1;
    // posix_spawnp searches PATH and returns its error number, for example ENOENT when restic is
    // not installed.
    const int spawned = posix_spawnp(&pid, "restic", &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        exit.spawn_error = spawned;
        return exit;
    }
    // The parent's write ends must be closed, or the pipes would never report end of file and
    // drain would run until the deadline.
    out.close_write();
    err.close_write();
    Reader reader(call, exit);
    if (!reader.drain(out.read, err.read, call.deadline)) {
        exit.timed_out = true;
        kill(pid, SIGINT);
        if (!reader.drain(out.read, err.read, Clock::now() + kGrace)) kill(pid, SIGKILL);
    }
    // The child is always waited for, even after a kill, so no zombie is left behind.
    exit.status = wait_child(pid);
    return exit;
}

}  // namespace tx::offsite
