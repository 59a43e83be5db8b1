// SPDX-License-Identifier: MIT
#include "sim/mux.h"

namespace tx::sim {

namespace {

// In the byte kind, this value followed by one more byte switches to the channel that byte names.
constexpr uint8_t SWITCH_BYTE = 0xFE;
constexpr uint8_t ESC = 0x1B;
constexpr uint8_t SWITCH_COMMAND = 0x01;

void append(Actions& to, const Actions& more) {
    to.insert(to.end(), more.begin(), more.end());
}

}  // namespace

// Only bits 0x01 and 0x02 are read, so other bits in pc_lines make no difference; for example 0x03
// has RTS and DTR both set and gives channel 2.
uint8_t channel_of_lines(uint8_t pc_lines) {
    bool dtr = pc_lines & 0x01, rts = pc_lines & 0x02;
    if (rts) return dtr ? 2 : 1;
    return dtr ? 4 : 3;
}

Multiplexer::Multiplexer(MuxSwitch how, Channels channels, std::function<uint8_t()> selected,
                         Journal* journal)
    : how_(how),
      channels_(std::move(channels)),
      selected_(std::move(selected)),
      journal_(journal) {}

// Gives null when no device is registered under the current channel, including the starting
// channel 1 if the map has no key 1.
Endpoint* Multiplexer::current() const {
    auto it = channels_.find(channel_);
    return it == channels_.end() ? nullptr : it->second.get();
}

// A half-read switching sequence counts as a request in progress, so the multiplexer reports busy
// before any device has seen those bytes.
bool Multiplexer::mid_request() const {
    if (control_ != Control::none) return true;
    Endpoint* device = current();
    return device && device->mid_request();
}

// The journal gets an entry only on a real change, so the lines and external kinds, which select
// on every feed, do not log repeats.
void Multiplexer::select(uint8_t channel) {
    if (channel == channel_) return;
    channel_ = channel;
    if (journal_) journal_->add("mux channel " + std::to_string(channel));
}

void Multiplexer::pass(std::span<const uint8_t> bytes, Actions& out) {
    // A channel without a device: the bytes go nowhere.
    if (Endpoint* device = current()) append(out, device->feed(bytes));
}

// The lines and external kinds read the selection once per feed and hand the whole chunk to that
// device. The byte and command kinds go byte by byte, so a switch in the middle of a chunk sends
// the rest of it to the new channel.
Actions Multiplexer::feed(std::span<const uint8_t> bytes) {
    Actions out;
    if (how_ == MuxSwitch::lines || how_ == MuxSwitch::external) {
        if (selected_) select(selected_());
        pass(bytes, out);
        return out;
    }
    for (uint8_t b : bytes) {
        if (!take_control(b, out)) pass(std::span(&b, 1), out);
    }
    return out;
}

// In the command kind, ESC 0x01 0x03 goes escape, then channel, then selects 3, and all three
// bytes are swallowed. ESC 0x05 leaves escape mode and passes ESC and 0x05 together to the current
// device.
bool Multiplexer::take_control(uint8_t b, Actions& out) {
    switch (control_) {
        case Control::channel:
            control_ = Control::none;
            select(b);
            return true;
        case Control::escape:
            control_ = b == SWITCH_COMMAND ? Control::channel : Control::none;
            if (control_ == Control::none) {
                const uint8_t held[] = {ESC, b};
                pass(held, out);
            }
            return true;
        case Control::none:
            break;
    }
    Endpoint* device = current();
    // A byte that arrives while the device is mid-request is never taken as a switch, so request
    // data containing 0xFE or ESC reaches the device.
    if (device && device->mid_request()) return false;
    if (how_ == MuxSwitch::byte && b == SWITCH_BYTE) control_ = Control::channel;
    if (how_ == MuxSwitch::command && b == ESC) control_ = Control::escape;
    return control_ != Control::none;
}

// A timeout inside a switching sequence drops it silently, and a held ESC is not forwarded. The
// device's own expire runs only when no sequence is pending.
Actions Multiplexer::expire() {
    if (control_ != Control::none) {
        control_ = Control::none;
        return {};
    }
    Endpoint* device = current();
    return device ? device->expire() : Actions{};
}

}  // namespace tx::sim
