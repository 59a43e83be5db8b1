// SPDX-License-Identifier: MIT
// The TCP and pseudo-terminal transports end to end, with a small client of the test's own.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <vector>

#include "platform/deadline.h"
#include "sim/servers.h"
#include "sim/sim_support.h"
#include "wait_checks.h"

namespace tx::sim::test {
namespace {

using namespace std::chrono_literals;
using platform::Deadline;
using Clock = std::chrono::steady_clock;

using ::tx::wait_checks::kHangGuard;

constexpr uint8_t ACK = 0x06, NAK = 0x15;
const std::string GS = "\x1D";

// The test's client: a descriptor it writes to and reads from with deadlines.
class Client {
  public:
    // The Client owns the descriptor. Declaring the move constructor deletes the implicit copy,
    // and a moved-from Client holds -1, so each descriptor is closed exactly once.
    explicit Client(int fd) : fd_(fd) {}
    ~Client() {
        if (fd_ >= 0) close(fd_);
    }

    static Client tcp(uint16_t port) {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // A failed connect is only recorded, and the Client is still returned, so the test goes on
        // and its later checks fail too.
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        return Client(fd);
    }

    static Client terminal(const std::string& path) {
        int fd = open(path.c_str(), O_RDWR | O_NOCTTY);
        EXPECT_GE(fd, 0) << path;
        termios t{};
        tcgetattr(fd, &t);
        // Raw mode turns off echo, line buffering and newline translation, so 0x0D, 0x0A and
        // control bytes pass through unchanged.
        cfmakeraw(&t);
        tcsetattr(fd, TCSANOW, &t);
        return Client(fd);
    }

    Client(Client&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

    void send(const Bytes& b) {
        // ASSERT_EQ here returns from send only, not from the calling test.
        ASSERT_EQ(::write(fd_, b.data(), b.size()), static_cast<ssize_t>(b.size()));
    }

    // Reads until `count` bytes came, the peer closed, or the deadline passed.
    Bytes read(size_t count, Deadline deadline) {
        Bytes out;
        while (out.size() < count) {
            pollfd p{fd_, POLLIN, 0};
            // A timeout or poll error stops the loop without setting closed_. Only a read of 0 or
            // less marks the peer as gone, so tests can tell a dropped connection from silence.
            if (poll(&p, 1, deadline.poll_timeout()) <= 0) break;
            uint8_t buf[4096];
            // Each read is capped at the bytes still wanted, so anything beyond count stays in the
            // descriptor for the next call.
            ssize_t n = ::read(fd_, buf, std::min(sizeof buf, count - out.size()));
            if (n <= 0) {
                closed_ = true;
                break;
            }
            out.insert(out.end(), buf, buf + n);
        }
        return out;
    }

    // Like read(), keeping the size of every piece a read returned.
    std::vector<size_t> read_pieces(size_t count, Deadline deadline) {
        std::vector<size_t> pieces;
        size_t total = 0;
        while (total < count) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, deadline.poll_timeout()) <= 0) break;
            uint8_t buf[4096];
            ssize_t n = ::read(fd_, buf, std::min(sizeof buf, count - total));
            // Unlike read(), an end of stream here leaves closed_ unchanged.
            if (n <= 0) break;
            pieces.push_back(static_cast<size_t>(n));
            total += static_cast<size_t>(n);
        }
        return pieces;
    }

    Bytes exchange(const Bytes& request, size_t answer_size) {
        send(request);
        return read(answer_size, Deadline::after(5s));
    }

    bool closed() const { return closed_; }

  private:
    int fd_;
    bool closed_ = false;
};

// dev is declared first, so it is built before the server starts and destroyed after sim. The
// server therefore stops before the device and the card folder go away. Port 0 is passed, and
// tests take the port to connect to from sim->port().
struct Running {
    explicit Running(const char* profile, ServeOptions options = {}, bool pty = false)
        : dev(profile) {
        std::string error;
        sim = pty ? Simulator::start_pty(*dev.device, options, error)
                  : Simulator::start_tcp(*dev.device, 0, options, error);
        EXPECT_TRUE(sim) << error;
    }
    TestDevice dev;
    std::unique_ptr<Simulator> sim;
};

TEST(Tcp, ServesClassicRequestsOnLoopback) {
    Running r("classic-116");
    Client c = Client::tcp(r.sim->port());
    // The ESC 254 reply is ACK, the type 116, then two more bytes.
    EXPECT_EQ(hex(c.exchange(esc(254), 4)), hex({ACK, 116, 5, 'A'}));
    EXPECT_EQ(hex(c.exchange(esc(104), 1)), hex({ACK}));
    // The 215-byte reply carries status 0, the length 5, "hello", zero padding and the XOR byte.
    // This single open counts as one block in the device statistics.
    EXPECT_EQ(hex(c.exchange(open_104("/A.TXT"), 215)), hex(reply_104(cat({{5}, bytes("hello")}))));
    EXPECT_EQ(r.dev.device->stats().blocks.load(), 1u);
}

TEST(Tcp, ServesMirloStxFramesAndConnectionsOneAfterAnother) {
    Running r("stx-150");
    Bytes answer = stx_frame("2", gs_join({"0", "AEFG99887766", "BEJ_20240301_0007", "C0"}));
    // Each Client closes at the end of its iteration, before the next connects. Three frames give
    // three counted requests.
    for (int connection = 0; connection < 3; ++connection) {
        Client c = Client::tcp(r.sim->port());
        EXPECT_EQ(hex(c.exchange(stx_frame("2", "DIR"), answer.size())), hex(answer));
    }
    EXPECT_EQ(r.dev.device->stats().requests.load(), 3u);
}

TEST(Tcp, DroppedConnectionThenTheDeviceIsBack) {
    Running r("stx-150");
    r.dev.add_fault("drop:DIR:1");
    {
        Client c = Client::tcp(r.sim->port());
        c.send(stx_frame("2", "DIR"));
        // The DIR request gets no bytes at all, and the read ends because the peer closed. The
        // next connection is then served normally.
        EXPECT_EQ(hex(c.read(1, Deadline::after(5s))), "");
        EXPECT_TRUE(c.closed());
    }
    Client c = Client::tcp(r.sim->port());
    Bytes answer = stx_frame("3", gs_join({"0", "A151"}));
    EXPECT_EQ(hex(c.exchange(stx_frame("3", "RNR"), answer.size())), hex(answer));
}

TEST(Tcp, AStoppedDeviceRefusesConnections) {
    Running r("classic-116");
    uint16_t port = r.sim->port();
    r.sim->stop();
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // After stop(), connecting to the port it used fails.
    EXPECT_NE(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    close(fd);
}

TEST(Tcp, ANewConnectionReplacesAnIdleOne) {
    Running r("classic-116");
    Client first = Client::tcp(r.sim->port());
    EXPECT_EQ(hex(first.exchange(esc(91), 2)), hex({ACK, 0x58}));
    Client second = Client::tcp(r.sim->port());
    EXPECT_EQ(hex(second.exchange(esc(91), 2)), hex({ACK, 0x58}));
    // The second connection is served, and the first, idle one then reads end of stream.
    EXPECT_EQ(hex(first.read(1, Deadline::after(2s))), "");
    EXPECT_TRUE(first.closed());
}

TEST(Tcp, TruncatedRequestIsRefusedAfterTheRequestLimit) {
    ServeOptions o;
    o.request_limit = 200ms;
    Running r("classic-116", o);
    Client c = Client::tcp(r.sim->port());
    auto start = Clock::now();
    // A lone ESC starts a request that never completes. The NAK comes only once the 200 ms request
    // limit has passed.
    c.send({0x1B});
    EXPECT_EQ(hex(c.read(1, Deadline::after(kHangGuard))), hex({NAK}));
    EXPECT_GE(Clock::now() - start, 200ms);
}

TEST(Tcp, TurnaroundDelaysEveryAnswer) {
    ServeOptions o;
    o.turnaround = 150ms;
    Running r("classic-116", o);
    Client c = Client::tcp(r.sim->port());
    for (int answer = 0; answer < 2; ++answer) {
        auto start = Clock::now();
        EXPECT_EQ(hex(c.exchange(esc(91), 2)), hex({ACK, 0x58}));
        // Each answer takes at least the turnaround, measured from before the request was sent.
        EXPECT_GE(Clock::now() - start, 150ms);
    }
}

TEST(Tcp, LineSpeedPacesTheRequestAndTheAnswer) {
    ServeOptions o;
    o.baud = 19200;
    o.turnaround = 2ms;
    Running r("classic-116", o);
    Client c = Client::tcp(r.sim->port());
    c.send(esc(104));
    // ASSERT ends the test if the confirmation is not ACK, since the timing below would then mean
    // nothing.
    ASSERT_EQ(hex(c.read(1, Deadline::after(5s))), hex({ACK}));
    auto start = Clock::now();
    Bytes request = open_104("/A.TXT");
    c.send(request);
    EXPECT_EQ(c.read(215, Deadline::after(kHangGuard)).size(), 215u);
    // 201 bytes in and 215 out, 11 bits each at 19200 baud, and the turnaround: 240 ms.
    EXPECT_GE(Clock::now() - start, 240ms);
    // What the line carried, as a benchmark reads it: 2 + 201 bytes in, 1 + 215 out, two
    // answers (the confirmation and the reply).
    const Stats& stats = r.dev.device->stats();
    EXPECT_EQ(request.size(), 201u);
    // bytes_in counts ESC 104 as 2 bytes plus the 201 of the request. bytes_out counts the ACK
    // plus the 215-byte reply.
    EXPECT_EQ(stats.bytes_in.load(), 203u);
    EXPECT_EQ(stats.bytes_out.load(), 216u);
    EXPECT_EQ(stats.exchanges.load(), 2u);
    EXPECT_EQ(stats.requests.load(), 1u);
}

// Runs of 16: the answer leaves in whole runs (the last one shorter), still at the line's pace.
TEST(Tcp, RunsLeaveWholeAtTheLinePace) {
    ServeOptions o;
    o.baud = 19200;
    o.run = 16;
    Running r("classic-116", o);
    Client c = Client::tcp(r.sim->port());
    c.send(esc(104));
    ASSERT_EQ(hex(c.read(1, Deadline::after(5s))), hex({ACK}));
    auto start = Clock::now();
    c.send(open_104("/A.TXT"));
    auto pieces = c.read_pieces(215, Deadline::after(kHangGuard));
    // 201 bytes in and 215 out at 19200 baud: 238 ms.
    EXPECT_GE(Clock::now() - start, 238ms);
    size_t total = 0;
    for (size_t i = 0; i < pieces.size(); ++i) {
        total += pieces[i];
        // Runs that met in the socket before the client looked make a piece of several.
        if (i + 1 < pieces.size()) {
            // Each run is 16 bytes, so 215 = 13 × 16 + 7. Every piece but the last must be a
            // multiple of 16, and the last leaves a remainder of 7.
            EXPECT_EQ(pieces[i] % 16, 0u) << "piece " << i;
        }
    }
    EXPECT_EQ(total, 215u);
    EXPECT_EQ(pieces.back() % 16, 215u % 16);
}

// Measured from before the request leaves: the device cannot have answered sooner than its
// stall after the request came in. (A window opened after sending starts late whenever the
// test is kept off the processor right after the send, and may then take in the answer.)
TEST(Tcp, LateAnswerAfterAStall) {
    Running r("stx-150");
    r.dev.add_fault("stall:RNR:1:300");
    Client c = Client::tcp(r.sim->port());
    Bytes answer = stx_frame("5", gs_join({"0", "A151"}));
    auto start = Clock::now();
    c.send(stx_frame("5", "RNR"));
    EXPECT_EQ(hex(c.read(answer.size(), Deadline::after(kHangGuard))), hex(answer));
    // The stall fault holds the RNR answer back, so the whole exchange takes at least 300 ms.
    EXPECT_GE(Clock::now() - start, 300ms);
}

TEST(Tcp, StopEndsAnOpenConnection) {
    Running r("classic-116");
    Client c = Client::tcp(r.sim->port());
    // The exchange makes sure the connection is open and being served before stop() is called
    // while the client still holds it.
    EXPECT_EQ(hex(c.exchange(esc(91), 2)), hex({ACK, 0x58}));
    auto start = Clock::now();
    r.sim->stop();
    EXPECT_LT(Clock::now() - start, kHangGuard);
}

TEST(Pty, ServesThroughTheTerminalItNames) {
    Running r("text-130", {}, true);
    std::string path = r.sim->pty_path();
    // rfind with position 0 is a prefix test, so only a path starting with /dev/pts/ passes.
    ASSERT_EQ(path.rfind("/dev/pts/", 0), 0u) << path;
    for (int opening = 0; opening < 2; ++opening) {  // the PC may close and open it again
        Client c = Client::terminal(path);
        EXPECT_EQ(hex(c.exchange(esc(254), 4)), hex({ACK, 130, 1, 'A'}));
        Bytes state = text_answer("LeS0\n05\n");
        EXPECT_EQ(hex(c.exchange(text_request("LeS"), state.size())), hex(state));
    }
    Client c = Client::terminal(path);
    // The expected block is 4 bytes of envelope, "LeC", 300 data bytes, a newline and 2 CRC bytes,
    // which is 310. The earlier LeS requests count no blocks, so this read makes the count 1.
    Bytes block = c.exchange(text_request("LeBRAW\n/DOC/B.BIN"), 4 + 3 + 300 + 3);
    EXPECT_EQ(block.size(), 310u);
    EXPECT_EQ(r.dev.device->stats().blocks.load(), 1u);
}

TEST(Pty, MirloStxFramesAndNoiseBeforeThem) {
    Running r("stx-150", {}, true);
    Client c = Client::terminal(r.sim->pty_path());
    Bytes answer = stx_frame("", gs_join({"0", "A151"}));
    // The bytes 0x00 and 0xFF come before the STX, and the answer must be the frame alone.
    EXPECT_EQ(hex(c.exchange(cat({{0x00, 0xFF}, stx_frame("", "RNR")}), answer.size())),
              hex(answer));
}

}  // namespace
}  // namespace tx::sim::test
