// SPDX-License-Identifier: MIT
#pragma once
// The control side of a network multiplexer: a UDP port 65535 on a loopback address that
// answers "A" to every message ("R" reset, "PS<pin><level>" a select line, "PBR<n>" the line
// speed). Select lines 0 and 1 choose the channel: 1 when only line 1 is high, 2 when neither,
// 3 when both, 4 when only line 0. The data side is a Multiplexer of the external kind that
// reads channel().

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/journal.h"
#include "sim/transport.h"

namespace tx::sim {

// How the multiplexer answers: "A" to every message, "N" to every message, nothing, "AAAAAA"
// to the first message and nothing after it, "AXYZ" to every message.
enum class LanMuxAnswer { a, other, silent, burst_once, a_and_more };

class LanMux {
  public:
    static constexpr uint16_t kPort = 65535;

    // Binds port 65535 on the first free address of 127.0.0.1 .. 127.0.0.254 (tests running at
    // the same time each get their own).
    static std::unique_ptr<LanMux> start(LanMuxAnswer answer, Journal* journal, std::string& error);
    ~LanMux();

    void stop();
    const std::string& address() const { return address_; }
    uint8_t channel() const { return channel_.load(); }
    // The messages received, in order.
    std::vector<std::string> messages() const;

  private:
    LanMux() = default;
    void run();
    void on_message(const std::string& message);
    // The datagram that answers a message after `earlier` others; empty: none.
    std::string reply_to(unsigned earlier) const;

    int fd_ = -1;
    std::string address_;
    LanMuxAnswer answer_ = LanMuxAnswer::a;
    unsigned answered_ = 0;  // messages received (the serving thread's own)
    Journal* journal_ = nullptr;
    bool pins_[4] = {false, true, false, false};
    std::atomic<uint8_t> channel_{1};
    mutable std::mutex mutex_;
    std::vector<std::string> messages_;
    StopSignal stop_;
    std::thread thread_;
};

}  // namespace tx::sim
