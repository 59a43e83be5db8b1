// SPDX-License-Identifier: MIT
// The exported validators and text helpers: a C skin over tx::validate. Nothing here throws
// across the interface; a text that does not end within its 4096-byte buffer is refused.

#include <algorithm>
#include <cstring>

#include "driver/validate.h"
#include "platform/guarded.h"
#include "tavrinex/tavrinex.h"

namespace v = tx::validate;

namespace {

// 1 when the check passed; 0 when it failed or threw.
template <class Check>
int guarded(Check&& check) noexcept {
    return tx::platform::guarded(0, [&] { return check() ? 1 : 0; });
}

template <size_t N>
int bytes_export(const char* text, uint8_t* out,
                 bool (*check)(std::string_view, std::array<uint8_t, N>&)) {
    if (out == nullptr) return 0;
    // The output is zeroed before the check, so a refused text or a throw leaves N zero bytes. The
    // result is copied out only after the check has passed.
    std::fill_n(out, N, 0);
    return guarded([&] {
        std::string_view t;
        std::array<uint8_t, N> value{};
        if (!v::c_text(text, t) || !check(t, value)) return false;
        std::copy(value.begin(), value.end(), out);
        return true;
    });
}

template <class T, class Check>
int value_export(const char* text, T* out, Check check) {
    // Here the check writes the value itself, so what a refused text leaves depends on the
    // validator: long_number clears it, the others leave it as it was.
    if (out == nullptr) return 0;
    return guarded([&] {
        std::string_view t;
        return v::c_text(text, t) && check(t, *out);
    });
}

// Room for one more character in a text buffer; false for a text that fills it already.
bool room_for_one(const char* text, size_t& length) {
    std::string_view t;
    // The text plus one character and its zero must fit. A 4094-character text may grow to 4095
    // characters; a 4095-character one is refused.
    if (!v::c_text(text, t) || t.size() + 1 >= TAVRINEX_TEXT_BUFFER) return false;
    length = t.size();
    return true;
}

}  // namespace

extern "C" {

int PoprawnaLiczbaSzesciobajtowaDec(const char* text, uint8_t value[6]) {
    return bytes_export<6>(text, value, v::six_byte_decimal);
}

int PoprawnaLiczbaSzesciobajtowaHex(const char* text, uint8_t value[6]) {
    return bytes_export<6>(text, value, v::six_byte_hex);
}

int PoprawnaLiczbaSzesciobajtowaWCudzyslowie(const char* text, uint8_t value[6]) {
    return bytes_export<6>(text, value, v::six_byte_quoted);
}

int PoprawnaLiczbaSzesciobajtowa(const char* text, uint8_t value[6]) {
    return bytes_export<6>(text, value, v::six_byte);
}

int PoprawnaLiczbaOsmiobajtowa(const char* text, uint8_t value[8]) {
    return bytes_export<8>(text, value, v::eight_byte);
}

int PoprawnaLiczbaTypuLong(const char* text, uint32_t* value) {
    // The value is cleared here too, so a null or unterminated text, which never reaches
    // long_number, still leaves 0.
    if (value != nullptr) *value = 0;
    return value_export(text, value, v::long_number);
}

int PoprawnaLiczbaZPodanegoZakresu(const char* text, uint32_t minimum, uint32_t maximum,
                                   uint32_t* value) {
    // The bounds are captured by reference into the check that value_export calls with the text
    // and the output.
    return value_export(text, value, [&](std::string_view t, uint32_t& out) {
        return v::in_range(t, minimum, maximum, out);
    });
}

int PoprawnaLiczbaTypuWord(const char* text, uint32_t* value) {
    return value_export(text, value, v::word);
}

int PoprawnaLiczbaTypuByte(const char* text, uint8_t* value) {
    return value_export(text, value, v::byte_number);
}

int PoprawnaLiczbaHEXTypuByte(const char* text, uint8_t* value) {
    return value_export(text, value, v::hex_byte);
}

int PoprawnaLiczbaTypuBoolean(const char* text, uint8_t* value) {
    return value_export(text, value, v::boolean);
}

int PoprawnyNapisOpisujacyParzystosc(const char* text, uint8_t* parity) {
    return value_export(text, parity, v::parity_name);
}

int PoprawnaLiczbaZmiennoprzecinkowa(char* text, uint32_t* value, uint8_t* decimals,
                                     uint8_t strip) {
    if (value == nullptr || decimals == nullptr) return 0;
    return guarded([&] {
        std::string_view t;
        if (!v::c_text(text, t)) return false;
        // The trimmed copy is written back even when the number is refused, so the caller's text
        // loses its surrounding blanks either way. Stripping zeros changes only the value, never
        // the text.
        std::string trimmed(t);
        bool ok = v::decimal_fraction(trimmed, *value, *decimals, strip != 0);
        // Trimming only shortens the text, so it fits where it came from.
        std::memcpy(text, trimmed.c_str(), trimmed.size() + 1);
        return ok;
    });
}

int ZnakJestCyfra(char c, uint8_t* digit) {
    uint8_t value = 0;
    bool ok = v::digit(c, value);
    // The digit is stored even for a non-digit, as 0.
    if (digit != nullptr) *digit = value;
    return ok ? 1 : 0;
}

int ZnakJestKropkaLubPrzecinkiem(char c) {
    return v::decimal_point(c) ? 1 : 0;
}

int JednakoweNapisy(const char* a, const char* b) {
    std::string_view x, y;
    // The comparison is byte for byte and case-sensitive; a null or unterminated text on either
    // side gives 0.
    return v::c_text(a, x) && v::c_text(b, y) && x == y ? 1 : 0;
}

void ZerowanieNapisu(char* text) {
    // The whole 4096-byte buffer is cleared, not only the bytes up to the current zero.
    if (text != nullptr) std::memset(text, 0, TAVRINEX_TEXT_BUFFER);
}

// A zero character would end the text where it was put, so it is refused.
int DolaczenieZnakuDoNapisu(char* text, char c) {
    size_t n = 0;
    if (c == '\0' || !room_for_one(text, n)) return 0;
    // The new character overwrites the old zero, and a fresh zero follows it.
    text[n] = c;
    text[n + 1] = '\0';
    return 1;
}

int DolaczenieNapisuDoZnaku(char* text, char c) {
    size_t n = 0;
    if (c == '\0' || !room_for_one(text, n)) return 0;
    // Moving n + 1 bytes shifts the old zero as well; room_for_one guarantees that index n + 1
    // lies inside the buffer.
    std::memmove(text + 1, text, n + 1);
    text[0] = c;
    return 1;
}

int DolaczenieSpacjiDoNapisu(char* text) {
    return DolaczenieZnakuDoNapisu(text, ' ');
}

int DolaczenieNapisuDoSpacji(char* text) {
    return DolaczenieNapisuDoZnaku(text, ' ');
}

}  // extern "C"
