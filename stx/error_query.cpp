// SPDX-License-Identifier: MIT
#include "stx/error_query.h"

#include <optional>
#include <string_view>

#include "driver/errors.h"
#include "stx/exchange.h"

namespace tx::stx {

namespace {

// The device's code page from "XHR": 0 CP852, 1 CP1250, 2 Mazovia; 0 when it does not say.
unsigned device_code_page(Driver& d) {
    if (!exchange(d, "XHR", {make_field("", 'w')})) {
        // A device without "XHR" answers 101: it keeps code page 0.
        if (d.error.number == err::kCmosCleared) clear_error(d);
        return 0;
    }
    auto w = single_tag(d.stx.answer.data.text, kGs, 'w');
    auto page = w ? single_tag(w->text, kRs, 'A') : std::nullopt;
    if (!page) return 0;
    if (page->text == "CP1250") return 1;
    if (page->text == "MAZOVIA") return 2;
    return 0;  // "CP852" and anything else
}

// The device's text for its data-section error `number` from "YER", in CP1250 lower case.
std::optional<std::string> device_error_text(Driver& d, uint32_t number, unsigned page) {
    if (!exchange(d, "YER", {make_field(std::to_string(number), 'T')})) return std::nullopt;
    const std::string_view data = d.stx.answer.data.text;
    auto t = single_tag(data, kGs, 'T');
    if (!t || field_number(*t, 0, UINT32_MAX) != number) return std::nullopt;
    auto u = single_tag(data, kGs, 'U');
    if (!u || u->text.empty()) return std::nullopt;
    convert_polish_letters(u->text, page, 1, 1);
    return u->text;
}

}  // namespace

void describe_data_error(Driver& d, std::string& text) {
    const uint8_t number = d.error.number;
    const uint32_t extended = d.error.extended;
    const std::string detail = d.error.detail;
    clear_error(d);
    const unsigned page = device_code_page(d);
    if (!failed(d)) {
        if (auto device_text = device_error_text(d, extended, page)) {
            text = format_one(text + " (" + *device_text + ")", detail);
        }
    }
    d.error.number = number;
    d.error.extended = extended;
    d.error.detail = detail;
}

}  // namespace tx::stx
