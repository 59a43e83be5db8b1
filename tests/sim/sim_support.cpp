// SPDX-License-Identifier: MIT
#include "sim/sim_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "sim/crc.h"
#include "sim/faults.h"

namespace tx::sim::test {

// mkdtemp replaces the trailing XXXXXX in place, which is why it is handed the string's own
// writable buffer. If it fails, the constructor throws, so a TempDir never names a folder that was
// not created.
TempDir::TempDir() {
    std::string pattern = std::filesystem::temp_directory_path() / "tx-sim-XXXXXX";
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing. A folder that is already gone,
    // or cannot be fully removed, is left without complaint.
    std::filesystem::remove_all(path_, ec);
}

// The fields are read as local time, with 1-based months converted to tm's 0-based months. Setting
// tm_isdst to -1 lets mktime decide whether daylight saving applies, so 2024-06-15 12:00:00 stays
// 12:00 local instead of moving by an hour.
std::time_t local(int y, int mo, int d, int h, int mi, int s) {
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

namespace {

// The ofstream is a temporary, so it is flushed and closed at the end of its statement, before
// utimensat sets both times. Closing afterwards could change the modification time again. Failures
// of either step are ignored.
void write(const std::string& path, const Bytes& content, std::time_t when) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(content.data()), static_cast<long>(content.size()));
    timespec times[2] = {{when, 0}, {when, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
}

}  // namespace

// The values count 0..250 and then wrap, so bytes 251..255 never occur and index 251 holds 0
// again.
Bytes b_bin() {
    Bytes b(300);
    for (size_t i = 0; i < b.size(); ++i)
        b[i] = static_cast<uint8_t>(i % 251);
    return b;
}

// DOC's time is set last because creating B.BIN and EMPTY.TXT inside it changes the folder's
// modification time.
void make_test_card(const std::string& dir) {
    write(dir + "/A.TXT", bytes("hello"), local(2024, 1, 2, 10, 20, 30));
    mkdir((dir + "/DOC").c_str(), 0755);
    write(dir + "/DOC/B.BIN", b_bin(), local(2024, 12, 31, 23, 59, 59));
    write(dir + "/DOC/EMPTY.TXT", {}, local(2024, 6, 15, 12, 0, 0));
    timespec times[2] = {{local(2024, 2, 3, 4, 5, 6), 0}, {local(2024, 2, 3, 4, 5, 6), 0}};
    utimensat(AT_FDCWD, (dir + "/DOC").c_str(), times, 0);
}

Profile shipped_profile(const std::string& name) {
    std::string error;
    // The loader's error text becomes the exception message, so a bad or absent profile fails the
    // test with that text.
    auto p = load_profile(std::string(TX_SIM_PROFILES) + "/" + name + ".ini", error);
    if (!p) throw std::runtime_error(error);
    return *p;
}

TestDevice::TestDevice(const std::string& profile_name)
    : TestDevice(shipped_profile(profile_name)) {}

// The comma expression writes the card before the Device is built on dir.path(). This relies on
// member order: dir is declared before device, and session after device, because session binds
// *device.
TestDevice::TestDevice(Profile profile)
    : device(
          (make_test_card(dir.path()), std::make_unique<Device>(std::move(profile), dir.path()))) {}

void TestDevice::add_fault(const std::string& text) {
    std::string error;
    auto f = parse_fault(text, error);
    if (!f) throw std::runtime_error(error);
    device->faults().add(*f);
}

Bytes TestDevice::talk(const Bytes& in) {
    return written(session.feed(in));
}

Bytes bytes(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Each byte becomes two uppercase digits and a space, so {0x06, 0x74} gives "06 74 ". The 4-byte
// buffer holds those three characters and the terminator.
std::string hex(const Bytes& b) {
    std::string out;
    char two[4];
    for (uint8_t x : b) {
        snprintf(two, sizeof two, "%02X ", x);
        out += two;
    }
    return out;
}

Bytes esc(uint8_t code) {
    return {0x1B, code};
}

// The status 0 sits at index 0 and the payload follows. Padding with zeros brings the size to 214
// (a longer payload is cut), then the XOR of indices 1..213 is appended as byte 215. For the
// payload {5}, the check byte is 5.
Bytes reply_104(const Bytes& positions_from_2) {
    Bytes out{0};
    out.insert(out.end(), positions_from_2.begin(), positions_from_2.end());
    out.resize(214, 0);
    uint8_t x = 0;
    for (size_t i = 1; i < out.size(); ++i)
        x ^= out[i];
    out.push_back(x);
    return out;
}

Bytes open_104(const std::string& path) {
    Bytes out{3};
    out.insert(out.end(), path.begin(), path.end());
    // One sub-function byte plus 200 path bytes gives 201. A path longer than 200 characters is
    // cut.
    out.resize(201, 0);
    return out;
}

Bytes text_request(std::string_view command) {
    return cat({{0x1B, 0xB0}, bytes(command), {0x1B, 0xB3}});
}

Bytes text_answer(std::string_view payload) {
    // The length is two big-endian bytes, so a 300-byte payload gives 0x01 0x2C. Only the low 16
    // bits of the size are kept.
    return cat({{0x1B, 'r', static_cast<uint8_t>(payload.size() >> 8),
                 static_cast<uint8_t>(payload.size() & 0xFF)},
                bytes(payload)});
}

Bytes stx_frame(const std::string& header, const std::string& data) {
    std::string covered = header + '\x1C' + data;
    char digits[8];
    // The CRC-16/ARC covers the header, the FS byte and the data, and is written as four uppercase
    // hex digits before ETX. An empty header makes the frame start with STX FS.
    snprintf(digits, sizeof digits, "%04X", crc16_arc(bytes(covered)));
    return bytes('\x02' + covered + digits + '\x03');
}

std::string gs_join(std::initializer_list<std::string> fields) {
    std::string out;
    size_t i = 0;
    for (const std::string& f : fields) {
        // Separators go only between fields, so {"", "SA"} gives GS followed by "SA", and a single
        // field comes back unchanged.
        if (i++ > 0) out += '\x1D';
        out += f;
    }
    return out;
}

}  // namespace tx::sim::test
