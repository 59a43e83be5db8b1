// SPDX-License-Identifier: MIT
// The TCP/IP channel against loopback peers.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "link/channel.h"
#include "link/classic.h"
#include "link/socket_channel.h"
#include "link_support.h"
#include "wait_checks.h"

namespace tx::link::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using ::tx::wait_checks::kHangGuard;
using ::tx::wait_checks::waited_out;

// A listening loopback socket; the device side of one connection.
class LoopbackPeer {
  public:
    // sin_port stays zero from a{}, so bind picks a free loopback port, which getsockname reads
    // back. Only a stream socket listens; a datagram peer receives and answers on listener_
    // itself.
    explicit LoopbackPeer(int type = SOCK_STREAM) : type_(type) {
        listener_ = socket(AF_INET, type, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t length = sizeof a;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &length);
        port_ = ntohs(a.sin_port);
        if (type == SOCK_STREAM) listen(listener_, 1);
    }
    ~LoopbackPeer() {
        if (peer_ >= 0) close(peer_);
        close(listener_);
    }

    uint16_t port() const { return port_; }

    // Waits up to 2 s for the Driver's connection, so it goes after open_channel; send_bytes,
    // hang_up and the reader and writer all use the socket it accepts.
    void accept_one() {
        pollfd p{listener_, POLLIN, 0};
        ASSERT_EQ(poll(&p, 1, 2000), 1);
        peer_ = accept(listener_, nullptr, nullptr);
        ASSERT_GE(peer_, 0);
    }
    // Closing the accepted socket ends the stream for the Driver; peer_ is set to -1 so the
    // destructor skips it.
    void hang_up() {
        close(peer_);
        peer_ = -1;
    }
    void send_bytes(const Bytes& bytes) {
        ASSERT_EQ(::send(peer_, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    }

    ScriptedPeer::Reader reader() {
        // Returns 0 on time-out, on end of stream and on error alike, so a caller cannot tell
        // these apart.
        return [this](uint8_t* into, size_t size, int timeout_ms) -> size_t {
            pollfd p{peer_, POLLIN, 0};
            if (poll(&p, 1, timeout_ms) != 1) return 0;
            ssize_t n = recv(peer_, into, size, 0);
            return n > 0 ? static_cast<size_t>(n) : 0;
        };
    }
    ScriptedPeer::Writer writer() {
        // MSG_NOSIGNAL makes a send to a Driver that has closed return an error instead of raising
        // SIGPIPE; the result is not checked.
        return [this](const Bytes& b) { ::send(peer_, b.data(), b.size(), MSG_NOSIGNAL); };
    }

    // A datagram peer answers the sender of the last datagram.
    Bytes receive_datagram() {
        // The sender's address is kept in from_, and answer_datagram replies to it, so an answer
        // needs a received datagram first. A datagram longer than 512 bytes is cut short by
        // recvfrom; a 2 s wait with nothing returns empty.
        pollfd p{listener_, POLLIN, 0};
        if (poll(&p, 1, 2000) != 1) return {};
        uint8_t buffer[512];
        socklen_t length = sizeof from_;
        ssize_t n = recvfrom(listener_, buffer, sizeof buffer, 0,
                             reinterpret_cast<sockaddr*>(&from_), &length);
        return n > 0 ? Bytes(buffer, buffer + n) : Bytes{};
    }
    void answer_datagram(const Bytes& b) {
        sendto(listener_, b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(&from_), sizeof from_);
    }

  private:
    int type_;
    int listener_ = -1;
    int peer_ = -1;
    uint16_t port_ = 0;
    sockaddr_in from_{};
};

// A Driver whose association is a TCP/IP channel.
struct TcpDriver : Driver {
    // The TCP time-out is in seconds: a limit of 1 makes a failed receive wait out about 1000 ms.
    TcpDriver(uint16_t port, uint32_t timeout, std::string host = "127.0.0.1") {
        assoc.channel_kind = kTcpChannel;
        assoc.host = std::move(host);
        assoc.tcp_port = port;
        assoc.tcp_timeout = timeout;
    }
};

TEST(TcpChannel, PeerThatClosedMakesTheReceiveWaitOutTheLimitWith64) {
    LoopbackPeer peer;
    TcpDriver d(peer.port(), 1);
    open_channel(d);
    ASSERT_TRUE(d.link.channel_open);
    peer.accept_one();
    peer.send_bytes({0x06, 0x00});
    peer.hang_up();
    uint8_t b = 0;
    // Both bytes sent before the hang-up are still delivered; only the third receive fails, after
    // the full 1 s limit, with 64, and close_channel brings the use count back to 0.
    ASSERT_TRUE(receive_byte(d, b));
    EXPECT_EQ(b, 0x06);
    ASSERT_TRUE(receive_byte(d, b));
    EXPECT_EQ(b, 0x00);
    auto start = Clock::now();
    EXPECT_FALSE(receive_byte(d, b));
    auto took = Clock::now() - start;
    EXPECT_EQ(d.error.number, 64);
    EXPECT_TRUE(waited_out(took, 1000ms));
    close_channel(d);
    EXPECT_EQ(d.link.net->uses, 0);
}

TEST(TcpChannel, BytesAreTakenAcrossSegmentsAndWhatFollowsStaysForLater) {
    LoopbackPeer peer;
    TcpDriver d(peer.port(), 1);
    // With trans_on each byte handed to a receive is traced as R and two hex digits:
    // "R01R02R03R04" covers the four bytes received; 5 is missing because it was peeked and taken,
    // not received.
    d.trans_on = true;
    open_channel(d);
    ASSERT_TRUE(d.link.channel_open);
    peer.accept_one();
    peer.send_bytes({1, 2});
    Bytes got(1);
    ASSERT_TRUE(receive_bytes(d, got));
    // The 2 already read from the socket comes first, then what arrives later.
    peer.send_bytes({3, 4, 5});
    got.resize(3);
    ASSERT_TRUE(receive_bytes(d, got));
    EXPECT_EQ(got, (Bytes{2, 3, 4}));
    EXPECT_EQ(d.link.classic_trace, "R01R02R03R04");
    // peek_channel_bytes returns what is already buffered without waiting, and when nothing is
    // there it records no error; the following receive_bytes then records 64.
    auto run = peek_channel_bytes(d);
    EXPECT_EQ(Bytes(run.begin(), run.end()), Bytes{5});
    take_channel_bytes(d, 1);
    peer.hang_up();
    EXPECT_TRUE(peek_channel_bytes(d).empty());
    EXPECT_EQ(d.error.number, 0);  // the quiet read records nothing
    EXPECT_FALSE(receive_bytes(d, got));
    EXPECT_EQ(d.error.number, 64);
    close_channel(d);
}

TEST(TcpChannel, ZeroTimeoutFailsAtOnce) {
    LoopbackPeer peer;
    // With a zero limit the receive fails at once with 64; the connection is never accepted, yet
    // opening succeeds because loopback connects complete into the listen queue.
    TcpDriver d(peer.port(), 0);
    open_channel(d);
    ASSERT_TRUE(d.link.channel_open);
    uint8_t b = 0;
    auto start = Clock::now();
    EXPECT_FALSE(receive_byte(d, b));
    EXPECT_LT(Clock::now() - start, kHangGuard);
    EXPECT_EQ(d.error.number, 64);
}

TEST(TcpChannel, HostNamesThatCannotResolveGive67) {
    // Each unresolvable name gives 67, leaves the channel closed and puts the use count back to 0.
    for (std::string host : {std::string("no such host!"), std::string(300, 'a'), std::string(),
                             std::string("a..b")}) {
        TcpDriver d(1, 1, host);
        open_channel(d);
        EXPECT_EQ(d.error.number, 67) << host;
        EXPECT_FALSE(d.link.channel_open);
        EXPECT_EQ(d.link.net->uses, 0);
    }
}

TEST(TcpChannel, DottedAddressIsUsedUnchangedAndNamesBecomeAddresses) {
    LoopbackPeer peer;
    TcpDriver d(peer.port(), 1);
    open_channel(d);
    EXPECT_TRUE(d.link.channel_open);
    EXPECT_EQ(d.assoc.host, "127.0.0.1");
    close_channel(d);

    TcpDriver named(peer.port(), 1, "localhost");
    open_channel(named);
    EXPECT_TRUE(named.link.channel_open);
    EXPECT_EQ(named.assoc.host, "127.0.0.1");
}

TEST(TcpChannel, RefusedConnectionGives65) {
    uint16_t port = 0;
    {
        LoopbackPeer gone;
        port = gone.port();
    }
    TcpDriver d(port, 1);
    open_channel(d);
    EXPECT_EQ(d.error.number, 65);
    EXPECT_FALSE(d.link.channel_open);
    EXPECT_EQ(d.link.net->uses, 0);
}

TEST(TcpChannel, SendToAResetPeerGives63) {
    LoopbackPeer peer;
    TcpDriver d(peer.port(), 1);
    open_channel(d);
    peer.accept_one();
    peer.hang_up();
    const Bytes out = {0x1B, 0x1D};
    // The first send succeeds because the peer only closed; poll then waits until the reset it
    // answers with has reached the Driver's socket, after which a send fails with 63.
    EXPECT_TRUE(net::send_block(d, out));  // the peer's answer to it is a reset
    pollfd p{d.link.net->sockets[1].fd, POLLHUP, 0};
    ASSERT_EQ(poll(&p, 1, 2000), 1);
    EXPECT_FALSE(net::send_block(d, out));
    EXPECT_EQ(d.error.number, 63);
}

TEST(TcpChannel, ClosingAClosedSocketGives65) {
    Driver d;
    // A Driver with no socket open gives false and 65 from close_socket.
    EXPECT_FALSE(net::close_socket(d));
    EXPECT_EQ(d.error.number, 65);
}

TEST(TcpChannel, UseCount) {
    Driver d;
    // Each start adds a use; stopping more often than starting leaves the count at 0, not below.
    EXPECT_TRUE(net::start_sockets(d));
    EXPECT_TRUE(net::start_sockets(d));
    EXPECT_EQ(d.link.net->uses, 2);
    net::stop_sockets(d);
    net::stop_sockets(d);
    net::stop_sockets(d);
    EXPECT_EQ(d.link.net->uses, 0);
}

TEST(TcpChannel, ClassicExchangeOverTcp) {
    LoopbackPeer peer;
    TcpDriver d(peer.port(), 1);
    open_channel(d);
    peer.accept_one();
    d.link.request[1] = 0x31;
    // Each step pairs the bytes the device expects to read with its reply; 0x31 from request[1]
    // follows 0x1B 0x40, and the 0x00 reply leaves the error number at 0.
    std::vector<Step> steps = {{{0x1B, 0x40, 0x31}, {0x00}}};
    ScriptedPeer script(peer.reader(), peer.writer(), steps);
    classic_command(d, 0x40, 0, 1, 1);
    script.finish();
    EXPECT_EQ(script.sent(), expected_of(steps));
    EXPECT_EQ(d.error.number, 0);
}

TEST(TcpChannel, UnansweredClassicCommandGives64) {
    LoopbackPeer peer;
    TcpDriver d(peer.port(), 1);
    open_channel(d);
    peer.accept_one();
    // An empty reply leaves the command unanswered, so it ends at the 1 s limit with 64.
    std::vector<Step> steps = {{{0x1B, 0x41}, {}}};
    ScriptedPeer script(peer.reader(), peer.writer(), steps);
    classic_command(d, 0x41, 0, 0, 1);
    script.finish();
    EXPECT_EQ(script.sent(), expected_of(steps));
    EXPECT_EQ(d.error.number, 64);
}

TEST(UdpSocket, MessageAndOneByteAnswer) {
    LoopbackPeer peer(SOCK_DGRAM);
    Driver d;
    std::string host = "127.0.0.1";
    ASSERT_TRUE(net::open_socket(d, net::SocketKind::udp, host, peer.port(), 1));
    const Bytes message = {'P', 'S', '1', '1'};
    // send_block sends the message as one datagram, and receive_byte returns the first byte of the
    // answer.
    ASSERT_TRUE(net::send_block(d, message));
    EXPECT_EQ(peer.receive_datagram(), message);
    peer.answer_datagram({'A'});
    uint8_t b = 0;
    ASSERT_TRUE(net::receive_byte(d, b));
    EXPECT_EQ(b, 'A');
    EXPECT_TRUE(net::close_socket(d));
}

// Each datagram is one answer: what follows its first byte is no answer to a later message.
TEST(UdpSocket, DatagramsAreTakenWholeOneAtATime) {
    LoopbackPeer peer(SOCK_DGRAM);
    Driver d;
    std::string host = "127.0.0.1";
    ASSERT_TRUE(net::open_socket(d, net::SocketKind::udp, host, peer.port(), 1));
    ASSERT_TRUE(net::send_block(d, Bytes{'R'}));
    EXPECT_EQ(peer.receive_datagram(), Bytes{'R'});
    peer.answer_datagram({'A', 'A', 'A', 'A', 'A', 'A'});
    peer.answer_datagram({'B'});
    Bytes datagram;
    // Each call returns one whole datagram, in arrival order; with none left the call waits out
    // its 1 s limit, records 64 and leaves the out-parameter empty.
    ASSERT_TRUE(net::receive_datagram(d, datagram));
    EXPECT_EQ(datagram, (Bytes{'A', 'A', 'A', 'A', 'A', 'A'}));
    ASSERT_TRUE(net::receive_datagram(d, datagram));
    EXPECT_EQ(datagram, Bytes{'B'});
    auto start = Clock::now();
    EXPECT_FALSE(net::receive_datagram(d, datagram));
    EXPECT_TRUE(waited_out(Clock::now() - start, 1s));
    EXPECT_EQ(d.error.number, 64);
    EXPECT_TRUE(datagram.empty());
    net::close_socket(d);
}

// What arrived before a message was sent cannot be its answer.
TEST(UdpSocket, DiscardingDropsEveryDatagramAlreadyHere) {
    LoopbackPeer peer(SOCK_DGRAM);
    Driver d;
    std::string host = "127.0.0.1";
    ASSERT_TRUE(net::open_socket(d, net::SocketKind::udp, host, peer.port(), 1));
    ASSERT_TRUE(net::send_block(d, Bytes{'R'}));
    EXPECT_EQ(peer.receive_datagram(), Bytes{'R'});
    peer.answer_datagram({'A', 'Z'});
    peer.answer_datagram({'A'});
    peer.answer_datagram({'Q'});
    // One byte of the first taken, the rest of it and the two after it still waiting.
    uint8_t b = 0;
    ASSERT_TRUE(net::receive_byte(d, b));
    EXPECT_EQ(b, 'A');
    // poll waits until the socket is readable again; discard_received then drops the rest of the
    // first datagram and every datagram after it, so only the answer sent afterwards is read.
    pollfd p{d.link.net->sockets[1].fd, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 2000), 1);
    net::discard_received(d);
    peer.answer_datagram({'C'});
    Bytes datagram;
    ASSERT_TRUE(net::receive_datagram(d, datagram));
    EXPECT_EQ(datagram, Bytes{'C'});
    net::close_socket(d);
}

// A channel kept open serves the next command only when it leads to the same host and port.
TEST(TcpChannel, KeptOpenChannelIsReusedOnlyForItsHostAndPort) {
    LoopbackPeer first, second;
    TcpDriver d(first.port(), 1);
    // With keep-open set, opening again toward the same host and port keeps the same socket and
    // records no error; a new port closes the first connection and opens another, keeping the use
    // count at 1.
    set_keep_open(d, true);
    open_channel(d);
    ASSERT_TRUE(d.link.channel_open);
    first.accept_one();
    const int first_fd = d.link.net->sockets[1].fd;
    // The same host by name: it resolves to the address the first open replaced it with.
    d.assoc.host = "127.0.0.1";
    open_channel(d);
    EXPECT_EQ(d.link.net->sockets[1].fd, first_fd);
    EXPECT_EQ(d.error.number, 0);

    d.assoc.tcp_port = second.port();
    open_channel(d);
    ASSERT_TRUE(d.link.channel_open);
    second.accept_one();
    EXPECT_EQ(d.link.net->uses, 1);
    // The first connection was closed: its device reads the end.
    uint8_t byte = 0;
    ScriptedPeer::Reader from_first = first.reader();
    // The first device reads the end of its stream; the reader's 0 stands for time-out as well, so
    // this check cannot tell the two apart.
    EXPECT_EQ(from_first(&byte, 1, 2000), 0u);
    const int second_fd = d.link.net->sockets[1].fd;
    open_channel(d);
    EXPECT_EQ(d.link.net->sockets[1].fd, second_fd);
    // Clearing keep-open closes the channel at once and brings the use count back to 0.
    set_keep_open(d, false);
    EXPECT_FALSE(d.link.channel_open);
    EXPECT_EQ(d.link.net->uses, 0);
}

}  // namespace
}  // namespace tx::link::test
