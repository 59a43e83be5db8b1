// SPDX-License-Identifier: MIT
#include "driver/validate.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "tavrinex/tavrinex.h"

namespace {

namespace v = tx::validate;
using Six = v::SixBytes;

// The value every failing six-byte reader must leave behind: the tests expect failure to zero the
// output rather than leave it untouched.
constexpr Six kZero6{};

// Each expected value is stored least significant byte first. For example, "$123" is 0x123, so it
// becomes {0x23, 0x01}, and byte 5 holds the top of the 48-bit range.
struct SixRow {
    const char* text;
    bool ok;
    Six value;
};

// The combined six-byte reader: decimal, then hexadecimal, then quoted.
TEST(ValidateSixByte, Forms) {
    // Decimal input may have leading zeros and surrounding spaces, and accepts up to 2^48-1. Hex
    // input needs exactly one marker ($, 0x, X, H before, or H after) and at most 12 digits.
    // Quoted text of one to six characters puts the first character in byte 0.
    const SixRow rows[] = {
        {"12", true, {12}},
        {"  12  ", true, {12}},
        {"0", true, {0}},
        {"000000000000000000000012", true, {12}},
        {"281474976710655", true, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"281474976710656", false, {}},  // 2^48 does not fit six bytes
        {"18446744073709551616", false, {}},
        {"$1A", true, {26}},
        {"1AH", true, {26}},
        {"1ah", true, {26}},
        {"0x1a", true, {26}},
        {"0X1A", true, {26}},
        {"X1A", true, {26}},
        {"x1a", true, {26}},
        {"H1A", true, {26}},
        {" $1A ", true, {26}},
        {"$123", true, {0x23, 0x01}},
        {"$123456789ABC", true, {0xBC, 0x9A, 0x78, 0x56, 0x34, 0x12}},
        {"$123456789ABCD", false, {}},  // 13 digits
        {"1A", false, {}},              // no marker
        {" 1A ", false, {}},
        {"$", false, {}},
        {"H", false, {}},
        {"0x", false, {}},
        {"$1G", false, {}},
        {"$1A H", false, {}},
        {"0x1AH", false, {}},  // one marker only
        {"'AB'", true, {65, 66}},
        {"' A'", true, {32, 65}},
        {"'ABCDEF'", true, {65, 66, 67, 68, 69, 70}},
        {"'ABCDEFG'", false, {}},
        {"''", false, {}},
        {"'AB", false, {}},
        {"", false, {}},
        {"   ", false, {}},
        {"\t12", false, {}},  // blanks are spaces only
        {"1 2", false, {}},
        {"-1", false, {}},
        {"+1", false, {}},
    };
    for (const SixRow& r : rows) {
        SCOPED_TRACE(r.text);
        Six value;
        // The 0x55 fill makes a reader that leaves the output alone on failure show up, because
        // failing rows must compare equal to kZero6.
        value.fill(0x55);
        EXPECT_EQ(v::six_byte(r.text, value), r.ok);
        EXPECT_EQ(value, r.ok ? r.value : kZero6);
    }
}

// Each single-form reader rejects the other two forms. The last call fails, so the check on value
// also confirms that a failure zeroes it.
TEST(ValidateSixByte, EachFormAcceptsOnlyItsOwn) {
    Six value;
    EXPECT_TRUE(v::six_byte_decimal("12", value));
    EXPECT_FALSE(v::six_byte_decimal("$C", value));
    EXPECT_FALSE(v::six_byte_decimal("'A'", value));
    EXPECT_TRUE(v::six_byte_hex("$C", value));
    EXPECT_FALSE(v::six_byte_hex("12", value));
    EXPECT_FALSE(v::six_byte_hex("'A'", value));
    EXPECT_TRUE(v::six_byte_quoted("'A'", value));
    EXPECT_FALSE(v::six_byte_quoted("12", value));
    EXPECT_FALSE(v::six_byte_quoted("$C", value));
    EXPECT_EQ(value, kZero6);
}

// The meaning of value on failing rows depends on the test. For long_number it is 0, because that
// reader zeroes its output. For the other readers it equals the loop's starting value, because
// they leave the output unchanged.
struct NumberRow {
    const char* text;
    bool ok;
    uint32_t value;
};

// The limit is 2^32-1 in each form. "'AB'" gives 0x4241, so the first quoted character lands in
// the low byte, and five characters do not fit.
TEST(ValidateLong, Limits) {
    const NumberRow rows[] = {
        {"0", true, 0},           {"4294967295", true, 4294967295u},
        {"4294967296", false, 0}, {"$FFFFFFFF", true, 0xFFFFFFFFu},
        {"$100000000", false, 0}, {"'AB'", true, 0x4241},
        {"'ABCDE'", false, 0},    {" 77 ", true, 77},
        {"x", false, 0},
    };
    for (const NumberRow& r : rows) {
        SCOPED_TRACE(r.text);
        // The start value 12345 is distinct from 0, so the test can tell a zeroing failure apart
        // from an untouched output.
        uint32_t value = 12345;
        EXPECT_EQ(v::long_number(r.text, value), r.ok);
        EXPECT_EQ(value, r.value);
    }
}

// Both bounds are inclusive, and min greater than max accepts nothing. Only the failing rows are
// checked for value, since a failure must leave 999 in place.
TEST(ValidateRange, BoundsIncludedAndFailureLeavesValue) {
    struct Row {
        const char* text;
        uint32_t min, max;
        bool ok;
    };
    const Row rows[] = {
        {"1", 1, 10, true},   {"10", 1, 10, true}, {"0", 1, 10, false},
        {"11", 1, 10, false}, {"$A", 1, 10, true}, {"5", 5, 5, true},
        {"", 0, 10, false},   {"5", 10, 1, false}, {"4294967295", 0, 4294967295u, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        uint32_t value = 999;
        EXPECT_EQ(v::in_range(r.text, r.min, r.max, value), r.ok);
        if (!r.ok) {
            EXPECT_EQ(value, 999u);
        }
    }
}

// Unlike long_number, word and byte_number leave the output at 7 on failure. "0ffh" shows that a
// trailing-H hex number may start with a zero digit.
TEST(ValidateWordAndByte, Limits) {
    const NumberRow words[] = {{"65535", true, 65535}, {"65536", false, 7}, {"$FFFF", true, 65535}};
    for (const NumberRow& r : words) {
        SCOPED_TRACE(r.text);
        uint32_t value = 7;
        EXPECT_EQ(v::word(r.text, value), r.ok);
        EXPECT_EQ(value, r.value);
    }
    const NumberRow bytes[] = {
        {"255", true, 255},  {"256", false, 7}, {" 7 ", true, 7},
        {"0ffh", true, 255}, {"-1", false, 7},
    };
    for (const NumberRow& r : bytes) {
        SCOPED_TRACE(r.text);
        uint8_t value = 7;
        EXPECT_EQ(v::byte_number(r.text, value), r.ok);
        EXPECT_EQ(value, r.value);
    }
}

// hex_byte takes bare hex digits with no marker. Leading zeros are allowed ("00FF" gives 255) and
// trailing spaces are allowed, but a leading space or an inner space is not. "100" exceeds a byte,
// and any failure leaves 9.
TEST(ValidateHexByte, UnmarkedDigits) {
    const NumberRow rows[] = {
        {"1A", true, 26},  {"ff", true, 255},  {"0", true, 0},     {"00FF", true, 255},
        {"1A ", true, 26}, {"100", false, 9},  {"", false, 9},     {"$1A", false, 9},
        {" 1A", false, 9}, {" 1A ", false, 9}, {"0x1A", false, 9}, {"1AH", false, 9},
        {"G", false, 9},   {"1 A", false, 9},
    };
    for (const NumberRow& r : rows) {
        SCOPED_TRACE(r.text);
        uint8_t value = 9;
        EXPECT_EQ(v::hex_byte(r.text, value), r.ok);
        EXPECT_EQ(value, r.value);
    }
}

// Any numeric form of 0 or 1 is accepted, including "$1". The letters t and y give 1, and n gives
// 0, in either case and with surrounding spaces. "F", longer words and 2 fail without changing the
// output.
TEST(ValidateBoolean, NumbersAndLetters) {
    const NumberRow rows[] = {
        {"1", true, 1},  {"0", true, 0},  {"t", true, 1},    {"T", true, 1},   {"y", true, 1},
        {"Y", true, 1},  {"n", true, 0},  {"N", true, 0},    {" y ", true, 1}, {"$1", true, 1},
        {"2", false, 5}, {"F", false, 5}, {"TAK", false, 5}, {"", false, 5},   {"YY", false, 5},
    };
    for (const NumberRow& r : rows) {
        SCOPED_TRACE(r.text);
        uint8_t value = 5;
        EXPECT_EQ(v::boolean(r.text, value), r.ok);
        EXPECT_EQ(value, r.value);
    }
}

// Only decimal digits are accepted, with spaces allowed anywhere, even between groups. The range
// is up to 2^64-1. A tab, a letter or a hex marker fails and zeroes all eight bytes.
TEST(ValidateEightByte, DigitsWithBlanksAnywhere) {
    struct Row {
        const char* text;
        bool ok;
        uint64_t value;
    };
    const Row rows[] = {
        {"1 000 000", true, 1000000},
        {" 12 ", true, 12},
        {"18446744073709551615", true, 18446744073709551615u},
        {"18446744073709551616", false, 0},
        {"99999999999999999999", false, 0},
        {"", false, 0},
        {"   ", false, 0},
        {"12a", false, 0},
        {"$12", false, 0},
        {"1\t2", false, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        v::EightBytes value;
        value.fill(0x55);
        EXPECT_EQ(v::eight_byte(r.text, value), r.ok);
        // The expected bytes are built least significant first. For example, 1000000 is 0x0F4240,
        // so the bytes are 40 42 0F followed by zeros.
        v::EightBytes expected{};
        for (size_t i = 0; i < 8; ++i)
            expected[i] = static_cast<uint8_t>(r.value >> (8 * i));
        EXPECT_EQ(value, expected);
    }
}

// value is the digits with the separator removed, and decimals counts the digits after it. With
// strip set, trailing zeros after the separator go: "12,50" becomes 125 with 1 decimal, and
// "12.000" becomes 12 with 0. The digits must fit 32 bits, and exactly one separator with digits
// on both sides is allowed.
TEST(ValidateFraction, SeparatorsDecimalsAndStripping) {
    struct Row {
        const char* text;
        bool strip;
        bool ok;
        uint32_t value;
        uint8_t decimals;
    };
    const Row rows[] = {
        {"12,50", false, true, 1250, 2},
        {"12,50", true, true, 125, 1},
        {"12.50", false, true, 1250, 2},
        {"12.000", true, true, 12, 0},
        {"12.0", false, true, 120, 1},
        {"0.05", true, true, 5, 2},
        {"100", true, true, 100, 0},  // zeros before the separator stay
        {"12", false, true, 12, 0},
        {" 3.25 ", false, true, 325, 2},
        {"42949672.95", false, true, 4294967295u, 2},
        {"42949672.96", false, false, 0, 0},
        {",5", false, false, 0, 0},
        {"5,", false, false, 0, 0},
        {"1,2,3", false, false, 0, 0},
        {"1.2,3", false, false, 0, 0},
        {"1.-2", false, false, 0, 0},
        {"-1.2", false, false, 0, 0},
        {"", false, false, 0, 0},
        {"1 .2", false, false, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        // The text is copied into a std::string because decimal_fraction trims its argument in
        // place.
        std::string text = r.text;
        uint32_t value = 77;
        uint8_t decimals = 77;
        EXPECT_EQ(v::decimal_fraction(text, value, decimals, r.strip), r.ok);
        // Outputs are checked only on success, since a failure makes no promise about them.
        if (r.ok) {
            EXPECT_EQ(value, r.value);
            EXPECT_EQ(decimals, r.decimals);
        }
    }
}

// Trimming is written back even when validation fails: " 5, " is left as "5,".
TEST(ValidateFraction, TrimsInPlace) {
    std::string text = "  3.25  ";
    uint32_t value;
    uint8_t decimals;
    EXPECT_TRUE(v::decimal_fraction(text, value, decimals, false));
    EXPECT_EQ(text, "3.25");
    std::string bad = " 5, ";
    EXPECT_FALSE(v::decimal_fraction(bad, value, decimals, false));
    EXPECT_EQ(bad, "5,");
}

// A full name or its first letter is accepted in any case. The codes are: none 0, odd 1, even 2,
// mark 3, space 4. Surrounding spaces or extra letters fail and leave the code at 9.
TEST(ValidateParity, NamesAndLetters) {
    struct Row {
        const char* text;
        bool ok;
        uint8_t code;
    };
    const Row rows[] = {
        {"NONE", true, 0}, {"none", true, 0},   {"N", true, 0},   {"ODD", true, 1},
        {"o", true, 1},    {"EVEN", true, 2},   {"e", true, 2},   {"MARK", true, 3},
        {"M", true, 3},    {"SPACE", true, 4},  {"s", true, 4},   {"Space", true, 4},
        {" N", false, 9},  {"N ", false, 9},    {"NO", false, 9}, {"", false, 9},
        {"X", false, 9},   {"EVENS", false, 9}, {"0", false, 9},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        uint8_t code = 9;
        EXPECT_EQ(v::parity_name(r.text, code), r.ok);
        EXPECT_EQ(code, r.ok ? r.code : 9);
    }
}

// digit writes the digit's value for '0' to '9' and writes 0 for any other character, including
// the zero character.
TEST(ValidateCharacters, DigitsAndSeparators) {
    for (char c = '0'; c <= '9'; ++c) {
        uint8_t d = 99;
        EXPECT_TRUE(v::digit(c, d));
        EXPECT_EQ(d, c - '0');
    }
    for (char c : {'a', '/', ':', ' ', '\0'}) {
        uint8_t d = 99;
        EXPECT_FALSE(v::digit(c, d));
        EXPECT_EQ(d, 0);
    }
    // Both '.' and ',' count as the decimal separator.
    EXPECT_TRUE(v::decimal_point('.'));
    EXPECT_TRUE(v::decimal_point(','));
    EXPECT_FALSE(v::decimal_point(';'));
}

// ---- the exported C skin ----

// A buffer of the interface's size holding `text`.
std::vector<char> buffer(const std::string& text) {
    // The buffer is zero-filled, so the copied text stays terminated as long as it is shorter than
    // TAVRINEX_TEXT_BUFFER. Exports that write back therefore get a buffer of the full interface
    // size.
    std::vector<char> b(TAVRINEX_TEXT_BUFFER, '\0');
    std::memcpy(b.data(), text.data(), text.size());
    return b;
}

// The exports return 1 or 0 and give the same values as the readers above. The Hex export rejects
// unmarked "1A" and zeroes all six bytes, and "258" comes back as 02 01, low byte first.
TEST(ValidatorExports, GiveTheValuesOfTheValidators) {
    uint8_t six[6];
    EXPECT_EQ(PoprawnaLiczbaSzesciobajtowa("'AB'", six), 1);
    EXPECT_EQ(six[0], 65);
    EXPECT_EQ(six[1], 66);
    EXPECT_EQ(six[2], 0);
    // Refill the bytes so the following failure can be seen zeroing them.
    std::memset(six, 0x55, sizeof six);
    EXPECT_EQ(PoprawnaLiczbaSzesciobajtowaHex("1A", six), 0);
    for (uint8_t b : six)
        EXPECT_EQ(b, 0);
    EXPECT_EQ(PoprawnaLiczbaSzesciobajtowaDec("258", six), 1);
    EXPECT_EQ(six[0], 2);
    EXPECT_EQ(six[1], 1);
    EXPECT_EQ(PoprawnaLiczbaSzesciobajtowaWCudzyslowie("''", six), 0);

    uint32_t l = 5;
    EXPECT_EQ(PoprawnaLiczbaTypuLong("$100000000", &l), 0);
    EXPECT_EQ(l, 0u);
    EXPECT_EQ(PoprawnaLiczbaZPodanegoZakresu("7", 1, 8, &l), 1);
    EXPECT_EQ(l, 7u);
    EXPECT_EQ(PoprawnaLiczbaTypuWord("65536", &l), 0);
    uint8_t b = 0;
    EXPECT_EQ(PoprawnaLiczbaTypuByte("256", &b), 0);
    EXPECT_EQ(PoprawnaLiczbaHEXTypuByte("fe", &b), 1);
    EXPECT_EQ(b, 0xFE);
    EXPECT_EQ(PoprawnaLiczbaTypuBoolean("t", &b), 1);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(PoprawnyNapisOpisujacyParzystosc("MARK", &b), 1);
    EXPECT_EQ(b, 3);
    uint8_t eight[8];
    EXPECT_EQ(PoprawnaLiczbaOsmiobajtowa("1 000 000", eight), 1);
    EXPECT_EQ(eight[0], 0x40);
    EXPECT_EQ(eight[1], 0x42);
    EXPECT_EQ(eight[2], 0x0F);
    EXPECT_EQ(ZnakJestCyfra('7', &b), 1);
    EXPECT_EQ(b, 7);
    EXPECT_EQ(ZnakJestCyfra('x', &b), 0);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(ZnakJestKropkaLubPrzecinkiem(','), 1);
}

// The last argument 1 turns on stripping. The trimmed text is written back into the caller's
// buffer.
TEST(ValidatorExports, FractionTrimsTheCallersBuffer) {
    auto text = buffer("  12,50  ");
    uint32_t value = 0;
    uint8_t decimals = 0;
    EXPECT_EQ(PoprawnaLiczbaZmiennoprzecinkowa(text.data(), &value, &decimals, 1), 1);
    EXPECT_STREQ(text.data(), "12,50");
    EXPECT_EQ(value, 125u);
    EXPECT_EQ(decimals, 1);
}

// A text with no zero inside TAVRINEX_TEXT_BUFFER bytes is refused without touching the output, so
// b stays 9. A null text or output is refused, except that ZnakJestCyfra still classifies the
// character when its output is null.
TEST(ValidatorExports, RefuseNullsAndTextsBeyondTheBuffer) {
    std::vector<char> full(TAVRINEX_TEXT_BUFFER, '1');  // no terminating zero inside
    uint8_t b = 9;
    uint32_t l = 9;
    uint8_t six[6];
    EXPECT_EQ(PoprawnaLiczbaTypuByte(full.data(), &b), 0);
    EXPECT_EQ(b, 9);
    EXPECT_EQ(PoprawnaLiczbaTypuLong(full.data(), &l), 0);
    EXPECT_EQ(PoprawnaLiczbaSzesciobajtowa(full.data(), six), 0);
    EXPECT_EQ(PoprawnaLiczbaTypuByte(nullptr, &b), 0);
    EXPECT_EQ(PoprawnaLiczbaTypuByte("1", nullptr), 0);
    EXPECT_EQ(PoprawnaLiczbaSzesciobajtowa("1", nullptr), 0);
    EXPECT_EQ(PoprawnaLiczbaZmiennoprzecinkowa(nullptr, &l, &b, 0), 0);
    EXPECT_EQ(ZnakJestCyfra('1', nullptr), 1);

    // 4095 characters and the zero fit exactly.
    std::vector<char> longest(TAVRINEX_TEXT_BUFFER, ' ');
    // The longest accepted text is '1' followed by spaces; the spaces are trimmed as in the plain
    // readers.
    longest[0] = '1';
    longest.back() = '\0';
    EXPECT_EQ(PoprawnaLiczbaTypuByte(longest.data(), &b), 1);
    EXPECT_EQ(b, 1);
}

// JednakoweNapisy is case-sensitive and gives 0 for a null pointer or an unterminated buffer, even
// when both arguments point to the same buffer. ZerowanieNapisu clears all TAVRINEX_TEXT_BUFFER
// bytes and ignores null.
TEST(TextHelpers, CompareAndClear) {
    EXPECT_EQ(JednakoweNapisy("abc", "abc"), 1);
    EXPECT_EQ(JednakoweNapisy("abc", "ABC"), 0);
    EXPECT_EQ(JednakoweNapisy("", ""), 1);
    EXPECT_EQ(JednakoweNapisy("abc", nullptr), 0);
    std::vector<char> full(TAVRINEX_TEXT_BUFFER, 'a');
    EXPECT_EQ(JednakoweNapisy(full.data(), full.data()), 0);

    std::vector<char> text(TAVRINEX_TEXT_BUFFER, 'x');
    ZerowanieNapisu(text.data());
    for (char c : text)
        ASSERT_EQ(c, '\0');
    ZerowanieNapisu(nullptr);
}

// DolaczenieZnakuDoNapisu adds at the end and DolaczenieNapisuDoZnaku adds at the front. The
// Spacji variants do the same with a space. A zero character is refused and leaves the text as it
// was.
TEST(TextHelpers, AppendAndPrepend) {
    auto text = buffer("AB");
    EXPECT_EQ(DolaczenieZnakuDoNapisu(text.data(), 'C'), 1);
    EXPECT_STREQ(text.data(), "ABC");
    EXPECT_EQ(DolaczenieNapisuDoZnaku(text.data(), 'Z'), 1);
    EXPECT_STREQ(text.data(), "ZABC");
    EXPECT_EQ(DolaczenieSpacjiDoNapisu(text.data()), 1);
    EXPECT_EQ(DolaczenieNapisuDoSpacji(text.data()), 1);
    EXPECT_STREQ(text.data(), " ZABC ");
    EXPECT_EQ(DolaczenieZnakuDoNapisu(text.data(), '\0'), 0);
    EXPECT_EQ(DolaczenieNapisuDoZnaku(text.data(), '\0'), 0);
    EXPECT_STREQ(text.data(), " ZABC ");
    auto empty = buffer("");
    EXPECT_EQ(DolaczenieNapisuDoZnaku(empty.data(), 'Q'), 1);
    EXPECT_STREQ(empty.data(), "Q");
}

// 4094 characters plus one appended give 4095, the most that fits with the terminator. Every
// further growth is refused and the bytes stay identical.
TEST(TextHelpers, RefuseToGrowPastTheBuffer) {
    auto text = buffer(std::string(TAVRINEX_TEXT_BUFFER - 2, 'a'));  // 4094 characters
    EXPECT_EQ(DolaczenieZnakuDoNapisu(text.data(), 'b'), 1);
    EXPECT_EQ(text[TAVRINEX_TEXT_BUFFER - 2], 'b');
    EXPECT_EQ(text[TAVRINEX_TEXT_BUFFER - 1], '\0');
    const std::vector<char> before = text;
    EXPECT_EQ(DolaczenieZnakuDoNapisu(text.data(), 'c'), 0);
    EXPECT_EQ(DolaczenieNapisuDoZnaku(text.data(), 'c'), 0);
    EXPECT_EQ(DolaczenieSpacjiDoNapisu(text.data()), 0);
    EXPECT_EQ(DolaczenieNapisuDoSpacji(text.data()), 0);
    EXPECT_EQ(text, before);
    EXPECT_EQ(DolaczenieZnakuDoNapisu(nullptr, 'c'), 0);
}

// ---- field operations ----

TEST(FieldExports, FieldsOfATextWithAnEmptyOne) {
    // Fields are separated by tabs and numbered from 1, so "A\t\tC" has fields A, empty and C.
    // Field 0 and fields past the end fail, and NapisZawieraDana also fails on an empty field. A
    // failure clears the output buffer to "".
    struct Row {
        uint8_t n;
        int full;           // NapisZawieraDana
        int full_or_empty;  // NapisZawieraDanaLubPustyString
        const char* field;
    };
    const Row rows[] = {
        {0, 0, 0, ""},  {1, 1, 1, "A"}, {2, 0, 1, ""},
        {3, 1, 1, "C"}, {4, 0, 0, ""},  {255, 0, 0, ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(int(r.n));
        auto field = buffer("junk");
        EXPECT_EQ(NapisZawieraDana("A\t\tC", r.n, field.data()), r.full);
        EXPECT_STREQ(field.data(), r.full ? r.field : "");
        field = buffer("junk");
        EXPECT_EQ(NapisZawieraDanaLubPustyString("A\t\tC", r.n, field.data()), r.full_or_empty);
        EXPECT_STREQ(field.data(), r.full_or_empty ? r.field : "");
    }
}

// A trailing tab adds an empty last field, and an empty text has a single empty field.
TEST(FieldExports, TrailingTabGivesAnEmptyLastField) {
    auto field = buffer("");
    EXPECT_EQ(NapisZawieraDana("A\t", 2, field.data()), 0);
    EXPECT_EQ(NapisZawieraDanaLubPustyString("A\t", 2, field.data()), 1);
    EXPECT_EQ(NapisZawieraDanaLubPustyString("A\t", 3, field.data()), 0);
    EXPECT_EQ(NapisZawieraDanaLubPustyString("", 1, field.data()), 1);
}

// An unterminated text is refused and still clears the output field. Null pointers give 0, and the
// tab counter gives 0 for null or an unterminated text.
TEST(FieldExports, RefuseNullsAndOverlongTexts) {
    auto field = buffer("junk");
    std::vector<char> full(TAVRINEX_TEXT_BUFFER, 'a');
    EXPECT_EQ(NapisZawieraDana(full.data(), 1, field.data()), 0);
    EXPECT_STREQ(field.data(), "");
    EXPECT_EQ(NapisZawieraDana(nullptr, 1, field.data()), 0);
    EXPECT_EQ(NapisZawieraDana("A", 1, nullptr), 0);
    EXPECT_EQ(NapisZawieraDanaLubPustyString(nullptr, 1, field.data()), 0);
    EXPECT_EQ(NapisZawieraDanaLubPustyString("A", 1, nullptr), 0);
    EXPECT_EQ(IleZnakowOddzielajacychDaneZawieraNapis(nullptr), 0);
    EXPECT_EQ(IleZnakowOddzielajacychDaneZawieraNapis(full.data()), 0);
}

// A 4095-character field, the longest that fits, is copied whole.
TEST(FieldExports, LongestFieldIsCopiedWhole) {
    std::string text(TAVRINEX_TEXT_BUFFER - 1, 'x');
    auto field = buffer("");
    EXPECT_EQ(NapisZawieraDana(text.c_str(), 1, field.data()), 1);
    EXPECT_EQ(std::string(field.data()), text);
}

// The count is capped at 255: 300 tabs give 255.
TEST(FieldExports, CountsTabs) {
    EXPECT_EQ(IleZnakowOddzielajacychDaneZawieraNapis("A\t\tC"), 2);
    EXPECT_EQ(IleZnakowOddzielajacychDaneZawieraNapis(""), 0);
    EXPECT_EQ(IleZnakowOddzielajacychDaneZawieraNapis(std::string(300, '\t').c_str()), 255);
}

// The field number lands in the error location of the line the text came from.
TEST(FieldExports, RecordFieldNumberForTheLineTheTextCameFrom) {
    // The driver is shared process state, so both locations are saved here and restored at the
    // end. Both location texts start with '$', and the texts passed in match what follows it.
    tx::Driver& d = tx::process_driver();
    const tx::LineLocation input = d.input_location, other = d.other_location;
    d.input_location = {3, 0, "$IN\tPUT"};
    d.other_location = {5, 0, "$a\tb\tc"};
    auto field = buffer("");
    // Field 3 exists, so the call succeeds, and the number goes to other_location only;
    // input_location keeps 0.
    EXPECT_EQ(NapisZawieraDana("A\tB\tC", 3, field.data()), 1);  // compared upper-cased
    EXPECT_EQ(d.other_location.field, 3);
    EXPECT_EQ(d.input_location.field, 0);
    // Field 4 does not exist and the call fails, yet 4 is still recorded for the matching line.
    EXPECT_EQ(NapisZawieraDana("IN\tPUT", 4, field.data()), 0);
    EXPECT_EQ(d.input_location.field, 4);
    // A text matching neither location records nothing, so both fields keep their values.
    EXPECT_EQ(NapisZawieraDana("unrelated", 2, field.data()), 0);
    EXPECT_EQ(d.input_location.field, 4);
    EXPECT_EQ(d.other_location.field, 3);
    d.input_location = input;
    d.other_location = other;
}

}  // namespace
