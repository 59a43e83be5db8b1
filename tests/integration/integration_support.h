// SPDX-License-Identifier: MIT
#pragma once
// Helpers of the integration tests: a simulated device on its own card and log, served on a
// loopback TCP port, a pseudo-terminal or an in-process line, and a Driver whose channel is
// opened to it through the association, as a command frame would.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "sim/device.h"
#include "sim/inproc.h"
#include "sim/journal.h"
#include "sim/mux.h"
#include "sim/servers.h"

namespace tx::integration {

using Bytes = std::vector<uint8_t>;

// A temporary folder, removed with everything in it.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

std::string read_file(const std::string& path);

// A device of a shipped profile ("stx-150", "classic-116", ...) on a card of its own:
//   three receipt files of 1234 bytes each (make_card, seed 7) in day folders,
//   BIN/ALL.BIN   1000 bytes, i % 256 (every byte value, the frame bytes among them)
//   BIN/EMPTY.BIN 0 bytes
// Every request it serves is logged to a file of its own.
class SimDevice {
  public:
    using Tweak = std::function<void(sim::Profile&)>;
    // `tweak` changes the shipped profile before the device is made.
    explicit SimDevice(const std::string& profile_name, const Tweak& tweak = {});
    ~SimDevice();

    sim::Device& device() { return *device_; }
    const std::string& card() const { return card_; }
    // A fault table entry, KIND:REQUEST:OCCURRENCE[:ARG[:ARG2]].
    void add_fault(const std::string& entry);
    // The requests served so far as "REQUEST -> OUTCOME" (the log line without its number
    // and protocol).
    std::vector<std::string> served() const;

  private:
    TempDir dir_;
    std::string card_;
    std::string log_path_;
    FILE* log_file_ = nullptr;
    std::unique_ptr<sim::Log> log_;
    std::unique_ptr<sim::Device> device_;
};

enum class Line { tcp, pty, inproc };
const char* line_name(Line line);

// The device served on one line until stop() or destruction.
class SimLine {
  public:
    SimLine(SimDevice& device, Line line, const sim::ServeOptions& options = {});
    ~SimLine();
    SimLine(const SimLine&) = delete;
    SimLine& operator=(const SimLine&) = delete;

    Line line() const { return line_; }
    uint16_t tcp_port() const { return tcp_ ? tcp_->port() : 0; }
    // The connections of the TCP port; null on the other lines.
    const sim::ConnectionLog* tcp_connections() const {
        return tcp_ ? tcp_->connections() : nullptr;
    }
    // The in-process line (modem lines, line errors); null on the other lines.
    std::shared_ptr<link::InProcessLine> inproc_line() const;
    void stop();

    // The association of this line for the Driver: COM7 named by TAVRINEX_COM7 for the pty
    // and the in-process line, 127.0.0.1 and the port for TCP. `timeout_s` is the channel's
    // read time limit (the serial time-out or the TCP time-out).
    void associate(Driver& d, uint8_t protocol_kind, uint32_t timeout_s) const;

  private:
    Line line_;
    std::unique_ptr<sim::Simulator> tcp_;
    std::unique_ptr<sim::Simulator> pty_;
    std::unique_ptr<sim::InProcessDevice> inproc_;
};

inline constexpr uint8_t kTestCom = 7;

// Two classic devices behind a multiplexer on the in-process line COM7: the wanted one with
// device number 05 and unique number ABC12345605, the other with 03 and ABC12345603. `selected`
// gives the channel of an external multiplexer.
class DevicesBehindMux {
  public:
    DevicesBehindMux(sim::MuxSwitch how, uint8_t wanted_channel, uint8_t other_channel,
                     std::function<uint8_t()> selected = {});
    ~DevicesBehindMux();
    DevicesBehindMux(const DevicesBehindMux&) = delete;
    DevicesBehindMux& operator=(const DevicesBehindMux&) = delete;

    SimDevice wanted, other;
    sim::Journal journal;

  private:
    std::unique_ptr<sim::InProcessDevice> line_;
};

// The association of device `number` with this line in KONFIG.TXT: COM7 for the pty and the
// in-process line (link 0), the simulator's port for TCP (link 6), with "MUX" (classic) or
// "STX" (MirloSTX) and the time-out in seconds.
struct KonfigLine {
    std::string channel;  // field 2
    std::string extras;   // field 5, empty on a serial line
    std::string text;     // the whole data line with its CR LF
};
KonfigLine konfig_line(const SimLine& line, const std::string& number, const std::string& family,
                       uint32_t timeout_s);

// A temporary folder as the current directory of a test, where Driver commands find KONFIG.TXT
// and the command files; no MIRLO folder, so no TRANS.TXT.
class CommandFolder {
  public:
    CommandFolder();
    ~CommandFolder();
    CommandFolder(const CommandFolder&) = delete;
    CommandFolder& operator=(const CommandFolder&) = delete;

    const std::string& path() const { return dir_.path(); }
    void write(const std::string& name, const std::string& bytes) const;
    std::string read(const std::string& name) const;
    bool exists(const std::string& name) const;

  private:
    TempDir dir_;
    std::string old_cwd_;
};

// How long the body took.
std::chrono::milliseconds timed(const std::function<void()>& body);

// IN1 for device 1 and KONFIG.TXT with one association in the folder: the channel field, the
// time-out and identifier MIRLO, then the channel extras when given.
void associate(const CommandFolder& folder, const std::string& channel,
               const std::string& extras = {}, unsigned timeout = 5);

// The file with the date and time of header line 1 (the fields after the first three) made
// "DATE" and "TIME", so that it can be compared byte for byte.
std::string without_date_and_time(std::string file);

// Opens the channel of the association without the serial port's settling pauses.
bool open_test_channel(Driver& d);
void close_test_channel(Driver& d);

// A socket's read time limit after the channel was opened (the association gives it only at
// the open).
void set_tcp_timeout(Driver& d, uint32_t seconds);

// Hexadecimal text to bytes; nothing for an odd length or a non-digit.
bool decode_hex(const std::string& text, Bytes& out);

// The lines of TRANS.TXT without their time stamps.
std::vector<std::string> trans_lines(const std::string& path);

}  // namespace tx::integration
