// SPDX-License-Identifier: MIT
#pragma once
// One connection to the device as a state machine over bytes: whatever the PC sends goes in,
// what the device does comes out as actions (bytes to write, a pause, a dropped line). The
// first byte of a request decides its family: ESC starts a classic command or a text-access
// envelope, STX a MirloSTX frame; anything else between requests is line noise and dropped.
// No I/O happens here, so tests drive a session with raw bytes from tables.

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "sim/device.h"

namespace tx::sim {

struct Action {
    enum class Kind { write, pause, drop, lines, hold };
    Kind kind = Kind::write;
    Bytes bytes;
    std::chrono::milliseconds pause{0};
    uint8_t lines = 0;       // the modem lines toward the PC (kind lines)
    Holds* holds = nullptr;  // where a held answer waits to be let go (kind hold)
};
using Actions = std::vector<Action>;

// The bytes of all write actions, in order (what the PC would read, faults aside).
Bytes written(const Actions& actions);

// Whatever answers the PC on a connection: a device's session, or the equipment in front of
// devices (an adapter, a modem, a multiplexer). Bytes in, actions out; no I/O.
class Endpoint {
  public:
    virtual ~Endpoint() = default;
    virtual Actions feed(std::span<const uint8_t> bytes) = 0;
    // The rest of a started request did not come in time.
    virtual Actions expire() = 0;
    virtual bool mid_request() const = 0;
    // The counters of what went over the line; null where no device keeps them.
    virtual Stats* line_stats() { return nullptr; }
};

class Session : public Endpoint {
  public:
    explicit Session(Device& device) : device_(device) {}

    Actions feed(std::span<const uint8_t> bytes) override;

    // The rest of a started request did not come in time: the device refuses what it has.
    Actions expire() override;

    bool mid_request() const override { return state_ != State::idle; }
    Stats* line_stats() override { return &device_.stats(); }

  private:
    enum class State { idle, code, data, text, text_escape, frame };

    void on_byte(uint8_t b, Actions& out);
    void on_code(uint8_t code, Actions& out);
    void on_data(uint8_t b, Actions& out);
    void on_text(uint8_t b, Actions& out);
    void on_frame_end(Actions& out);

    void begin(const char* protocol, std::string request);
    void look_up_faults(const std::string& key);
    // Handles stall and drop before an answer; false when no answer is to be given now.
    bool answer_now(Actions& out);
    void emit(Actions& out, Bytes bytes, bool may_add_noise = true);
    void finish();
    void reply_frame(Actions& out, uint32_t id, const std::string& data, const std::string& status);

    Device& device_;
    State state_ = State::idle;
    uint8_t code_ = 0;
    Bytes data_;
    size_t data_needed_ = 0;
    std::string text_;
    std::string frame_;
    size_t frame_bytes_ = 0;
    Hits hits_;
    Served served_;
    std::chrono::milliseconds late_{0};
};

}  // namespace tx::sim
