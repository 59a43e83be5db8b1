// SPDX-License-Identifier: MIT
#pragma once
// A multiplexer in front of several devices on one line. Only the selected channel's device
// hears the PC and answers. The channel is chosen by the PC's DTR and RTS lines, by the bytes
// 0xFE and the channel number, by classic command 1 with the channel number (ESC, 0x01, N),
// or from outside (a network multiplexer told over UDP). The bytes and the command are taken
// only between requests, so a device's own traffic never switches it.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "sim/journal.h"
#include "sim/session.h"

namespace tx::sim {

enum class MuxSwitch { lines, byte, command, external };

// The channel that the PC's lines select (DTR 0x01, RTS 0x02): 1 RTS alone, 2 both, 3 none,
// 4 DTR alone.
uint8_t channel_of_lines(uint8_t pc_lines);

class Multiplexer : public Endpoint {
  public:
    using Channels = std::map<uint8_t, std::unique_ptr<Endpoint>>;

    // `selected` gives the channel for the lines and external kinds (read at every feed).
    Multiplexer(MuxSwitch how, Channels channels, std::function<uint8_t()> selected = {},
                Journal* journal = nullptr);

    Actions feed(std::span<const uint8_t> bytes) override;
    Actions expire() override;
    bool mid_request() const override;

  private:
    enum class Control { none, escape, channel };

    Endpoint* current() const;
    void select(uint8_t channel);
    // Byte and command kinds: true when the byte belonged to a switching sequence.
    bool take_control(uint8_t b, Actions& out);
    void pass(std::span<const uint8_t> bytes, Actions& out);

    MuxSwitch how_;
    Channels channels_;
    std::function<uint8_t()> selected_;
    Journal* journal_;
    uint8_t channel_ = 1;
    Control control_ = Control::none;
};

}  // namespace tx::sim
