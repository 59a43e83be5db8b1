// SPDX-License-Identifier: MIT
// The tavrinex-sim program: its command line, the port line it prints, its request log and
// its block count.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "platform/deadline.h"
#include "sim/sim_support.h"

// Runs the simulator program as a child process through posix_spawn, with its standard output on a
// pipe. The tests check its exit codes for help and bad arguments, the tcp and pty lines it prints
// first, and the request log it writes. Program owns the child and the pipe's read end. wait or
// stop_and_wait reap the child; if neither was called, the destructor kills it.
extern char** environ;

namespace tx::sim::test {
namespace {

using namespace std::chrono_literals;
using platform::Deadline;

// The program with its standard output on a pipe.
class Program {
  public:
    // args is taken by value and outlives posix_spawn, since argv points into its strings; the
    // program path is inserted as argv[0].
    explicit Program(std::vector<std::string> args) {
        args.insert(args.begin(), TX_SIM_PROGRAM);
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        int out[2];
        EXPECT_EQ(pipe(out), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // In the child the pipe's write end becomes standard output and the read end is closed.
        // The parent closes its write end too, so line sees end of file once the program exits.
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        EXPECT_EQ(posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        out_ = out[0];
    }

    ~Program() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(out_);
    }

    // Standard output up to the first line end (or all of it when the program ends).
    std::string line(Deadline deadline) {
        std::string text;
        char c;
        while (text.find('\n') == std::string::npos) {
            pollfd p{out_, POLLIN, 0};
            // Reads one byte per poll, so nothing past the first line end is taken from the pipe;
            // a timeout, an error or end of file stops the loop with whatever has come.
            if (poll(&p, 1, deadline.poll_timeout()) <= 0 || ::read(out_, &c, 1) != 1) break;
            text += c;
        }
        return text;
    }

    // Returns the exit status, or -1 if the program died from a signal. pid_ is cleared so the
    // destructor does not kill it again.
    int stop_and_wait(int signal = SIGTERM) {
        kill(pid_, signal);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    int wait() {
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

  private:
    pid_t pid_ = -1;
    int out_ = -1;
};

std::string file_text(const std::string& path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

TEST(Program, HelpAndBadArguments) {
    Program help({"--help"});
    EXPECT_NE(help.line(Deadline::after(5s)).find("usage: tavrinex-sim"), std::string::npos);
    EXPECT_EQ(help.wait(), 0);
    // Exit code 2 for argument errors, and 1 for a fault spec the program refuses.
    Program bad({"--tcp", "x"});
    EXPECT_EQ(bad.wait(), 2);
    Program no_transport({"--profile", "p.ini", "--card", "/tmp"});
    EXPECT_EQ(no_transport.wait(), 2);
    Program bad_fault({"--profile", TX_SIM_PROFILES "/stx-150.ini", "--card", "/tmp", "--tcp", "0",
                       "--fault", "jam:DIR:1"});
    EXPECT_EQ(bad_fault.wait(), 1);
}

TEST(Program, MakesACardThenServesItOverTcpAndLogsEveryRequest) {
    TempDir dir;
    std::string card = dir.path() + "/card", log = dir.path() + "/sim.log";
    // Builds a card of three files from seed 4.
    Program make({"--make-card", card, "--files", "3", "--size", "600", "--seed", "4"});
    EXPECT_EQ(make.wait(), 0);

    Program sim({"--profile", TX_SIM_PROFILES "/stx-150.ini", "--card", card, "--tcp", "0", "--log",
                 log, "--fault", "nak:RNR:1"});
    std::string line = sim.line(Deadline::after(10s));
    ASSERT_EQ(line.rfind("tcp 127.0.0.1:", 0), 0u) << line;
    uint16_t port = static_cast<uint16_t>(std::stoi(line.substr(14)));

    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    const std::string GS = "\x1D";
    // The first file of the card: its path from the listing, then its one block.
    auto exchange = [&](const Bytes& request) {
        EXPECT_EQ(write(fd, request.data(), request.size()), static_cast<ssize_t>(request.size()));
        std::string answer;
        Deadline deadline = Deadline::after(5s);
        char c = 0;
        // Collects answer bytes until ETX ends a frame, a lone NAK comes, or five seconds pass.
        while (c != 0x03 && c != 0x15) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, deadline.poll_timeout()) <= 0 || read(fd, &c, 1) != 1) break;
            answer += c;
        }
        return answer;
    };
    // nak:RNR:1 makes the first RNR answer a bare NAK.
    EXPECT_EQ(exchange(stx_frame("", "RNR")), "\x15");
    std::string path;
    // Walks the listing with DPR, D1 first and then D0, for at most six entries until a .TXT path
    // shows up. Each answer ends with four check digits and ETX, the five bytes cut from the path.
    for (int i = 0; i < 6 && path.find(".TXT") == std::string::npos; ++i) {
        std::string entry = exchange(stx_frame("", "DPR" + GS + (i == 0 ? "D1" : "D0")));
        path = entry.substr(entry.find(GS + "H") + 2);
        path.resize(path.size() - 5);
    }
    ASSERT_EQ(path.find("/R0000001.TXT"), 11u) << path;  // "/YYYY/MM/DD"
    std::string block = exchange(stx_frame("", "DFR" + GS + "D1" + GS + "H" + path));
    EXPECT_EQ(block.find(std::string("0") + GS + "I50415241474F4E"), 2u);  // "PARAGON"
    close(fd);

    EXPECT_EQ(sim.stop_and_wait(), 0);
    std::string text = file_text(log);
    // The log names the fault and the block served, and the block count is written by the time the
    // program has stopped.
    EXPECT_NE(text.find("stx RNR -> NAK [fault nak]"), std::string::npos) << text;
    EXPECT_NE(text.find("stx DFR D1 H" + path + " -> 500 bytes [block 1]"), std::string::npos)
        << text;
    EXPECT_NE(text.find("1 file blocks"), std::string::npos) << text;
}

TEST(Program, PrintsItsTerminal) {
    TempDir dir;
    Program sim({"--profile", TX_SIM_PROFILES "/classic-116.ini", "--card", dir.path(), "--pty",
                 "--log", dir.path() + "/log"});
    std::string line = sim.line(Deadline::after(10s));
    EXPECT_EQ(line.rfind("pty /dev/pts/", 0), 0u) << line;
    // SIGINT also ends the program with status 0.
    EXPECT_EQ(sim.stop_and_wait(SIGINT), 0);
}

}  // namespace
}  // namespace tx::sim::test
