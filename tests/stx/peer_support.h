// SPDX-License-Identifier: MIT
#pragma once
// A device played from a script for the exchange tests: it reads each request frame the Driver
// sends and answers with bytes made from it. One end is the in-process serial line, the other
// a loopback TCP listener.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "driver/driver.h"
#include "platform/deadline.h"
#include "stx/stx_support.h"

namespace tx::link {
class InProcessLine;
}

namespace tx::stx::test {

// The device's side of a channel.
class DeviceEnd {
  public:
    virtual ~DeviceEnd() = default;
    // Waits for bytes until the deadline; 0 when none came (or the PC went away).
    virtual size_t read(std::span<uint8_t> into, platform::Deadline deadline) = 0;
    virtual void write(std::span<const uint8_t> bytes) = 0;
};

// Answers one request; the bytes may hold noise, other frames, or nothing at all.
using Reply = std::function<Bytes(const Bytes& request)>;

class ScriptedPeer {
  public:
    ScriptedPeer(std::unique_ptr<DeviceEnd> end, std::vector<Reply> replies);
    ~ScriptedPeer();
    // Waits until the script has ended (every reply given, or no request within 10 s) and
    // returns the requests received, each from STX to ETX.
    std::vector<Bytes> finish();

  private:
    void run();
    bool read_request(Bytes& request);

    std::unique_ptr<DeviceEnd> end_;
    std::vector<Reply> replies_;
    std::vector<Bytes> requests_;
    Bytes pending_;
    std::thread thread_;
};

// A device that never stops talking: once a request has come, it sends `first`, then `again`
// over and over, a millisecond apart, until it is destroyed or `for_at_most` has passed. The
// PC's side of the channel must be closed before it is destroyed.
class Chatterbox {
  public:
    Chatterbox(std::unique_ptr<DeviceEnd> end, Bytes first, Bytes again,
               std::chrono::milliseconds for_at_most);
    ~Chatterbox();

  private:
    void run(std::chrono::milliseconds for_at_most);

    std::unique_ptr<DeviceEnd> end_;
    Bytes first_, again_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A Driver with its channel open on a transport that a ScriptedPeer serves.
class Transport {
  public:
    virtual ~Transport() = default;
    virtual const char* name() const = 0;
    // The association for this transport; `timeout_s` is the channel's read time limit.
    virtual void set_up(Driver& d, uint32_t timeout_s) = 0;
    // The device end for the peer; called once, before the Driver opens the channel.
    virtual std::unique_ptr<DeviceEnd> device_end() = 0;
};

std::unique_ptr<Transport> inproc_transport();
std::unique_ptr<Transport> tcp_transport();

// The in-process line of the last inproc transport made, for modem lines.
std::shared_ptr<link::InProcessLine> last_inproc_line();

// An answer to the request with this data section (the request's id in the header).
Reply answer_with(std::string data);
// The same bytes whatever the request.
Reply fixed(Bytes bytes);
// Reads the request and sends nothing.
Reply silence();
// Several replies' bytes one after the other.
Reply then(std::vector<Reply> parts);

// The header of an answer to `request`: its id, or empty for id 1.
std::string id_header(const Bytes& request);

}  // namespace tx::stx::test
