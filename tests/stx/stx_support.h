// SPDX-License-Identifier: MIT
#pragma once
// Frames written out by hand for the MirloSTX tests, and a device played from a script.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tx::stx::test {

using Bytes = std::vector<uint8_t>;

Bytes bytes_of(std::string_view text);
std::string text_of(const Bytes& bytes);

// STX, the covered text (header, FS, data section), "%.4X" of its CRC, ETX.
Bytes frame_of(std::string_view covered);
// The same with lower-case check digits.
Bytes frame_with_lower_digits(std::string_view covered);
// An answer with this header and data section.
Bytes answer(std::string_view header, std::string_view data);

// With TAVRINEX_FUZZ_CORPUS_OUT set to a folder, every frame and device stream the tests make
// is written there as a seed for the fuzz targets (fuzz/corpus/stx is made this way).
void keep_for_corpus(const Bytes& bytes);

// The command id a request carries (1 when its header is empty); 0 when it is not a frame.
uint32_t request_id(const Bytes& request);
// The data section of a request frame.
std::string request_data(const Bytes& request);

}  // namespace tx::stx::test
