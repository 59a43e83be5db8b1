// SPDX-License-Identifier: MIT
#include "fuzz/played_device.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "backup/sd_card.h"
#include "driver/crc16.h"
#include "link/adapter_packet.h"
#include "link/classic_answer.h"
#include "stx/frame.h"

namespace tx::fuzz {

namespace {

// Each reply104 answer is padded or cut to kReply104 - 1 = 214 bytes and then gets one check byte,
// so it always ends up exactly 215 bytes long.
constexpr size_t kReply104 = 215;  // status, positions 2..214 and the check byte
constexpr uint8_t kTextOpen = 0xB0;

void append(std::vector<uint8_t>& out, std::string_view text) {
    out.insert(out.end(), text.begin(), text.end());
}

// Builds ESC, 'r', a big-endian 16-bit length and the payload, cut to 65535 bytes so that the
// length fits. For example, a 300-byte payload gets the length bytes 0x01 0x2C.
std::vector<uint8_t> enveloped(const std::vector<uint8_t>& payload) {
    const size_t n = std::min<size_t>(payload.size(), 0xFFFF);
    std::vector<uint8_t> out{link::kEsc, 'r', static_cast<uint8_t>(n >> 8),
                             static_cast<uint8_t>(n & 0xFF)};
    out.insert(out.end(), payload.begin(), payload.begin() + static_cast<ptrdiff_t>(n));
    return out;
}

// "LeBRAW" opens a file: its blocks' checksum starts again.
bool opens_a_file(const std::vector<uint8_t>& request) {
    // Matches only when the request is at least eight bytes long and starts with ESC, kTextOpen
    // and then "LeBRAW".
    static constexpr std::string_view kOpen = "LeBRAW";
    return request.size() >= 2 + kOpen.size() && request[0] == link::kEsc &&
           request[1] == kTextOpen && std::equal(kOpen.begin(), kOpen.end(), request.begin() + 2);
}

std::vector<uint8_t> answer_packet(std::span<const uint8_t> bytes) {
    // The raw body is a size byte, then the flags (0 for empty input), then the payload. It is cut
    // to kMaxRawBody - 2 so the two CRC bytes still fit. The size byte is written after the cut
    // and counts those CRC bytes.
    std::vector<uint8_t> raw{0, bytes.empty() ? uint8_t{0} : bytes[0]};
    if (!bytes.empty()) raw.insert(raw.end(), bytes.begin() + 1, bytes.end());
    raw.resize(std::min(raw.size(), link::adapter::kMaxRawBody - 2));
    raw[0] = static_cast<uint8_t>(link::adapter::encoded_size(raw.size() + 2));
    // The CRC covers the size byte, the flags and the payload, and is appended low byte first. The
    // magic is then put in front of the encoded body.
    uint16_t crc = crc16_arc(raw);
    raw.push_back(static_cast<uint8_t>(crc & 0xFF));
    raw.push_back(static_cast<uint8_t>(crc >> 8));
    std::vector<uint8_t> packet(link::adapter::kMagic.begin(), link::adapter::kMagic.end());
    auto body = link::adapter::encode_body(raw);
    packet.insert(packet.end(), body.begin(), body.end());
    return packet;
}

// A MirloSTX answer to the request with this id, or the bytes as they are when they cannot be
// a data section.
std::vector<uint8_t> answer_frame(uint32_t id, std::span<const uint8_t> bytes) {
    stx::Frame frame;
    frame.header[stx::kCommandId] = stx::make_field(std::to_string(id), 0);
    frame.data = stx::make_field(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), 0);
    std::vector<uint8_t> out;
    // If the frame cannot be built or is longer than an answer may be, the plain bytes are sent
    // instead.
    if (stx::build_frame(frame, out) != stx::BuildResult::ok || out.size() > stx::kAnswerMax)
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    return out;
}

}  // namespace

PlayedDevice::PlayedDevice(const Driver& d, std::span<const uint8_t> script)
    : d_(d), script_(script) {}

int PlayedDevice::write(std::span<const uint8_t> bytes, platform::Deadline, size_t& written) {
    // A request of a few bytes is all the device needs to hear; a flood is not kept.
    if (heard_.size() < 8192) heard_.insert(heard_.end(), bytes.begin(), bytes.end());
    // Every write reports all its bytes as written.
    written = bytes.size();
    return 0;
}

int PlayedDevice::read(std::span<uint8_t> into, platform::Deadline, size_t& got) {
    got = 0;
    // An empty answer is a read that times out.
    if (at_ >= pending_.size() && (!next_answer() || pending_.empty())) return 0;
    got = std::min(into.size(), pending_.size() - at_);
    std::copy_n(pending_.begin() + static_cast<ptrdiff_t>(at_), got, into.begin());
    at_ += got;
    return 0;
}

int PlayedDevice::purge() {
    // Drops the rest of the current answer, so the next read takes a new answer from the script.
    pending_.clear();
    at_ = 0;
    return 0;
}

int PlayedDevice::modem_lines(uint8_t& lines) {
    // CTS, DSR and carrier are always reported as on.
    lines = link::kLineCts | link::kLineDsr | link::kLineCarrier;
    return 0;
}

int PlayedDevice::line_errors(link::LineErrorCounts& counts) {
    counts = {};
    return 0;
}

bool PlayedDevice::next_answer() {
    // Fewer than three bytes left cannot hold a shape byte and a length, so the script has ended.
    if (script_.size() < 3) return false;
    // The shape is the byte modulo Shape::count (8). For example, 0x0B gives 3, which is reply104.
    const auto kind = static_cast<Shape>(script_[0] % static_cast<uint8_t>(Shape::count));
    const size_t length = script_[1] << 8 | script_[2];
    script_ = script_.subspan(3);
    // A length longer than what is left takes only the remaining bytes.
    auto bytes = script_.first(std::min(length, script_.size()));
    script_ = script_.subspan(bytes.size());
    // The reset must come before shape(), because a block answer adds to the checksum. heard_ is
    // cleared afterwards, so the next answer sees only the requests sent after this one.
    if (opens_a_file(heard_)) file_checksum_ = 0;
    pending_.clear();
    at_ = 0;
    shape(kind, bytes);
    heard_.clear();
    return true;
}

void PlayedDevice::shape(Shape kind, std::span<const uint8_t> bytes) {
    // The id is read from the Driver's current request when the answer is made, so frame answers
    // the request just sent and foreign uses the next id.
    const uint32_t id = d_.stx.request.header[stx::kCommandId].number;
    std::vector<uint8_t> payload;
    switch (kind) {
        case Shape::raw:
            pending_.assign(bytes.begin(), bytes.end());
            return;
        case Shape::frame:
            pending_ = answer_frame(id, bytes);
            return;
        case Shape::foreign:
            pending_ = answer_frame(id + 1, bytes);
            return;
        case Shape::reply104: {
            const size_t n = std::min(bytes.size(), kReply104 - 1);
            pending_.assign(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(n));
            pending_.resize(kReply104 - 1, 0);
            uint8_t sum = 0;
            // The check byte is the XOR of positions 1 and up, leaving out the status byte at
            // index 0.
            for (size_t k = 1; k < pending_.size(); ++k)
                sum ^= pending_[k];
            pending_.push_back(sum);
            return;
        }
        case Shape::envelope:
            pending_ = enveloped(std::vector<uint8_t>(bytes.begin(), bytes.end()));
            return;
        case Shape::block: {
            append(payload, "LeC");
            payload.insert(payload.end(), bytes.begin(), bytes.end());
            payload.push_back('\n');
            // This CRC covers only the block's bytes, not "LeC" or the LF, and is written high
            // byte first.
            uint16_t crc = crc16_arc(bytes);
            payload.push_back(static_cast<uint8_t>(crc >> 8));
            payload.push_back(static_cast<uint8_t>(crc & 0xFF));
            file_checksum_ =
                backup::add_to_file_checksum(file_checksum_, bytes.data(), bytes.size());
            pending_ = enveloped(payload);
            return;
        }
        case Shape::end:
            append(payload, "LeE");
            // The four checksum bytes are written high byte first.
            for (int shift = 24; shift >= 0; shift -= 8)
                payload.push_back(static_cast<uint8_t>(file_checksum_ >> shift));
            pending_ = enveloped(payload);
            return;
        case Shape::packet:
            pending_ = answer_packet(bytes);
            return;
        // This case is never reached, because next_answer takes the shape modulo count.
        case Shape::count:
            return;
    }
}

void open_played_channel(Driver& d, std::span<const uint8_t> script, uint8_t channel_kind,
                         uint8_t protocol_kind) {
    d.assoc.channel_kind = channel_kind;
    d.assoc.protocol_kind = protocol_kind;
    d.assoc.com = 1;
    d.assoc.speed = 9600;
    d.assoc.timeout = 1;
    d.assoc.modem_read_timeout = 1;
    d.assoc.modem_write_timeout = 1;
    d.assoc.tries = 2;
    // The channel is marked open by setting its fields, without opening any port. The played
    // device becomes the backend of the selected port.
    d.link.serial->port_delay = 0;
    auto& port = d.link.serial->ports[d.link.serial->selector];
    // The device keeps a reference to d so it can read the request id, so d must outlive this port
    // backend.
    port.backend = std::make_shared<PlayedDevice>(d, script);
    port.handle = 0x40000000 + d.link.serial->selector;
    port.number = 1;
    port.baud = 115200;
    port.read_timeout = 1;
    port.write_timeout = 1;
    port.read_limit_ms = 1000;
    port.write_limit_ms = 1000;
    d.link.channel_open = true;
    d.link.open_target.kind = channel_kind;
    d.link.open_target.com = 1;
    d.link.fresh_channel = true;
}

}  // namespace tx::fuzz
