// SPDX-License-Identifier: MIT
#pragma once
// The main window against the device simulator: a simulated device on a card of its own, a
// window in a temporary current folder whose messages are recorded instead of shown, and a
// viewer script that records how it was started.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <string>

#include "app/app_test_support.h"
#include "app/main_window.h"
#include "sim/device.h"
#include "sim/servers.h"

namespace tx::app::test {

// A device of a shipped profile ("stx-150", "classic-116") on a generated card, served on a
// loopback TCP port or a pseudo-terminal; its backup folder is the profile's, which the
// window's backup list shows.
class SimulatedDevice {
  public:
    enum class Line { tcp, pty };
    // `line_speed`: on a pty, the only speed the device hears (0: any).
    SimulatedDevice(const char* profile, Line line, const char* card_state = nullptr,
                    const std::function<void(sim::Profile&)>& edit = {}, uint32_t line_speed = 0);
    ~SimulatedDevice();
    void add_fault(const char* fault);
    // The device goes away: its port refuses connections, its terminal closes.
    void stop() { simulator_->stop(); }
    uint16_t port() const { return simulator_->port(); }
    std::string pty() const { return simulator_->pty_path(); }
    sim::Device& device() { return *device_; }

  private:
    QTemporaryDir dir_;
    std::unique_ptr<sim::Device> device_;
    std::unique_ptr<sim::Simulator> simulator_;
};

struct Message {
    QString caption;
    QString text;
};

// A window on tavrinex.ini's "[PARAMETERS]" lines, created as the program creates it; its
// message boxes are recorded.
class WindowUnderTest {
  public:
    WindowUnderTest(const InTempFolder& folder, const QByteArray& ini_lines);
    TfParametryPolaczenia& window() { return *window_; }
    const QList<Message>& messages() const { return messages_; }
    QString log() const;  // tavrinex.log decoded from CP1250
    QStringList list() const;

  private:
    QList<Message> messages_;
    std::unique_ptr<TfParametryPolaczenia> window_;
};

// A shell script in a folder with a blank in its name that writes its current folder and its
// arguments, one per line, to a file beside it.
class RecordingViewer {
  public:
    RecordingViewer();
    QString path() const { return dir_.filePath(QStringLiteral("viewer dir/viewer.sh")); }
    QString folder() const { return dir_.filePath(QStringLiteral("viewer dir")); }
    // The recorded lines, once the script has run (waits up to 20 s).
    QStringList record() const;
    bool ran() const;

  private:
    QTemporaryDir dir_;
};

// The lines of TRANS.TXT that start a command, from a MIRLO folder made for the test.
class CommandLog {
  public:
    CommandLog();
    ~CommandLog();
    int starts(const char* command) const;

  private:
    QTemporaryDir dir_;
};

}  // namespace tx::app::test
