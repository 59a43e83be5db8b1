// SPDX-License-Identifier: MIT
#include "stx/peer_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>

#include "link/inproc_line.h"

namespace tx::stx::test {

using namespace std::chrono_literals;

// The thread is started from the member list, and `thread_` is declared after every other member
// in the header, so `end_`, `replies_`, `requests_` and `pending_` all exist before `run()`
// touches them; declaring it earlier would start the thread on unbuilt members.
ScriptedPeer::ScriptedPeer(std::unique_ptr<DeviceEnd> end, std::vector<Reply> replies)
    : end_(std::move(end)), replies_(std::move(replies)), thread_([this] { run(); }) {}

// Joining can block until the script ends: either every reply has been given, or `read_request`
// gives up after its 10 s deadline or when the end reports no bytes.
ScriptedPeer::~ScriptedPeer() {
    if (thread_.joinable()) thread_.join();
}

// `requests_` is read only after the join, so it never races with the `push_back` in `run()`;
// after `finish()` the destructor's join is skipped because the thread is no longer joinable.
std::vector<Bytes> ScriptedPeer::finish() {
    if (thread_.joinable()) thread_.join();
    return requests_;
}

// Each reply answers exactly one request, in script order; the first request that does not arrive
// ends the script early. Both the request and the answer are offered to `keep_for_corpus`, and an
// empty answer, as from `silence()`, writes nothing but still uses up its request.
void ScriptedPeer::run() {
    for (const Reply& reply : replies_) {
        Bytes request;
        if (!read_request(request)) return;
        requests_.push_back(request);
        keep_for_corpus(request);
        Bytes out = reply(request);
        keep_for_corpus(out);
        if (!out.empty()) end_->write(out);
    }
}

// STX to ETX; what comes before STX is not part of a request.
bool ScriptedPeer::read_request(Bytes& request) {
    // One deadline covers the whole search, so a frame trickling in over many reads still has 10 s
    // in all, not 10 s per read.
    const auto deadline = platform::Deadline::after(10s);
    for (;;) {
        // With no STX buffered, `stx` is `end()`, the ETX search is empty, and more bytes are
        // read; an ETX seen before any STX is not matched. Example: `pending_` =
        // "xx",STX,"AB",ETX,STX,"C" yields STX,"AB",ETX and leaves STX,"C" for the next request.
        auto stx = std::find(pending_.begin(), pending_.end(), uint8_t{0x02});
        auto etx = std::find(stx, pending_.end(), uint8_t{0x03});
        if (etx != pending_.end()) {
            request.assign(stx, etx + 1);
            // Erasing from the buffer's start, not from `stx`, also drops any noise that came
            // before the STX.
            pending_.erase(pending_.begin(), etx + 1);
            return true;
        }
        uint8_t buf[512];
        size_t got = end_->read(buf, deadline);
        // A timeout or a closed channel ends the read; a partial frame stays in `pending_` but is
        // never used, because `run()` stops.
        if (got == 0) return false;
        pending_.insert(pending_.end(), buf, buf + got);
    }
}

// As in ScriptedPeer, `thread_` is declared last, so `stop_` and both byte strings are built
// before `run` starts.
Chatterbox::Chatterbox(std::unique_ptr<DeviceEnd> end, Bytes first, Bytes again,
                       std::chrono::milliseconds for_at_most)
    : end_(std::move(end)),
      first_(std::move(first)),
      again_(std::move(again)),
      thread_([this, for_at_most] { run(for_at_most); }) {}

// Setting `stop_` ends the sending loop at its next check, but the join still waits out a thread
// stuck in the first read, which returns only after 10 s or when the end reports no bytes.
Chatterbox::~Chatterbox() {
    stop_ = true;
    thread_.join();
}

// Any bytes at all count as the request: it is not parsed or framed, only waited for, and the
// `for_at_most` clock starts after it arrives, not at construction.
void Chatterbox::run(std::chrono::milliseconds for_at_most) {
    uint8_t request[512];
    if (end_->read(request, platform::Deadline::after(10s)) == 0) return;
    const auto until = platform::Deadline::after(for_at_most);
    end_->write(first_);
    // The loop ends on whichever comes first, the destructor's `stop_` or the time limit; `first_`
    // is always sent once, even with a zero limit.
    while (!stop_ && !until.expired()) {
        std::this_thread::sleep_for(1ms);  // the device's own pace
        end_->write(again_);
    }
}

// This mirrors `request_id`, which turns an empty header into 1, so an answer to id 1 goes back
// with an empty header; a non-frame (id 0) gets the header "0".
std::string id_header(const Bytes& request) {
    uint32_t id = request_id(request);
    return id == 1 ? std::string() : std::to_string(id);
}

// The data is captured by value, while the header is worked out anew from each request the reply
// is given.
Reply answer_with(std::string data) {
    return [data](const Bytes& request) { return answer(id_header(request), data); };
}

Reply fixed(Bytes bytes) {
    return [bytes](const Bytes&) { return bytes; };
}

Reply silence() {
    return [](const Bytes&) { return Bytes{}; };
}

// Each part is called with the same request and their bytes are joined in order; for example
// `then({fixed(noise), answer_with("X")})` sends the noise and then a framed answer in one write.
Reply then(std::vector<Reply> parts) {
    return [parts](const Bytes& request) {
        Bytes out;
        for (const Reply& p : parts) {
            Bytes b = p(request);
            out.insert(out.end(), b.begin(), b.end());
        }
        return out;
    };
}

namespace {

// Each InprocTransport constructor overwrites this, and the shared pointer keeps that line alive
// after its transport is destroyed, until the next one is made.
std::shared_ptr<link::InProcessLine> g_last_line;

class InprocEnd final : public DeviceEnd {
  public:
    explicit InprocEnd(std::shared_ptr<link::InProcessLine> line) : line_(std::move(line)) {}
    size_t read(std::span<uint8_t> into, platform::Deadline deadline) override {
        return line_->device_read(into, deadline);
    }
    void write(std::span<const uint8_t> bytes) override { line_->device_write(bytes); }

  private:
    std::shared_ptr<link::InProcessLine> line_;
};

// This must agree with the `TAVRINEX_COM9` variable set below, which is how the Driver's COM 9
// finds the in-process line.
constexpr uint8_t kTestCom = 9;

class InprocTransport final : public Transport {
  public:
    // Every instance registers under the same name "stx-test", and the environment variable,
    // overwritten each time, points COM 9 at that name.
    InprocTransport() : line_(std::make_shared<link::InProcessLine>()) {
        line_->set_modem_lines(0xF0);
        link::register_inprocess_line("stx-test", line_);
        setenv("TAVRINEX_COM9", "inproc:stx-test", 1);
        g_last_line = line_;
    }
    ~InprocTransport() override {
        line_->close();
        link::unregister_inprocess_line("stx-test");
    }
    const char* name() const override { return "inproc"; }
    void set_up(Driver& d, uint32_t timeout_s) override {
        d.assoc.channel_kind = 0;
        d.assoc.protocol_kind = 2;
        d.assoc.com = kTestCom;
        d.assoc.speed = 115200;
        d.assoc.parity = 0;
        d.assoc.timeout = timeout_s;
    }
    // Each call makes a new end sharing the same line; the line stays alive while any end or the
    // transport holds it.
    std::unique_ptr<DeviceEnd> device_end() override { return std::make_unique<InprocEnd>(line_); }

  private:
    std::shared_ptr<link::InProcessLine> line_;
};

// Accepts the Driver's connection on its first read.
class TcpEnd final : public DeviceEnd {
  public:
    // Takes ownership of the listening socket: it is closed here, in the destructor, together with
    // any accepted connection.
    explicit TcpEnd(int listener) : listener_(listener) {}
    ~TcpEnd() override {
        if (fd_ >= 0) ::close(fd_);
        ::close(listener_);
    }
    // The accept is deferred to the first read: if no connection comes before the deadline, 0 is
    // returned and `fd_` stays -1, so a later read waits for the connection again. After `recv`, a
    // closed peer (0) and an error (-1) both come back as 0.
    size_t read(std::span<uint8_t> into, platform::Deadline deadline) override {
        if (fd_ < 0 && !wait(listener_, deadline)) return 0;
        if (fd_ < 0) fd_ = ::accept(listener_, nullptr, nullptr);
        if (fd_ < 0 || !wait(fd_, deadline)) return 0;
        ssize_t n = ::recv(fd_, into.data(), into.size(), 0);
        return n > 0 ? static_cast<size_t>(n) : 0;
    }
    // Partial sends are continued until all bytes are out; before any connection is accepted
    // nothing is sent. `MSG_NOSIGNAL` turns a write to a PC that has closed into an error return
    // instead of a SIGPIPE, which ends the loop.
    void write(std::span<const uint8_t> bytes) override {
        size_t sent = 0;
        while (fd_ >= 0 && sent < bytes.size()) {
            ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return;
            sent += static_cast<size_t>(n);
        }
    }

  private:
    // A signal interrupting `poll` retries it with a freshly computed timeout from the same
    // deadline; only a ready descriptor gives true, while a timeout (0) or another error gives
    // false.
    static bool wait(int fd, platform::Deadline deadline) {
        pollfd p{fd, POLLIN, 0};
        int r;
        do
            r = ::poll(&p, 1, deadline.poll_timeout());
        while (r < 0 && errno == EINTR);
        return r > 0;
    }
    int listener_;
    int fd_ = -1;
};

class TcpTransport final : public Transport {
  public:
    // The zeroed `sockaddr_in` leaves the port at 0, so the kernel picks a free loopback port,
    // which `getsockname` then reads back; a backlog of 1 suffices for the Driver's single
    // connection.
    TcpTransport() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ::bind(listener_, reinterpret_cast<sockaddr*>(&a), len);
        ::listen(listener_, 1);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    // After `device_end()` the listener belongs to the TcpEnd and `listener_` is -1, so it is not
    // closed twice.
    ~TcpTransport() override {
        if (listener_ >= 0) ::close(listener_);
    }
    const char* name() const override { return "tcp"; }
    void set_up(Driver& d, uint32_t timeout_s) override {
        d.assoc.channel_kind = 2;
        d.assoc.protocol_kind = 2;
        d.assoc.host = "127.0.0.1";
        d.assoc.tcp_port = port_;
        d.assoc.tcp_timeout = timeout_s;
    }
    // Ownership of the listener passes to the TcpEnd; setting `listener_` to -1 keeps this
    // destructor from closing it.
    std::unique_ptr<DeviceEnd> device_end() override {
        auto end = std::make_unique<TcpEnd>(listener_);
        listener_ = -1;
        return end;
    }

  private:
    int listener_ = -1;
    uint16_t port_ = 0;
};

}  // namespace

std::unique_ptr<Transport> inproc_transport() {
    return std::make_unique<InprocTransport>();
}
std::unique_ptr<Transport> tcp_transport() {
    return std::make_unique<TcpTransport>();
}
std::shared_ptr<link::InProcessLine> last_inproc_line() {
    return g_last_line;
}

}  // namespace tx::stx::test
