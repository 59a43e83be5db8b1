// SPDX-License-Identifier: MIT
// Opening a serial port held by someone else, and the reason a failed open leaves for the
// message of error 62: the device path and the system's words, with the holder when known.

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "driver/driver.h"
#include "link/serial_port.h"
#include "link/termios_backend.h"

namespace tx::link::test {
namespace {

namespace fs = std::filesystem;

class TempFolder {
  public:
    TempFolder() {
        char name[] = "/tmp/tx-port-XXXXXX";
        path_ = mkdtemp(name);
    }
    ~TempFolder() { fs::remove_all(path_); }
    std::string at(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// A process that waits until the test lets it go; `hold` runs in it first (taking a lock).
class Child {
  public:
    template <typename Hold>
    explicit Child(Hold hold) {
        int ready[2], release[2];
        if (pipe(ready) != 0 || pipe(release) != 0) std::abort();
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            close(release[1]);
            hold();
            char c = 1;
            if (write(ready[1], &c, 1) != 1) _exit(1);
            (void)!read(release[0], &c, 1);  // until the test closes its end
            _exit(0);
        }
        close(ready[1]);
        close(release[0]);
        release_ = release[1];
        char c = 0;
        if (read(ready[0], &c, 1) != 1) std::abort();
        close(ready[0]);
    }
    ~Child() { stop(); }
    void stop() {
        if (pid_ <= 0) return;
        close(release_);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    pid_t pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
    int release_ = -1;
};

// A process id that no process has any more.
pid_t dead_pid() {
    const pid_t pid = fork();
    if (pid == 0) _exit(0);
    waitpid(pid, nullptr, 0);
    return pid;
}

void write_file(const std::string& path, const void* bytes, size_t size) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, bytes, size), ssize_t(size));
    close(fd);
}

void write_hdb_lock(const std::string& path, long pid) {
    char text[16];
    std::snprintf(text, sizeof text, "%10ld\n", pid);
    write_file(path, text, std::strlen(text));
}

class PortOpen : public ::testing::Test {
  protected:
    void SetUp() override {
        char name[128] = {};
        ASSERT_EQ(openpty(&master_, &slave_, name, nullptr, nullptr), 0);
        pty_ = name;
        // The device as a user names it: a node of its own name.
        link_ = folder_.at("ttyUSB9");
        fs::create_symlink(pty_, link_);
        fs::create_directory(folder_.at("lock"));
        setenv("TAVRINEX_LOCK_DIR", folder_.at("lock").c_str(), 1);
        port::set_delay(d_, 0);
    }
    void TearDown() override {
        port::uninitialize(d_);
        unsetenv("TAVRINEX_LOCK_DIR");
        unsetenv("TAVRINEX_COM5");
        close(slave_);
        close(master_);
    }

    int open_port(const std::string& path) {
        return port::initialize_any(d_, path, 5, 0, 9600, 2, 0, 8, 1, 1);
    }

    Driver d_;
    TempFolder folder_;
    int master_ = -1, slave_ = -1;
    std::string pty_, link_;
};

TEST_F(PortOpen, AMissingDeviceIsNamedWithTheReason) {
    EXPECT_EQ(open_port("/dev/ttyUSB97"), 1);
    EXPECT_EQ(d_.error.detail, "/dev/ttyUSB97: No such file or directory");
}

TEST_F(PortOpen, ASymlinkLoopIsNamedWithTheReason) {
    fs::create_symlink(folder_.at("loop"), folder_.at("loop"));
    EXPECT_EQ(open_port(folder_.at("loop")), 1);
    EXPECT_EQ(d_.error.detail, folder_.at("loop") + ": Too many levels of symbolic links");
}

// A file is no serial port: it opens, and its set-up fails.
TEST_F(PortOpen, AFileThatIsNoTerminalIsNamed) {
    const std::string file = folder_.at("port kasy");
    write_file(file, "x", 1);
    setenv("TAVRINEX_COM5", file.c_str(), 1);
    EXPECT_EQ(port::initialize(d_, 5, 9600, 1, 1, 2), ENOTTY);
    EXPECT_EQ(d_.error.detail, file + ": Not a serial device");
}

// An error already recorded keeps its own detail.
TEST_F(PortOpen, AnEarlierErrorKeepsItsDetail) {
    d_.error.number = 14;
    d_.error.detail = "earlier";
    EXPECT_EQ(open_port("/dev/ttyUSB97"), 1);
    EXPECT_EQ(d_.error.detail, "earlier");
}

// While the port is open it is held with an exclusive flock; closing lets it go.
TEST_F(PortOpen, AnOpenPortIsHeldUntilClosed) {
    ASSERT_EQ(open_port(link_), 0);
    const int other = open(pty_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(port::uninitialize(d_), 0);
    EXPECT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    close(other);
}

TEST_F(PortOpen, APortAnotherProcessHoldsIsRefusedNamingIt) {
    Child holder([this] {
        const int fd = open(pty_.c_str(), O_RDWR | O_NOCTTY);
        if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0) _exit(1);
    });
    EXPECT_EQ(open_port(link_), 1);
    EXPECT_EQ(d_.error.detail, link_ + ": Device or resource busy (held by process " +
                                   std::to_string(holder.pid()) + ")");
    holder.stop();
    EXPECT_EQ(open_port(link_), 0);
}

// A UUCP lock file (as minicom writes it) of a live process refuses the port, whether it is
// named after the path used or after the node it points to, in either format; one of a process
// that has died, or of this process, does not.
TEST_F(PortOpen, UucpLockFiles) {
    Child owner([] {});
    const std::string node_name = fs::path(pty_).filename().string();
    struct Row {
        const char* what;
        std::string name;
        bool binary;
        pid_t pid;
        bool refused;
    };
    const Row rows[] = {
        {"the path's name, HDB", "ttyUSB9", false, owner.pid(), true},
        {"the node's name, HDB", node_name, false, owner.pid(), true},
        {"binary", "ttyUSB9", true, owner.pid(), true},
        {"a dead process", "ttyUSB9", false, dead_pid(), false},
        {"this process", "ttyUSB9", false, getpid(), false},
        {"another device", "ttyUSB8", false, owner.pid(), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string file = folder_.at("lock/LCK.." + row.name);
        if (row.binary) {
            const int32_t pid = row.pid;
            write_file(file, &pid, sizeof pid);
        } else {
            write_hdb_lock(file, row.pid);
        }
        EXPECT_EQ(open_port(link_), row.refused ? 1 : 0);
        if (row.refused) {
            EXPECT_EQ(d_.error.detail, link_ + ": Device or resource busy (locked by process " +
                                           std::to_string(row.pid) + " in " + file + ")");
        }
        d_.error.detail.clear();
        port::uninitialize(d_);
        fs::remove(file);
    }
}

// A UUCP lock file that cannot be read may be a live program's: the port is refused, naming it
// and the reason. Another user's file (read here by a child that has become nobody when run as
// root) and a link in the lock's place.
TEST_F(PortOpen, AnUnreadableUucpLockCountsAsHeld) {
    const std::string file = folder_.at("lock/LCK..ttyUSB9");
    struct Row {
        const char* what;
        bool link;
        std::string reason;
    };
    const Row rows[] = {
        {"another user's", false, "Permission denied"},
        {"a link", true, "Too many levels of symbolic links"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.link) {
            write_hdb_lock(folder_.at("elsewhere"), getpid());
            fs::create_symlink(folder_.at("elsewhere"), file);
        } else {
            write_hdb_lock(file, getpid());
            ASSERT_EQ(chmod(file.c_str(), 0), 0);
            ASSERT_EQ(chmod(folder_.path().c_str(), 0755), 0);
            ASSERT_EQ(chmod(folder_.at("lock").c_str(), 0755), 0);
        }
        int result[2];
        ASSERT_EQ(pipe(result), 0);
        const pid_t child = fork();
        if (child == 0) {
            if (!row.link && geteuid() == 0 &&
                (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
                _exit(1);
            Driver d;
            port::set_delay(d, 0);
            const int status = port::initialize_any(d, link_, 5, 0, 9600, 2, 0, 8, 1, 1);
            const std::string text = std::to_string(status) + " " + d.error.detail;
            (void)!write(result[1], text.data(), text.size());
            _exit(0);
        }
        close(result[1]);
        char text[1024] = {};
        const ssize_t n = read(result[0], text, sizeof text - 1);
        close(result[0]);
        waitpid(child, nullptr, 0);
        ASSERT_GT(n, 0);
        EXPECT_EQ(std::string(text, size_t(n)), "1 " + link_ +
                                                    ": Device or resource busy (lock file " + file +
                                                    " cannot be read: " + row.reason + ")");
        fs::remove(file);
    }
}

// Permission denied: as root, in a child that has become nobody (the pty belongs to root and
// the tty group); otherwise on a node whose owner may not open it.
TEST_F(PortOpen, PermissionDeniedIsNamed) {
    if (geteuid() != 0) {
        ASSERT_EQ(chmod(pty_.c_str(), 0), 0);
    }
    int result[2];
    ASSERT_EQ(pipe(result), 0);
    const pid_t child = fork();
    if (child == 0) {
        if (geteuid() == 0 &&
            (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
            _exit(1);
        Driver d;
        port::set_delay(d, 0);
        port::initialize_any(d, link_, 5, 0, 9600, 2, 0, 8, 1, 1);
        (void)!write(result[1], d.error.detail.data(), d.error.detail.size());
        _exit(0);
    }
    close(result[1]);
    char text[512] = {};
    const ssize_t n = read(result[0], text, sizeof text - 1);
    close(result[0]);
    waitpid(child, nullptr, 0);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(text, size_t(n)), link_ + ": Permission denied");
}

}  // namespace
}  // namespace tx::link::test
