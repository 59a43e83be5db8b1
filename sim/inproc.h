// SPDX-License-Identifier: MIT
#pragma once
// The in-process transport: a device served on the link layer's in-process serial line, so a
// test can point the Driver at "inproc:NAME" and have modem lines, line errors and pacing
// that a pseudo-terminal lacks. Lives in its own library (tx_sim_inproc) because it needs the
// link layer; the rest of the simulator needs nothing of the Driver.

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "link/inproc_line.h"
#include "sim/transport.h"

namespace tx::sim {

class LineStream : public ByteStream {
  public:
    LineStream(std::shared_ptr<link::InProcessLine> line, const StopSignal& stop)
        : line_(std::move(line)), stop_(stop) {}

    ReadEnd read(Bytes& into, platform::Deadline deadline) override;
    bool write(std::span<const uint8_t> bytes) override;
    bool wait(platform::Deadline deadline) override;
    bool wait_for(int fd) override;
    // A serial device cannot close a line: it goes silent with its lines down, and is back
    // (CTS, DSR, carrier) when the PC sends again.
    void hang_up() override;
    bool paces(uint32_t baud) override;
    void set_lines(uint8_t lines) override;

    static constexpr uint8_t kLinesUp = link::kLineCts | link::kLineDsr | link::kLineCarrier;

  private:
    std::shared_ptr<link::InProcessLine> line_;
    const StopSignal& stop_;
    bool down_ = false;
};

// A fresh endpoint for the line (a line-switched multiplexer reads the PC's lines from it).
using LineEndpointFactory = std::function<std::unique_ptr<Endpoint>(link::InProcessLine& line)>;

// A device on a registered in-process line, served in a thread of its own. Stopping it
// closes the line. The device must outlive it.
class InProcessDevice {
  public:
    static std::unique_ptr<InProcessDevice> start(Device& device, const std::string& name,
                                                  const ServeOptions& options = {});
    // Equipment in front of devices on the line; `lines` are the modem lines it starts with.
    static std::unique_ptr<InProcessDevice> start(LineEndpointFactory make, const std::string& name,
                                                  const ServeOptions& options = {},
                                                  uint8_t lines = LineStream::kLinesUp);
    ~InProcessDevice();

    void stop();
    const std::shared_ptr<link::InProcessLine>& line() const { return line_; }
    // The device path for the Driver, e.g. in TAVRINEX_COM1.
    std::string device_path() const { return "inproc:" + name_; }

  private:
    InProcessDevice() = default;

    std::string name_;
    std::shared_ptr<link::InProcessLine> line_;
    StopSignal stop_;
    std::thread thread_;
};

}  // namespace tx::sim
