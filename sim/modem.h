// SPDX-License-Identifier: MIT
#pragma once
// A pair of modems on a telephone line: the PC's modem takes AT commands (each answered "OK"),
// dials on "ATD" and, once the far modem answers, raises the carrier and carries the bytes to
// the device side (an adapter or a device); "+++" after a second of quiet returns to commands,
// "ATH" hangs up and drops the carrier. The line may also be busy or never answer.

#include <chrono>
#include <memory>

#include "sim/journal.h"
#include "sim/session.h"

namespace tx::sim {

enum class PhoneLine { answers, busy, silent };

struct ModemOptions {
    PhoneLine line = PhoneLine::answers;
    std::chrono::milliseconds answer_after{300};  // from "ATD" to the carrier
    std::chrono::milliseconds guard{1000};        // quiet before "+++"
};

// Modem lines toward the PC: CTS and DSR always, the carrier while connected.
inline constexpr uint8_t kModemIdleLines = 0x30;
inline constexpr uint8_t kModemConnectedLines = 0xB0;

class ModemPair : public Endpoint {
  public:
    ModemPair(std::unique_ptr<Endpoint> far_side, ModemOptions options, Journal* journal = nullptr);

    Actions feed(std::span<const uint8_t> bytes) override;
    Actions expire() override;
    bool mid_request() const override;

  private:
    using Clock = std::chrono::steady_clock;

    void on_command_byte(uint8_t b, Actions& out);
    void on_command(std::string line, Actions& out);
    void dial(const std::string& number, Actions& out);
    // Data mode: true when the byte belongs to an escape "+++" being received.
    bool escaping(uint8_t b, Clock::time_point now, Actions& out);
    void reply(Actions& out, const char* text);

    std::unique_ptr<Endpoint> far_side_;
    ModemOptions options_;
    Journal* journal_;
    bool connected_ = false;
    bool data_mode_ = false;
    std::string line_;
    unsigned pluses_ = 0;
    Clock::time_point last_data_{};
};

}  // namespace tx::sim
