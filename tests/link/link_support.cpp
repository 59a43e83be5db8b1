// SPDX-License-Identifier: MIT
#include "link_support.h"

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "driver/crc16.h"
#include "link/adapter_packet.h"
#include "link/channel.h"
#include "link/serial_port.h"
#include "platform/deadline.h"

namespace tx::link::test {

using platform::Deadline;

ScriptedPeer::ScriptedPeer(Reader read, Writer write, std::vector<Step> steps)
    : read_(std::move(read)), write_(std::move(write)), steps_(std::move(steps)) {
    // The thread starts at once, after the initializer list has set read_, write_ and steps_,
    // which run uses.
    thread_ = std::thread([this] { run(); });
}

ScriptedPeer::~ScriptedPeer() {
    // Joins so the thread never outlives the members it uses. A std::thread that is still joinable
    // when destroyed would terminate the program.
    if (thread_.joinable()) thread_.join();
}

// Bytes are recorded in sent_ without comparing them here, because the caller compares sent() with
// expected_of(). Each read asks only for what the step still lacks, so an answer goes out right
// after its own step's bytes. A shortfall after five seconds ends the script.
void ScriptedPeer::run() {
    for (const auto& step : steps_) {
        size_t have = 0;
        auto deadline = Deadline::after(std::chrono::seconds(5));
        while (have < step.expect.size() && !deadline.expired()) {
            uint8_t buffer[512];
            size_t want = std::min(sizeof buffer, step.expect.size() - have);
            size_t n = read_(buffer, want, deadline.poll_timeout());
            sent_.insert(sent_.end(), buffer, buffer + n);
            have += n;
        }
        if (have < step.expect.size()) return;
        if (!step.answer.empty()) write_(step.answer);
    }
}

void ScriptedPeer::finish() {
    // Joins first, since the thread also writes sent_. Zero-timeout reads then collect whatever
    // else is pending until a read returns 0.
    if (thread_.joinable()) thread_.join();
    uint8_t buffer[512];
    while (size_t n = read_(buffer, sizeof buffer, 0))
        sent_.insert(sent_.end(), buffer, buffer + n);
}

Bytes adapter_answer(uint8_t flags, const Bytes& payload, bool bad_crc) {
    // The first byte is a placeholder for the length. Its value is set from encoded_size of raw
    // plus the two CRC bytes. For example, flags and one payload byte give encoded_size(5).
    Bytes raw{0, flags};
    raw.insert(raw.end(), payload.begin(), payload.end());
    raw[0] = static_cast<uint8_t>(adapter::encoded_size(raw.size() + 2));
    // The CRC covers length, flags and payload and is appended low byte first. bad_crc flips bits
    // 0 and 15.
    uint16_t crc = crc16_arc(raw) ^ (bad_crc ? 0x8001 : 0);
    raw.push_back(static_cast<uint8_t>(crc & 0xFF));
    raw.push_back(static_cast<uint8_t>(crc >> 8));
    Bytes packet(adapter::kMagic.begin(), adapter::kMagic.end());
    Bytes body = adapter::encode_body(raw);
    packet.insert(packet.end(), body.begin(), body.end());
    return packet;
}

Bytes expected_of(const std::vector<Step>& steps) {
    Bytes all;
    for (const auto& step : steps)
        all.insert(all.end(), step.expect.begin(), step.expect.end());
    return all;
}

ScriptedPeer::Reader reader_of(InProcessLine& line) {
    // Captures the line by reference, so the line must outlive the peer. The millisecond timeout
    // becomes a deadline.
    return [&line](uint8_t* into, size_t size, int timeout_ms) {
        return line.device_read(std::span(into, size),
                                Deadline::after(std::chrono::milliseconds(timeout_ms)));
    };
}

ScriptedPeer::Writer writer_of(InProcessLine& line) {
    return [&line](const Bytes& bytes) { line.device_write(bytes); };
}

SerialRig::SerialRig(uint8_t channel_kind, uint32_t read_ms)
    : line(std::make_shared<InProcessLine>()) {
    // The environment variable points COM9 at the registered name, so open_channel on com 9
    // reaches this line. The delay is set to 0 before the open, and the timeouts are set after it.
    register_inprocess_line("rig", line);
    setenv("TAVRINEX_COM9", "inproc:rig", 1);
    d.assoc.channel_kind = channel_kind;
    d.assoc.com = 9;
    d.assoc.speed = 9600;
    d.assoc.parity = 2;
    d.assoc.timeout = 1;
    d.assoc.modem_write_timeout = 1;
    d.assoc.modem_read_timeout = 1;
    port::set_delay(d, 0);
    open_channel(d);
    port::set_timeouts_ms(d, 1000, read_ms);
}

SerialRig::~SerialRig() {
    d.link.keep_open = false;
    close_channel(d);
    // Undoes the constructor in reverse order: closes the channel, unregisters the line, then
    // removes the variable.
    unregister_inprocess_line("rig");
    unsetenv("TAVRINEX_COM9");
}

Bytes SerialRig::play(std::vector<Step> steps, const std::function<void()>& body) {
    // The peer is already reading before body runs. finish then gathers the bytes body sent after
    // the last step.
    ScriptedPeer peer(reader_of(*line), writer_of(*line), std::move(steps));
    body();
    peer.finish();
    return peer.sent();
}

namespace {

struct TempFolder {
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "txlinkXXXXXX").string();
        // mkdtemp rewrites the XXXXXX in place. On failure path stays empty, and temp_path then
        // yields "/" followed by the name.
        if (mkdtemp(pattern.data())) path = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
    std::string path;
};

}  // namespace

std::string temp_path(const std::string& name) {
    // Static, so a single folder serves the whole run. It is created on the first call and removed
    // at program exit.
    static TempFolder folder;
    return folder.path + "/" + name;
}

}  // namespace tx::link::test
