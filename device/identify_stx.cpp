// SPDX-License-Identifier: MIT
#include "device/identify_stx.h"

#include <cstdint>

#include "device/device_types.h"
#include "driver/errors.h"
#include "platform/ascii.h"
#include "stx/exchange.h"

namespace tx::device {

namespace {

using stx::answer_field;
using stx::field_number;

// What "XTR" says of the device.
struct StxIdentity {
    // model comes from field B, type from C, version from E, letter from ^ and kind from G.
    std::string model;
    uint32_t type = 0;
    uint8_t version = 0;
    std::string letter;
    std::string kind;
};

// Reads the answer of "XTR": each of B, C, D, E, F, ^ and G exactly once.
bool xtr_fields(Driver& d, StxIdentity& id) {
    auto b = answer_field(d, 'B'), c = answer_field(d, 'C'), dd = answer_field(d, 'D'),
         e = answer_field(d, 'E'), f = answer_field(d, 'F'), letter = answer_field(d, '^'),
         g = answer_field(d, 'G');
    // D and F must be present, though their contents are not used.
    if (!b || !c || !dd || !e || !f || !letter || !g) return false;
    auto type = field_number(*c, 0, UINT32_MAX);
    auto version = field_number(*e, 0, 255);
    // The type must fit 32 bits, the version must fit a byte and the letter must be exactly one
    // character.
    if (!type || !version || letter->text.size() != 1) return false;
    id = {b->text, *type, static_cast<uint8_t>(*version), letter->text, g->text};
    return true;
}

bool read_xtr(Driver& d, StxIdentity& id) {
    if (!stx::exchange(d, "XTR", {stx::make_field("", '^')})) return false;
    // kBadAnswer is recorded before parsing and cleared only when the fields check out, so every
    // early return leaves it as the error. The other readers below follow the same order.
    record(d, err::kBadAnswer);
    if (!xtr_fields(d, id)) return false;
    clear_error(d);
    return true;
}

void take_identity(Driver& d, const StxIdentity& id) {
    auto& dev = d.device;
    dev.type_code = id.type;
    dev.type_known = true;
    dev.version = id.version;
    dev.letter = id.letter;
    dev.model = id.model;
    // Here the flags come from the kind for every type, and they replace what the classic table
    // would give.
    dev.no_goods_limit = types::kind_has_no_goods_limit(id.kind);
    dev.fpa = types::kind_is_fpa(id.kind);
}

// Eight hexadecimal digits and nothing else.
std::optional<uint32_t> hex_word(const std::string& text) {
    if (text.size() != 8) return std::nullopt;
    uint32_t value = 0;
    for (char c : text) {
        const int digit = platform::hex_digit(c);
        if (digit < 0) return std::nullopt;
        // Each digit shifts in four bits: "0000001F" gives 31.
        value = value << 4 | static_cast<uint32_t>(digit);
    }
    return value;
}

// The one text field of a request without tagged fields.
std::optional<std::string> text_answer(Driver& d, const char* mnemonic, uint8_t tag) {
    if (!stx::exchange(d, mnemonic)) return std::nullopt;
    record(d, err::kBadAnswer);
    auto field = answer_field(d, tag);
    if (!field) return std::nullopt;
    clear_error(d);
    return field->text;
}

}  // namespace

bool identify_stx(Driver& d) {
    if (failed(d)) return false;
    StxIdentity id;
    // Status page 4 must also be read successfully before the identity is taken; its mask is not
    // kept here.
    if (!read_xtr(d, id) || !read_status_page(d, 4)) return false;
    take_identity(d, id);
    return true;
}

std::optional<std::string> stx_unique_number(Driver& d) {
    return text_answer(d, "FNR", 'B');
}

std::optional<std::string> stx_device_number(Driver& d) {
    return text_answer(d, "YNR", 'F');
}

std::optional<uint32_t> stx_largest_goods(Driver& d) {
    if (!stx::exchange(d, "AIR")) return std::nullopt;
    record(d, err::kBadAnswer);
    std::optional<uint32_t> goods;
    // All of R, S, T and U must be numbers, though only R is returned.
    for (uint8_t tag : {'R', 'S', 'T', 'U'}) {
        auto field = answer_field(d, tag);
        auto number = field ? field_number(*field, 0, UINT32_MAX) : std::nullopt;
        if (!number) return std::nullopt;
        if (tag == 'R') goods = number;
    }
    clear_error(d);
    return goods;
}

std::optional<uint32_t> read_status_page(Driver& d, uint32_t page) {
    if (!stx::exchange(d, "YSR", {stx::make_field(std::to_string(page), 'R')})) {
        return std::nullopt;
    }
    record(d, err::kBadAnswer);
    auto s = answer_field(d, 'S');
    auto a = s ? stx::subfield(d, *s, 'A') : std::nullopt;
    auto b = s ? stx::subfield(d, *s, 'B') : std::nullopt;
    // Subfield A must repeat the page that was asked for, and subfield B must be present.
    if (!a || !b || field_number(*a, 0, UINT32_MAX) != page) return std::nullopt;
    auto mask = hex_word(b->text);
    // A mask that is not eight hex digits leaves kBadAnswer recorded.
    if (mask) clear_error(d);
    return mask;
}

}  // namespace tx::device
