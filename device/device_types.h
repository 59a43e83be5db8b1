// SPDX-License-Identifier: MIT
#pragma once
// What a device type code (and its program version) tells about the device: model name,
// protocol variants, flags and the shape of its numbers. Pure functions over the codes, shared
// by the identification, the queries and the classic exchange.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "link/classic.h"

namespace tx::device::types {

// The NPB types and family, which the classic exchange also varies by.
using link::is_npb_family;
using link::is_npb_type;

// 36, 37, 39, 57, 61, 109, 110, 119, 120, 146: price checkers and programmers. They never go
// into ECRTBUF.TXT, show no generation and probe goods numbers with command 172.
bool is_price_checker(uint32_t type);

// 128 to 131: the 40-column printers whose card is read with the text commands.
bool is_text_access_type(uint32_t type);

// Whether a device of this type on the classic protocol is tried with MirloSTX first.
bool tries_mirlostx(uint32_t type, uint8_t version);

// The flags on the classic protocol; nullopt where only the MirloSTX identification knows.
std::optional<bool> classic_no_goods_limit(uint32_t type);
std::optional<bool> classic_fpa(uint32_t type);

// The MirloSTX device kind (field G of "XTR"): FP and FPA have no goods limit.
bool kind_has_no_goods_limit(std::string_view kind);
bool kind_is_fpa(std::string_view kind);

// The model name by type code, for a device without information block 1.
std::string model_name(uint32_t type);

// "0" for type 108 or without goods limit, "II" for 100 and above, else "I".
std::string generation_text(uint32_t type, bool no_goods_limit);

// 132/133 are shown as 107 and 136 as 102, their versions below 100 marked by adding 100.
struct Remapped {
    uint32_t type;
    uint8_t version;
};
Remapped remap(uint32_t type, uint8_t version);

// The version as text of at least two digits.
std::string version_text(uint8_t version);

// How the classic protocol reads the unique number when information block 128 has none.
struct UniqueShape {
    uint8_t command = 113;
    uint8_t length = 11;  // characters in the answer (confirmation length - 1)
    uint8_t keep = 11;    // characters of the answer that make the number
    bool blank_after_third = false;
};
UniqueShape unique_shape(uint32_t type, uint8_t version, std::string_view letter);
// The unique number from the answer's characters.
std::string shape_unique_number(const UniqueShape& shape, std::string_view answer);

// Where the classic protocol finds the largest goods number: nowhere (it is 0), command 111
// (a refusal falls back to the search), or a search that probes goods numbers.
enum class GoodsSource { zero, command_111, search };
GoodsSource goods_source(uint32_t type);
// The command that probes one goods number: 172 for the price checkers, else 230.
uint8_t goods_probe_command(uint32_t type);

// The binary search over goods numbers 1..65535: probe(), then the device's verdict.
class GoodsSearch {
  public:
    uint16_t probe() const { return probe_; }
    void exists();      // the probed number exists
    void beyond_end();  // the probed number lies beyond the last one
    std::optional<uint32_t> answer() const { return answer_; }

  private:
    uint32_t low_ = 1, high_ = 65535;
    uint16_t probe_ = 65535;
    std::optional<uint32_t> answer_;
};

// The items an identifier is made of (ECRTBUF.TXT fields 4 to 7 are the same items).
struct IdentifierItems {
    std::string model;
    std::optional<uint32_t> largest_goods;  // empty: unknown
    std::string generation;
    std::string version;  // the version text
};

// The items joined by single blanks: model, "N PLU", "G gen.", "ver. V"; an empty item or one
// of "0" is left out, the goods while unknown or when not shown, the generation for the
// types that have none.
std::string compose_identifier(const IdentifierItems& items, uint32_t type, bool show_goods);

}  // namespace tx::device::types
