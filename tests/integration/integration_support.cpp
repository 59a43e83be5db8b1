// SPDX-License-Identifier: MIT
#include "integration/integration_support.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "link/channel.h"
#include "link/serial_port.h"
#include "sim/make_card.h"
#include "sim/profile.h"

namespace tx::integration {

namespace fs = std::filesystem;

// mkdtemp replaces the trailing XXXXXX in the buffer itself, so the string holds the created
// folder's name afterwards; failure throws rather than leaving an empty path.
TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "tx-integration-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("no temporary folder");
    path_ = pattern;
}

// The error_code overload keeps the destructor from throwing when the folder cannot be removed.
TempDir::~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

// Reads in binary mode, so CR LF pairs reach the caller unchanged; a file that cannot be opened
// gives an empty string.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

namespace {

void write_file(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// Builds the card through the simulator, then adds two binary files. ALL.BIN holds 1000 bytes
// counting 0 to 255 and wrapping, so byte 999 is 999 % 256 = 231. EMPTY.BIN has zero bytes.
void make_integration_card(const std::string& dir) {
    std::string error;
    if (!sim::make_card({dir, 3, 1234, 7}, error)) throw std::runtime_error(error);
    fs::create_directories(dir + "/BIN");
    Bytes all(1000);
    for (size_t i = 0; i < all.size(); ++i)
        all[i] = static_cast<uint8_t>(i % 256);
    write_file(dir + "/BIN/ALL.BIN", all);
    write_file(dir + "/BIN/EMPTY.BIN", {});
}

// The profile named "classic-116" is read from TX_SIM_PROFILES/classic-116.ini; the loader's error
// text becomes the exception message.
sim::Profile shipped(const std::string& name) {
    std::string error;
    auto p = sim::load_profile(std::string(TX_SIM_PROFILES) + "/" + name + ".ini", error);
    if (!p) throw std::runtime_error(error);
    return *p;
}

}  // namespace

SimDevice::SimDevice(const std::string& profile_name, const Tweak& tweak)
    : card_(dir_.path() + "/card"), log_path_(dir_.path() + "/sim.log") {
    // The tweak runs on the loaded profile before the device is built, so the device starts with
    // the changed values.
    sim::Profile profile = shipped(profile_name);
    if (tweak) tweak(profile);
    make_integration_card(card_);
    // The log file is opened before the device exists, so set_log hands it a log that is ready
    // from the first exchange.
    log_file_ = std::fopen(log_path_.c_str(), "w");
    log_ = std::make_unique<sim::Log>(log_file_);
    device_ = std::make_unique<sim::Device>(std::move(profile), card_);
    device_->set_log(log_.get());
}

SimDevice::~SimDevice() {
    // The log is detached before its FILE is closed, so the device, destroyed later with the
    // members, cannot write to a closed stream.
    device_->set_log(nullptr);
    if (log_file_) std::fclose(log_file_);
}

void SimDevice::add_fault(const std::string& entry) {
    std::string error;
    auto fault = sim::parse_fault(entry, error);
    if (!fault) throw std::runtime_error(entry + ": " + error);
    device_->faults().add(std::move(*fault));
}

// Each log line loses its first two space-separated fields. With no space, number_end + 1 wraps to
// 0, the second find also fails and the whole line is kept.
std::vector<std::string> SimDevice::served() const {
    // Every line is flushed before its answer leaves the device.
    std::istringstream in(read_file(log_path_));
    std::vector<std::string> out;
    std::string line;
    while (std::getline(in, line)) {
        size_t number_end = line.find(' ');
        size_t protocol_end = line.find(' ', number_end + 1);
        out.push_back(protocol_end == std::string::npos ? line : line.substr(protocol_end + 1));
    }
    return out;
}

const char* line_name(Line line) {
    switch (line) {
        case Line::tcp:
            return "Tcp";
        case Line::pty:
            return "Pty";
        case Line::inproc:
            return "InProcess";
    }
    // Reached only for a value outside the three enumerators.
    return "";
}

SimLine::SimLine(SimDevice& device, Line line, const sim::ServeOptions& options) : line_(line) {
    std::string error;
    const std::string com = "TAVRINEX_COM" + std::to_string(kTestCom);
    switch (line) {
        case Line::tcp:
            // Port 0 lets the system pick a free port, which tcp_port() reports afterwards.
            tcp_ = sim::Simulator::start_tcp(device.device(), 0, options, error);
            break;
        case Line::pty:
            pty_ = sim::Simulator::start_pty(device.device(), options, error);
            // The driver finds the test COM number's device through the TAVRINEX_COM<n> variable,
            // so the pty and in-process lines export their paths there.
            if (pty_) setenv(com.c_str(), pty_->pty_path().c_str(), 1);
            break;
        case Line::inproc:
            inproc_ = sim::InProcessDevice::start(device.device(), "integration");
            setenv(com.c_str(), inproc_->device_path().c_str(), 1);
            break;
    }
    // The in-process start fills no error text, so a failure there throws with an empty reason.
    if (!tcp_ && !pty_ && !inproc_) throw std::runtime_error("simulator not started: " + error);
}

SimLine::~SimLine() {
    stop();
    unsetenv(("TAVRINEX_COM" + std::to_string(kTestCom)).c_str());
}

std::shared_ptr<link::InProcessLine> SimLine::inproc_line() const {
    return inproc_ ? inproc_->line() : nullptr;
}

void SimLine::stop() {
    if (tcp_) tcp_->stop();
    if (pty_) pty_->stop();
    if (inproc_) inproc_->stop();
}

// A TCP line needs only host, port and timeout and returns before the serial fields. A serial line
// gets 9600 b/s, parity 0 for protocol kind 2 and 2 for any other kind.
void SimLine::associate(Driver& d, uint8_t protocol_kind, uint32_t timeout_s) const {
    auto& a = d.assoc;
    a.protocol_kind = protocol_kind;
    if (line_ == Line::tcp) {
        a.channel_kind = link::kTcpChannel;
        a.host = "127.0.0.1";
        a.tcp_port = tcp_port();
        a.tcp_timeout = timeout_s;
        return;
    }
    a.channel_kind = link::kSerialChannel;
    a.com = kTestCom;
    a.speed = 9600;
    a.parity = protocol_kind == 2 ? 0 : 2;
    a.timeout = timeout_s;
}

KonfigLine konfig_line(const SimLine& line, const std::string& number, const std::string& family,
                       uint32_t timeout_s) {
    const std::string seconds = std::to_string(timeout_s);
    KonfigLine k;
    if (line.line() == Line::tcp) {
        k.channel = "COM1:9600:" + family + "6:0";
        k.extras =
            "SIM:3001:127.0.0.1:" + std::to_string(line.tcp_port()) + ":12345678:" + seconds + ":3";
    } else {
        k.channel = "COM" + std::to_string(kTestCom) + ":9600:" + family + "0:1";
    }
    k.text = "$" + number + "\t" + k.channel + "\t" + seconds + "\tMIRLO";
    if (!k.extras.empty()) k.text += "\t" + k.extras;
    k.text += "\r\n";
    return k;
}

CommandFolder::CommandFolder() {
    // The process's working folder changes for the object's lifetime; the destructor restores the
    // saved one, so nested folders must end in reverse order.
    old_cwd_ = fs::current_path().string();
    fs::current_path(dir_.path());
    setenv("TAVRINEX_MIRLO_DIR", (dir_.path() + "/MIRLO").c_str(), 1);
}

CommandFolder::~CommandFolder() {
    std::error_code ignored;
    fs::current_path(old_cwd_, ignored);
    unsetenv("TAVRINEX_MIRLO_DIR");
}

// The file is overwritten each time, not appended to.
void CommandFolder::write(const std::string& name, const std::string& bytes) const {
    std::ofstream(dir_.path() + "/" + name, std::ios::binary) << bytes;
}

std::string CommandFolder::read(const std::string& name) const {
    return read_file(dir_.path() + "/" + name);
}

bool CommandFolder::exists(const std::string& name) const {
    return fs::exists(dir_.path() + "/" + name);
}

namespace {

// Number "05" gives device number "05" and unique number "ABC12345605".
SimDevice::Tweak numbered(const std::string& number) {
    return [number](sim::Profile& p) {
        p.device_number = number;
        p.unique_number = "ABC123456" + number;
    };
}

}  // namespace

DevicesBehindMux::DevicesBehindMux(sim::MuxSwitch how, uint8_t wanted_channel,
                                   uint8_t other_channel, std::function<uint8_t()> selected)
    : wanted("classic-116", numbered("05")), other("classic-116", numbered("03")) {
    // The factory captures this and reads wanted, other and journal, so those members must outlive
    // line_. In lines mode the selector ignores selected and reads the channel from the PC's line
    // state.
    line_ = sim::InProcessDevice::start(
        [=, this](link::InProcessLine& line) {
            sim::Multiplexer::Channels channels;
            channels[wanted_channel] = std::make_unique<sim::Session>(wanted.device());
            channels[other_channel] = std::make_unique<sim::Session>(other.device());
            auto pick = selected;
            if (how == sim::MuxSwitch::lines)
                pick = [&line] { return sim::channel_of_lines(line.pc_lines()); };
            return std::make_unique<sim::Multiplexer>(how, std::move(channels), pick, &journal);
        },
        "mux");
    setenv(("TAVRINEX_COM" + std::to_string(kTestCom)).c_str(), line_->device_path().c_str(), 1);
}

// The line is stopped before the variable goes, so the multiplexer is no longer serving when the
// path disappears.
DevicesBehindMux::~DevicesBehindMux() {
    line_->stop();
    unsetenv(("TAVRINEX_COM" + std::to_string(kTestCom)).c_str());
}

std::chrono::milliseconds timed(const std::function<void()>& body) {
    auto begin = std::chrono::steady_clock::now();
    body();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 begin);
}

// Writes the same one-device input file as the fixtures and a KONFIG.TXT line built from the given
// channel text, timeout and optional extras.
void associate(const CommandFolder& folder, const std::string& channel, const std::string& extras,
               unsigned timeout) {
    folder.write("in1", "#1\r\n#\r\n#\r\n");
    std::string line = "$1\t" + channel + "\t" + std::to_string(timeout) + "\tMIRLO";
    if (!extras.empty()) line += "\t" + extras;
    folder.write("KONFIG.TXT", line + "\r\n");
}

// ^ matches only at the start of the text and only the first match is replaced, so only the first
// line's fourth and fifth tab fields become DATE and TIME.
std::string without_date_and_time(std::string file) {
    static const std::regex stamp(
        R"(^(#[^\t]*\t[^\t]*\t[^\t]*\t)\d{4}\.\d{2}\.\d{2}\t\d{2}:\d{2}\t)");
    return std::regex_replace(file, stamp, "$1DATE\tTIME\t",
                              std::regex_constants::format_first_only);
}

// The delay is set to zero first; success needs both an open channel and error number 0.
bool open_test_channel(Driver& d) {
    link::port::set_delay(d, 0);
    link::open_channel(d);
    return d.link.channel_open && d.error.number == 0;
}

void close_test_channel(Driver& d) {
    // keep_open is cleared first, so a channel a test opened with keep-open set is also closed.
    d.link.keep_open = false;
    link::close_channel(d);
}

void set_tcp_timeout(Driver& d, uint32_t seconds) {
    // This sets the timeout of the socket the selector currently points at; net must already
    // exist.
    d.link.net->sockets[d.link.net->selector].timeout = seconds;
}

// "0aFF" decodes to {10, 255}. An odd length fails before out is touched; a bad digit fails with
// out partly filled.
bool decode_hex(const std::string& text, Bytes& out) {
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    if (text.size() % 2 != 0) return false;
    out.clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        int high = digit(text[i]), low = digit(text[i + 1]);
        if (high < 0 || low < 0) return false;
        out.push_back(static_cast<uint8_t>(high * 16 + low));
    }
    return true;
}

std::vector<std::string> trans_lines(const std::string& path) {
    std::istringstream in(read_file(path));
    std::vector<std::string> out;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // "[YYYY.MM.DD hh:mm:ss]: "
        out.push_back(line.rfind("[", 0) == 0 && line.size() >= 23 ? line.substr(23) : line);
    }
    return out;
}

}  // namespace tx::integration
