// SPDX-License-Identifier: MIT
// The exported field operations on tab-separated texts.

#include <algorithm>
#include <cstring>
#include <string>

#include "driver/textfile.h"
#include "driver/validate.h"
#include "tavrinex/tavrinex.h"

namespace {

// Field n through take_field, so that the error location learns the field number.
int copy_field(const char* text, uint8_t n, char* field) {
    if (field == nullptr) return 0;
    field[0] = '\0';
    try {
        std::string_view t;
        std::string out;
        if (!tx::validate::c_text(text, t) || !tx::take_field(tx::process_driver(), t, n, out))
            return 0;
        // A field is part of a text that fitted its buffer, so it fits one too.
        std::memcpy(field, out.c_str(), out.size() + 1);
        return 1;
    } catch (...) {
        field[0] = '\0';
        return 0;
    }
}

}  // namespace

extern "C" {

int NapisZawieraDana(const char* text, uint8_t n, char* field) {
    return copy_field(text, n, field);
}

int NapisZawieraDanaLubPustyString(const char* text, uint8_t n, char* field) {
    if (copy_field(text, n, field)) return 1;
    std::string_view t;
    if (field == nullptr || n == 0 || !tx::validate::c_text(text, t)) return 0;
    auto tabs = static_cast<size_t>(std::count(t.begin(), t.end(), '\t'));
    return tabs >= n - 1u ? 1 : 0;
}

// Counts stop at 255, the largest the 8-bit result holds.
uint8_t IleZnakowOddzielajacychDaneZawieraNapis(const char* text) {
    std::string_view t;
    if (!tx::validate::c_text(text, t)) return 0;
    auto tabs = static_cast<size_t>(std::count(t.begin(), t.end(), '\t'));
    return static_cast<uint8_t>(std::min<size_t>(tabs, 255));
}

}  // extern "C"
