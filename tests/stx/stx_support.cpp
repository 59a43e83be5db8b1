// SPDX-License-Identifier: MIT
#include "stx/stx_support.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "driver/crc16.h"

namespace tx::stx::test {

// The conversion is byte for byte, with no character encoding applied; `text_of` is its inverse.
Bytes bytes_of(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

std::string text_of(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

namespace {

// The CRC is taken over the covered bytes only, not STX or ETX; `digits` has room for four hex
// digits and the terminator, and only the four digits are copied. A covered text of n bytes gives
// a frame of n + 6 bytes.
Bytes framed(std::string_view covered, const char* digits_format) {
    Bytes covered_bytes = bytes_of(covered);
    char digits[5];
    std::snprintf(digits, sizeof digits, digits_format,
                  static_cast<unsigned>(crc16_arc(covered_bytes)));
    Bytes out{0x02};
    out.insert(out.end(), covered_bytes.begin(), covered_bytes.end());
    out.insert(out.end(), digits, digits + 4);
    out.push_back(0x03);
    return out;
}

}  // namespace

// The folder is read from the environment once, on the first call. Files are named after an FNV-1a
// 64-bit hash of their bytes, printed as 16 hex digits, so identical streams land in the same file
// instead of piling up copies.
void keep_for_corpus(const Bytes& bytes) {
    static const char* folder = std::getenv("TAVRINEX_FUZZ_CORPUS_OUT");
    if (folder == nullptr || bytes.empty()) return;
    uint64_t hash = 0xcbf29ce484222325u;
    for (uint8_t b : bytes)
        hash = (hash ^ b) * 0x100000001b3u;
    char name[32];
    std::snprintf(name, sizeof name, "/%016llx", static_cast<unsigned long long>(hash));
    std::ofstream(std::string(folder) + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

Bytes frame_of(std::string_view covered) {
    Bytes frame = framed(covered, "%.4X");
    keep_for_corpus(frame);
    return frame;
}

Bytes frame_with_lower_digits(std::string_view covered) {
    Bytes frame = framed(covered, "%.4x");
    keep_for_corpus(frame);
    return frame;
}

Bytes answer(std::string_view header, std::string_view data) {
    std::string covered(header);
    covered += '\x1C';
    covered += data;
    return frame_of(covered);
}

// Seven bytes is the smallest frame: STX, FS, four check digits and ETX. The header runs from
// after STX up to the first FS; `stoul` throws on a header without leading digits.
uint32_t request_id(const Bytes& request) {
    std::string text = text_of(request);
    size_t fs = text.find('\x1C');
    if (text.size() < 7 || text[0] != '\x02' || fs == std::string::npos) return 0;
    std::string header = text.substr(1, fs - 1);
    return header.empty() ? 1 : static_cast<uint32_t>(std::stoul(header));
}

// The data runs from after the first FS up to the last five bytes, the four check digits and ETX.
// Example: STX,"12",FS,"AB","1234",ETX has 11 bytes and FS at 3, giving `substr(4, 11 - 5 - 4)` =
// "AB". The STX is not checked here.
std::string request_data(const Bytes& request) {
    std::string text = text_of(request);
    size_t fs = text.find('\x1C');
    if (text.size() < 7 || fs == std::string::npos) return {};
    return text.substr(fs + 1, text.size() - 5 - (fs + 1));
}

}  // namespace tx::stx::test
