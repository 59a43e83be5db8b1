// SPDX-License-Identifier: MIT
// Command files on any bytes with any line terminator: read as the commands read them (header
// lines, data lines, stray and over-long lines), every field of every line through every
// validator, and each exported C validator gives what the validator under it gives.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "driver/driver.h"
#include "driver/textfile.h"
#include "driver/validate.h"
#include "fuzz/fuzz_support.h"
#include "tavrinex/tavrinex.h"

namespace {

using namespace tx;
using fuzz::require;
namespace v = validate;

// These cap the work per input: at most 64 lines are read, and at most 24 fields are taken from
// any one line.
constexpr unsigned kLines = 64;
constexpr unsigned kFields = 24;

// One byte modulo 5 picks the terminator: CRLF, LF, CR, or one or two further input bytes. The `|
// 1` makes a chosen byte odd, so it is never zero. For example, a first byte of 8 gives 8 % 5 = 3,
// and the next byte, ORed with 1, is the terminator.
std::string terminator_of(fuzz::Input& in) {
    switch (in.byte() % 5) {
        case 0:
            return "\r\n";
        case 1:
            return "\n";
        case 2:
            return "\r";
        case 3:
            return std::string(1, static_cast<char>(in.byte() | 1));
        default: {
            std::string t(1, static_cast<char>(in.byte() | 1));
            t += static_cast<char>(in.byte() | 1);
            return t;
        }
    }
}

// The C validators take a zero-terminated text of a buffer.
struct CText {
    // At most the buffer size minus one byte is copied, then a zero byte is added. The view is
    // measured with strlen, so it ends at the first zero byte. The view can therefore be shorter
    // than the text, when the text holds a zero byte or was cut to fit.
    explicit CText(const std::string& text) {
        size_t n = std::min(text.size(), sizeof buffer - 1);
        std::memcpy(buffer, text.data(), n);
        buffer[n] = '\0';
        view = std::string_view(buffer, std::strlen(buffer));
    }
    char buffer[TAVRINEX_TEXT_BUFFER];
    std::string_view view;
};

template <class T>
void same(int exported, bool pure, const T& a, const T& b, const char* what) {
    require((exported == 1) == pure, what);
    if (pure) require(a == b, what);
}

void validate_field(const std::string& field) {
    CText c(field);
    // Both sides are given the same text: the C functions see the buffer, and the C++ validators
    // see the view that ends where the buffer's text ends, not the full field.
    const std::string_view t = c.view;
    v::SixBytes six{}, six_c{};
    same(PoprawnaLiczbaSzesciobajtowaDec(c.buffer, six_c.data()), v::six_byte_decimal(t, six), six,
         six_c, "six-byte decimal");
    same(PoprawnaLiczbaSzesciobajtowaHex(c.buffer, six_c.data()), v::six_byte_hex(t, six), six,
         six_c, "six-byte hexadecimal");
    same(PoprawnaLiczbaSzesciobajtowaWCudzyslowie(c.buffer, six_c.data()),
         v::six_byte_quoted(t, six), six, six_c, "six-byte quoted");
    same(PoprawnaLiczbaSzesciobajtowa(c.buffer, six_c.data()), v::six_byte(t, six), six, six_c,
         "six-byte");
    v::EightBytes eight{}, eight_c{};
    same(PoprawnaLiczbaOsmiobajtowa(c.buffer, eight_c.data()), v::eight_byte(t, eight), eight,
         eight_c, "eight-byte");
    uint32_t n = 0, n_c = 0;
    same(PoprawnaLiczbaTypuLong(c.buffer, &n_c), v::long_number(t, n), n, n_c, "long");
    same(PoprawnaLiczbaTypuWord(c.buffer, &n_c), v::word(t, n), n, n_c, "word");
    same(PoprawnaLiczbaZPodanegoZakresu(c.buffer, 10, 5000, &n_c), v::in_range(t, 10, 5000, n), n,
         n_c, "range");
    if (v::in_range(t, 10, 5000, n)) require(n >= 10 && n <= 5000, "range keeps its bounds");
    uint8_t b = 0, b_c = 0;
    same(PoprawnaLiczbaTypuByte(c.buffer, &b_c), v::byte_number(t, b), b, b_c, "byte");
    same(PoprawnaLiczbaHEXTypuByte(c.buffer, &b_c), v::hex_byte(t, b), b, b_c, "hexadecimal byte");
    same(PoprawnaLiczbaTypuBoolean(c.buffer, &b_c), v::boolean(t, b), b, b_c, "boolean");
    same(PoprawnyNapisOpisujacyParzystosc(c.buffer, &b_c), v::parity_name(t, b), b, b_c, "parity");
    std::string trimmed(t);
    uint32_t fraction = 0, fraction_c = 0;
    uint8_t decimals = 0, decimals_c = 0;
    // The decimal fraction runs twice, without and with stripping, each time on a fresh copy of
    // the buffer. The C function works on the buffer itself, and the check after it only requires
    // that the buffer never grows. trimmed is set back to t after each pass, so the second pass
    // starts from the same text as the first.
    for (uint8_t strip : {0, 1}) {
        CText copy(field);
        bool pure = v::decimal_fraction(trimmed, fraction, decimals, strip);
        same(PoprawnaLiczbaZmiennoprzecinkowa(copy.buffer, &fraction_c, &decimals_c, strip), pure,
             fraction, fraction_c, "decimal fraction");
        if (pure) require(decimals == decimals_c, "decimal fraction's decimals");
        require(std::strlen(copy.buffer) <= t.size(), "trimming only shortens");
        trimmed = t;
    }
    require(JednakoweNapisy(c.buffer, c.buffer) == 1, "a text equals itself");
    // Over at most the first eight characters, the exported digit test must agree with '0' to '9'.
    // The dot-or-comma test is only called, and its result is not checked.
    for (char ch : t.substr(0, 8)) {
        uint8_t digit = 0;
        require(ZnakJestCyfra(ch, &digit) == (ch >= '0' && ch <= '9'), "digit");
        (void)ZnakJestKropkaLubPrzecinkiem(ch);
    }
    // Appending a space and then prepending a character needs two more bytes plus the terminator.
    // Only when that fits must both calls return 1 and leave a text exactly two characters longer.
    if (t.size() + 2 < TAVRINEX_TEXT_BUFFER) {
        CText grown(field);
        require(DolaczenieSpacjiDoNapisu(grown.buffer) == 1, "room for a space after");
        require(DolaczenieNapisuDoZnaku(grown.buffer, 'x') == 1, "room for a character before");
        require(std::strlen(grown.buffer) == t.size() + 2, "two characters more");
    }
}

// The number of fields is the exported separator count plus one, capped at kFields. For example, a
// line with 3 separators has its fields 1 to 4 taken.
void take_line(Driver& d, const std::string& line) {
    require(line.size() <= kLineMax, "a line within its limit");
    CText c(line);
    char field_c[TAVRINEX_TEXT_BUFFER];
    const uint8_t tabs = IleZnakowOddzielajacychDaneZawieraNapis(c.buffer);
    for (unsigned k = 1; k <= std::min<unsigned>(tabs + 1u, kFields); ++k) {
        std::string field;
        const bool found = take_field(d, line, k, field);
        // The exported field is compared only when the C text holds the whole line. A zero byte or
        // a cut line would give the C function different text from take_field.
        if (c.view.size() == line.size()) {
            require(NapisZawieraDana(c.buffer, static_cast<uint8_t>(k), field_c) == found,
                    "exported field");
            if (found) require(field == field_c, "exported field text");
        }
        if (found) validate_field(field);
    }
}

}  // namespace

// The terminator is chosen before write_scratch, so the terminator's one to three bytes are not
// part of the file. The scratch path is made once and rewritten for every input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in({data, size});
    static const std::string path = fuzz::scratch_path("IN");
    Driver d;
    d.terminator = terminator_of(in);
    fuzz::write_scratch(path, in.rest());
    int fd = open_command_file(d, path, 0);
    require(fd >= 0, "command file opened");
    d.files.input = fd;
    for (unsigned n = 0; n < kLines; ++n) {
        std::string line;
        bool stray = false;
        // The first three lines are read as header lines, and the rest as data lines.
        bool ok = n < 3 ? read_header_line(d, fd, line, stray) : read_data_line(d, fd, line, stray);
        if (ok) {
            take_line(d, line);
            continue;
        }
        // A failed read that was not a stray line ends the reading.
        if (!stray) break;
        // A stray line ends the typed reading; the lines after it are read as they are, so that
        // the rest of the file is reached too.
        if (read_raw_line(d, fd, line) == RawLine::end) break;
        take_line(d, line);
    }
    // The input descriptor is cleared before the close, so the Driver no longer refers to it once
    // it is closed.
    d.files.input = -1;
    require(close_command_file(fd), "command file closed");
    return 0;
}
