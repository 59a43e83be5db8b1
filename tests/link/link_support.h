// SPDX-License-Identifier: MIT
#pragma once
// Helpers of the link tests: a Driver wired to an in-process line and a scripted device peer.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "driver/driver.h"
#include "link/inproc_line.h"

namespace tx::link::test {

using Bytes = std::vector<uint8_t>;

// One turn of the device: the bytes it expects from the PC, then the bytes it answers.
struct Step {
    Bytes expect;
    Bytes answer;
};

// Plays the steps on its own thread; a step whose bytes do not come within five seconds ends the
// script (the comparison of sent() with expected() then shows what was missing).
class ScriptedPeer {
  public:
    using Reader = std::function<size_t(uint8_t* into, size_t size, int timeout_ms)>;
    using Writer = std::function<void(const Bytes&)>;

    ScriptedPeer(Reader read, Writer write, std::vector<Step> steps);
    ~ScriptedPeer();

    // Waits for the script to end, then collects whatever else the PC sent.
    void finish();
    const Bytes& sent() const { return sent_; }

  private:
    void run();

    Reader read_;
    Writer write_;
    std::vector<Step> steps_;
    Bytes sent_;
    std::thread thread_;
};

ScriptedPeer::Reader reader_of(InProcessLine& line);
ScriptedPeer::Writer writer_of(InProcessLine& line);

// A Driver whose serial channel (COM9) is an in-process line, opened without port delays and
// with a short read time limit.
struct SerialRig {
    // The default read limit leaves a scripted peer time to answer on a loaded machine; a test
    // that waits a time-out out passes a short one.
    explicit SerialRig(uint8_t channel_kind = 0, uint32_t read_ms = kAnswerMs);
    static constexpr uint32_t kAnswerMs = 5000;
    ~SerialRig();

    // Runs the script against the line while `body` talks to it.
    Bytes play(std::vector<Step> steps, const std::function<void()>& body);

    Driver d;
    std::shared_ptr<InProcessLine> line;
};

// All the bytes the steps expect from the PC, in order.
Bytes expected_of(const std::vector<Step>& steps);

// An answer packet as an adapter sends it: "MIRLO", then length, flags, payload and CRC in
// 7-bit groups; `bad_crc` spoils the check.
Bytes adapter_answer(uint8_t flags, const Bytes& payload, bool bad_crc = false);

// A file name in a temporary folder of this test run (removed when the run ends).
std::string temp_path(const std::string& name);

}  // namespace tx::link::test
