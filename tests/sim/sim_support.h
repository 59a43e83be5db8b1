// SPDX-License-Identifier: MIT
#pragma once
// Helpers of the simulator tests: a small card on disk, devices from the shipped profiles,
// and the test's own builders of request and answer bytes.

#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sim/device.h"
#include "sim/session.h"

namespace tx::sim::test {

// A temporary folder, removed with everything in it.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// Local time as the card stores it.
std::time_t local(int y, int mo, int d, int h, int mi, int s);

// The test card:
//   A.TXT          "hello"             2024-01-02 10:20:30
//   DOC/           (folder)            2024-02-03 04:05:06
//   DOC/B.BIN      300 bytes i % 251   2024-12-31 23:59:59
//   DOC/EMPTY.TXT  0 bytes             2024-06-15 12:00:00
void make_test_card(const std::string& dir);
Bytes b_bin();  // the content of DOC/B.BIN

Profile shipped_profile(const std::string& name);  // "classic-116" etc.

// A device of a shipped (or given) profile on its own test card.
struct TestDevice {
    explicit TestDevice(const std::string& profile_name);
    explicit TestDevice(Profile profile);
    TempDir dir;
    std::unique_ptr<Device> device;
    Session session{*device};

    void add_fault(const std::string& text);
    // Feeds the bytes and returns what the device wrote.
    Bytes talk(const Bytes& in);
};

Bytes bytes(std::string_view text);
Bytes cat(std::initializer_list<Bytes> parts);
std::string hex(const Bytes& b);

// Classic requests.
Bytes esc(uint8_t code);
// 104: status 0, the payload at positions 2.., zeros up to 214, XOR check at 215.
Bytes reply_104(const Bytes& positions_from_2);
// 104 sub-function 3: the path padded with zeros to 200 bytes.
Bytes open_104(const std::string& path);

// Text-access envelope around a command, and the answer envelope around a payload.
Bytes text_request(std::string_view command);
Bytes text_answer(std::string_view payload);

// MirloSTX: the test's own frame writer (header = the command id, empty when 1).
Bytes stx_frame(const std::string& header, const std::string& data);
std::string gs_join(std::initializer_list<std::string> fields);

}  // namespace tx::sim::test
