// SPDX-License-Identifier: MIT
#pragma once
// Transports carry a session's bytes; the device logic knows nothing of them. A byte stream
// reads what has arrived within a deadline and writes; the server loop adds the line speed
// (11 bits per byte at the configured baud, both ways: a request is taken once its bytes have
// had their time on the line, an answer leaves at that pace), the reply turnaround and the
// time limit for the rest of a started request, and counts what went over the line.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "platform/deadline.h"
#include "sim/device.h"
#include "sim/session.h"

namespace tx::sim {

// Asks the serving loops to end; trigger() may be called from a signal handler.
class StopSignal {
  public:
    StopSignal();
    ~StopSignal();
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    void trigger();
    bool triggered() const { return triggered_.load(); }
    int fd() const { return fd_; }  // readable once triggered

  private:
    int fd_ = -1;
    std::atomic<bool> triggered_{false};
};

class ByteStream {
  public:
    virtual ~ByteStream() = default;

    enum class ReadEnd { data, timeout, closed, stopped };
    // At least one byte into `into` (replacing its content), or why not.
    virtual ReadEnd read(Bytes& into, platform::Deadline deadline) = 0;
    virtual bool write(std::span<const uint8_t> bytes) = 0;
    // Waits until the deadline; false when asked to stop first.
    virtual bool wait(platform::Deadline deadline) = 0;
    // Waits until fd is readable; false when asked to stop first.
    virtual bool wait_for(int fd) = 0;
    // The device drops the connection.
    virtual void hang_up() = 0;
    // True when the stream paces bytes toward the PC itself at this speed.
    virtual bool paces(uint32_t /*baud*/) { return false; }
    // The modem lines toward the PC (CTS, DSR, RING, carrier), where the stream has them.
    virtual void set_lines(uint8_t /*lines*/) {}
};

struct ServeOptions {
    uint32_t baud = 0;                             // 0: no line speed emulated
    std::chrono::milliseconds turnaround{0};       // before every answer
    std::chrono::milliseconds request_limit{500};  // for the rest of a started request
    uint32_t line_speed = 0;  // a pty's device hears only a PC at this speed; 0: any
    // Bytes toward the PC leave in runs of up to this many, each once its last byte has had its
    // time on the line (a UART's receive FIFO, a USB adapter's packets); 1: one at a time.
    uint32_t run = 1;
    // At another speed the device answers what it misheard, and the PC gets that as garbage.
    bool garbled_answers = false;
};

enum class ServeEnd { peer_left, dropped, stopped, failed };

// Serves one connection until it ends: with the endpoint, or with a fresh session of the device.
ServeEnd serve(ByteStream& stream, Endpoint& endpoint, const ServeOptions& options);
ServeEnd serve(ByteStream& stream, Device& device, const ServeOptions& options);

// A fresh endpoint for every connection (the device behind equipment of the simulator's).
using EndpointFactory = std::function<std::unique_ptr<Endpoint>()>;

// A stream over a non-blocking file descriptor: a socket, or a pseudo-terminal master (which
// cannot be hung up: its device just stops answering the request).
class FdStream : public ByteStream {
  public:
    FdStream(int fd, bool socket, const StopSignal& stop) : fd_(fd), socket_(socket), stop_(stop) {}
    ReadEnd read(Bytes& into, platform::Deadline deadline) override;
    bool write(std::span<const uint8_t> bytes) override;
    bool wait(platform::Deadline deadline) override;
    bool wait_for(int fd) override;
    void hang_up() override;
    // While no request is under way, a readable fd (a pending connection) ends the stream as
    // if the peer had closed it.
    void preempt_by(int fd) { preempt_fd_ = fd; }

  private:
    int fd_;
    bool socket_;
    const StopSignal& stop_;
    int preempt_fd_ = -1;
};

// Waits for fd to become readable or the stop signal: 1 readable, 0 deadline, -1 stopped.
int wait_readable(int fd, const StopSignal& stop, platform::Deadline deadline);

}  // namespace tx::sim
