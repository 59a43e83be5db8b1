// SPDX-License-Identifier: MIT
#include "device/device_types.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>

#include "platform/ascii.h"

namespace tx::device::types {

namespace {

using platform::one_of;

// Above this the classic codes do not say which flags a device has.
constexpr uint32_t kLastClassicFlagType = 171;

struct ModelRow {
    std::initializer_list<uint32_t> types;
    const char* name;
};

// First match wins.
const ModelRow kModels[] = {
    {{28, 31, 103, 104, 121, 122, 126, 140, 141, 142, 166, 167, 168}, "Vorta"},
    {{22, 23, 29, 32, 35, 38, 100, 101, 134, 135, 137, 138}, "Brisa"},
    {{43, 102, 136}, "Quenta"},
    {{107, 132, 133}, "Tilo"},
    {{116}, "Ovu"},
    {{39, 57, 109, 110, 119, 120, 146}, "Sprawdzarka cen"},
    {{37, 61}, "Ura"},
    {{117}, "Falin Ovu Plus"},
    {{118}, "Falin Ovu Prof"},
    {{127}, "Falin Ovu Max"},
    {{151, 157}, "Quenta NPB family"},
    {{152, 156}, "Tilo NPB family"},
    {{153}, "Ovu NPB family"},
    {{36}, "Programator do kas"},
    {{108}, "Resa"},
    {{128}, "Kolna E"},
    {{129}, "Kolna EFV"},
    {{130}, "KolnaF E"},
    {{131}, "KolnaF EFV"},
    {{124}, "Kolna"},
    {{125}, "KolnaF"},
};

}  // namespace

bool is_price_checker(uint32_t type) {
    // These codes count as price checkers. They later choose the goods probe command and drop the
    // generation from the identifier.
    return one_of(type, {36, 37, 39, 57, 61, 109, 110, 119, 120, 146});
}

bool is_text_access_type(uint32_t type) {
    return type >= 128 && type <= 131;
}

bool tries_mirlostx(uint32_t type, uint8_t version) {
    // Every type from 149 up tries MirloSTX; 124 and 125 do only at version 3, and 129 and 130
    // only at version 2.
    return type >= 149 || (one_of(type, {124, 125}) && version == 3) ||
           (one_of(type, {129, 130}) && version == 2);
}

std::optional<bool> classic_no_goods_limit(uint32_t type) {
    // Above 171 the answer is unknown (nullopt), not false.
    if (type > kLastClassicFlagType) return std::nullopt;
    return one_of(type, {1,   2,   5,   7,   8,   9,   13,  14,  17,  18,  34,  44,  45,
                         105, 106, 113, 124, 125, 128, 129, 130, 144, 149, 150, 159, 160});
}

std::optional<bool> classic_fpa(uint32_t type) {
    // 149, 150, 159 and 160 lie inside the classic range, yet their FPA flag is unknown.
    if (type > kLastClassicFlagType || one_of(type, {149, 150, 159, 160})) return std::nullopt;
    return one_of(type, {5, 18, 45, 106, 125, 130});
}

bool kind_has_no_goods_limit(std::string_view kind) {
    return kind == "FP" || kind == "FPA";
}

bool kind_is_fpa(std::string_view kind) {
    return kind == "FPA";
}

std::string model_name(uint32_t type) {
    for (const auto& row : kModels) {
        if (one_of(type, row.types)) return row.name;
    }
    // A type that no row names, such as 999, gets the generic name.
    return "Mirlo";
}

std::string generation_text(uint32_t type, bool no_goods_limit) {
    // Type 108 and devices without a goods limit give "0", which compose_identifier then leaves
    // out. Otherwise 103 gives "II" and 43 gives "I".
    if (type == 108 || no_goods_limit) return "0";
    return type >= 100 ? "II" : "I";
}

Remapped remap(uint32_t type, uint8_t version) {
    // 132 and 133 map to 107, and 136 maps to 102. A version below 100 gains 100, so 136 version 3
    // becomes 102 version 103; other types pass through unchanged.
    uint32_t older = one_of(type, {132, 133}) ? 107 : type == 136 ? 102 : type;
    if (older == type) return {type, version};
    return {older, static_cast<uint8_t>(version < 100 ? version + 100 : version)};
}

std::string version_text(uint8_t version) {
    char text[8];
    // At least two digits, zero-padded: 5 gives "05", while 103 stays "103".
    std::snprintf(text, sizeof text, "%02u", static_cast<unsigned>(version));
    return text;
}

UniqueShape unique_shape(uint32_t type, uint8_t version, std::string_view letter) {
    UniqueShape s;
    // Types below 100 keep UniqueShape's defaults, apart from the NPB `keep` below.
    if (type >= 100) {
        if (one_of(type, {100, 101, 102}) && version == 1 && letter == "A") {
            s.length = 12;
        } else {
            // Every type from 100 up gets the blank, except the 12-character case above, type 114
            // and the NPB family.
            s.blank_after_third = type != 114 && !is_npb_family(type);
            if ((one_of(type, {132, 133}) && version >= 3) || (type == 107 && version >= 103)) {
                s.command = 101;
                s.length = 13;
            }
        }
    }
    // NPB types keep only the first 9 characters, whatever the length.
    s.keep = is_npb_type(type) ? 9 : s.length;
    return s;
}

std::string shape_unique_number(const UniqueShape& shape, std::string_view answer) {
    // substr clamps to the answer's size, so a keep beyond the answer's length keeps all of it.
    // With the blank, "ABC12345" gives "ABC 12345"; three characters or fewer pass unchanged.
    const std::string_view number = answer.substr(0, shape.keep);
    if (!shape.blank_after_third || number.size() <= 3) return std::string(number);
    std::string shaped(number.substr(0, 3));
    shaped += ' ';
    shaped += number.substr(3);
    return shaped;
}

GoodsSource goods_source(uint32_t type) {
    // Listed types need no goods query. Types from 116 up that are not NPB ask with command 111,
    // and all others are searched.
    if (one_of(type, {44, 105, 106, 108, 124, 125, 128, 129, 130, 131})) return GoodsSource::zero;
    if (type >= 116 && !is_npb_type(type)) return GoodsSource::command_111;
    return GoodsSource::search;
}

uint8_t goods_probe_command(uint32_t type) {
    // The command whose answer tells whether a goods number exists: 172 for price checkers, 230
    // for the rest.
    return is_price_checker(type) ? 172 : 230;
}

void GoodsSearch::exists() {
    // The probe exists, so the answer is at least the probe. Once high is at most one above low,
    // low is the answer. With low 150 and high 151, the answer is 150.
    low_ = probe_;
    if (high_ - low_ <= 1) {
        answer_ = low_;
        return;
    }
    // Otherwise the next probe lies halfway: low 150 and high 200 probe 175.
    probe_ = static_cast<uint16_t>(low_ + (high_ - low_) / 2);
}

void GoodsSearch::beyond_end() {
    // Only a number never seen to exist can be low itself (goods number 1 on a device without
    // goods, or a device that contradicts itself): nothing lies below it, so stop here instead
    // of probing it for ever.
    if (probe_ == low_) {
        answer_ = low_ - 1;
        return;
    }
    // The probe does not exist, so it becomes the upper bound and the next probe lies halfway
    // below it. With low 150 and probe 175, high becomes 175 and the next probe is 162.
    high_ = probe_;
    probe_ = static_cast<uint16_t>(low_ + (probe_ - low_) / 2);
}

std::string compose_identifier(const IdentifierItems& items, uint32_t type, bool show_goods) {
    std::string out;
    auto add = [&out](const std::string& item, const char* before, const char* after) {
        // Empty items and "0" are skipped, and the others are joined by single spaces. Model "X",
        // goods 4000, generation "II" and version "05" give "X 4000 PLU II gen. ver. 05".
        if (item.empty() || item == "0") return;
        if (!out.empty()) out += ' ';
        out += before;
        out += item;
        out += after;
    };
    add(items.model, "", "");
    if (show_goods && items.largest_goods) add(std::to_string(*items.largest_goods), "", " PLU");
    // NPB types and price checkers never show a generation.
    if (!is_npb_type(type) && !is_price_checker(type)) add(items.generation, "", " gen.");
    add(items.version, "ver. ", "");
    return out;
}

}  // namespace tx::device::types
