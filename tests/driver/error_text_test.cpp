// SPDX-License-Identifier: MIT
// Error texts: the table, KOMENT.TXT, the completion rules and the letter conversion.

#include "driver/error_text.h"

#include <gtest/gtest.h>

#include "driver/errors.h"
#include "driver/work_dir_support.h"
#include "tavrinex/tavrinex.h"

namespace tx {
namespace {

std::string cp1250(const char* utf8);

class ErrorText : public test::WorkDir {
  protected:
    // Loads the number, the extended code and the detail into d.error with an empty last text,
    // runs compose_error_text, and returns the text it left in last_text.
    std::string compose(uint8_t number, uint32_t extended = 0, std::string detail = {}) {
        d.error = {number, extended, std::move(detail), {}};
        compose_error_text(d, nullptr);
        return d.error.last_text;
    }
    Driver d;
};

// The table's texts are CP1250; tests spell them in UTF-8 and convert the Polish letters.
std::string cp1250(const char* utf8) {
    // Eighteen pairs, each a two-byte UTF-8 letter and the single byte it becomes.
    static const std::pair<const char*, char> letters[] = {
        {"ą", '\xB9'}, {"ć", '\xE6'}, {"ę", '\xEA'}, {"ł", '\xB3'}, {"ń", '\xF1'}, {"ó", '\xF3'},
        {"ś", '\x9C'}, {"ź", '\x9F'}, {"ż", '\xBF'}, {"Ą", '\xA5'}, {"Ć", '\xC6'}, {"Ę", '\xCA'},
        {"Ł", '\xA3'}, {"Ń", '\xD1'}, {"Ó", '\xD3'}, {"Ś", '\x8C'}, {"Ź", '\x8F'}, {"Ż", '\xAF'},
    };
    std::string s = utf8, out;
    // At each position every pair is tried. A match emits the pair's byte and skips two bytes;
    // otherwise one byte is copied unchanged, so "zakończona" goes from 11 bytes to 10.
    for (size_t i = 0; i < s.size();) {
        bool matched = false;
        for (auto [u, c] : letters) {
            // compare clamps the length at the end of s, so a lone last byte is compared as one
            // character and never matches a two-byte letter.
            if (s.compare(i, 2, u) == 0) {
                out += c;
                i += 2;
                matched = true;
                break;
            }
        }
        if (!matched) out += s[i++];
    }
    return out;
}

// error_table_text takes both the small numbers and 16-bit extended codes. Rows 78, 0x6C00 and
// 0xD40F give an empty text, and 242 keeps its %s for later completion.
TEST_F(ErrorText, TableRows) {
    EXPECT_EQ(std::string(error_table_text(0)), cp1250("akcja zakończona sukcesem"));
    EXPECT_EQ(std::string(error_table_text(26)), cp1250("nie włączona opcja \"serwis z PC\""));
    EXPECT_EQ(std::string(error_table_text(78)), "");
    EXPECT_EQ(std::string(error_table_text(242)),
              cp1250("błąd nr %s operacji na pliku statusu Tavrinex"));
    EXPECT_EQ(std::string(error_table_text(0x6C0C)),
              cp1250("nie można skasować wiadomości ponieważ trwa odczyt przez kasjera"));
    EXPECT_EQ(std::string(error_table_text(0xD40E)),
              cp1250("błędne dane daty lub czasu obowiązywania"));
    EXPECT_EQ(std::string(error_table_text(0x6C00)), "");
    EXPECT_EQ(std::string(error_table_text(0xD40F)), "");
}

TEST_F(ErrorText, KomentReplacesTheWholeTable) {
    EXPECT_EQ(compose(14), cp1250("brak skojarzenia w pliku konfiguracji"));
    // Once KOMENT.TXT exists, its line for the number, written as the number, a tab and the text,
    // is the only source of texts for numbers other than 0.
    write("KOMENT.TXT", "13\tinny\r\n14\tmoj tekst\r\n");
    EXPECT_EQ(compose(14), "moj tekst");
    write("KOMENT.TXT", "13\tinny\r\n");
    EXPECT_EQ(compose(14), "");  // no fall back to the table
    // Lines starting with ";" and empty lines are passed over, and "$0E" gives the number in hex
    // (14).
    write("KOMENT.TXT", ";x\r\n\r\n$0E\tszesnastkowo\r\n");
    EXPECT_EQ(compose(14), "szesnastkowo");
    write("KOMENT.TXT", "14\r\n");  // a matching line without a text
    EXPECT_EQ(compose(14), "");
    // A 5000-byte line ahead of the match does not stop the search.
    write("KOMENT.TXT", std::string(5000, 'x') + "\r\n14\tpo dlugiej\r\n");
    EXPECT_EQ(compose(14), "po dlugiej");
    EXPECT_EQ(compose(0), cp1250("akcja zakończona sukcesem"));  // 0 ignores KOMENT.TXT
}

TEST_F(ErrorText, ExtendedErrorWithTableAndKoment) {
    // 234 is completed with the extended code as four upper-case hex digits (27649 is 0x6C01) and,
    // when the table has that code, its text in parentheses. The unknown 0x1234 gets only the
    // digits.
    EXPECT_EQ(compose(234, 27649),
              cp1250("błąd rozszerzony 6C01 (numer wiadomości zerowy lub za wysoki)"));
    EXPECT_EQ(compose(234, 0x1234), cp1250("błąd rozszerzony 1234"));
    // The extended code's line is found by its hex text in any case ("6c01"), its %s takes the
    // detail, and the output still shows "6C01".
    write("KOMENT.TXT", "234\trozszerzony\r\n6c01\tkomunikat %s\r\n");
    EXPECT_EQ(compose(234, 0x6C01, "X"), "rozszerzony 6C01 (komunikat X)");
    // Without a 234 line the prefix is empty, so the text starts with the code itself.
    write("KOMENT.TXT", "6C01\tkomunikat\r\n");
    EXPECT_EQ(compose(234, 0x6C01), "6C01 (komunikat)");
}

TEST_F(ErrorText, DetailAndValueCompletion) {
    // 235 puts the detail into its %s, 237 and 242 put the extended number there, and 23 and 241
    // append the detail in parentheses. 23 without a detail gets nothing added.
    EXPECT_EQ(compose(235, 0, "CRC"), cp1250("błąd CRC ramki protokołu MirloSTX"));
    EXPECT_EQ(compose(237, 5), cp1250("błąd nr 5 operacji na pliku tymczasowym"));
    EXPECT_EQ(compose(242, 7), cp1250("błąd nr 7 operacji na pliku statusu Tavrinex"));
    EXPECT_EQ(compose(23, 0, "abc"), cp1250("niepoprawna odpowiedź z kasy (abc)"));
    EXPECT_EQ(compose(23), cp1250("niepoprawna odpowiedź z kasy"));
    EXPECT_EQ(compose(241, 0, "7"),
              cp1250("paragon został unieważniony (przyczyna unieważnienia 7)"));
    // Here the KOMENT.TXT texts of 235 and 237 have no %s, and the result is only the detail or
    // the number. 23's empty text still gets its detail in parentheses.
    write("KOMENT.TXT", "235\tbez miejsca\r\n23\t\r\n237\tplik\r\n");
    EXPECT_EQ(compose(235, 0, "CRC"), "CRC");
    EXPECT_EQ(compose(23, 0, "abc"), "(abc)");
    EXPECT_EQ(compose(237, 5), "5");
}

// A text from KOMENT.TXT near the limit, completed with a detail text, still fits one text
// buffer; what is kept is its beginning.
TEST_F(ErrorText, CompletedTextsAreCutToOneTextBuffer) {
    // 4000 bytes of text plus 1000 bytes of detail exceed one buffer. Each result is cut to
    // exactly kTextMax and keeps the whole KOMENT.TXT text at its start.
    const std::string koment(4000, 'k');
    const std::string detail(1000, 'd');
    write("KOMENT.TXT", "23\t" + koment + "\r\n234\t" + koment + "\r\n6C01\t%s\r\n235\t" + koment +
                            "%s\r\n241\t" + koment + "%s\r\n");
    // The four numbers cover each way of completing a text: detail in parentheses (23), extended
    // code with its %s text (234), detail in %s (235) and cause in parentheses (241).
    for (uint8_t number : {23, 234, 235, 241}) {
        std::string text = compose(number, 0x6C01, detail);
        EXPECT_EQ(text.size(), kTextMax) << int(number);
        EXPECT_EQ(text.substr(0, koment.size()), koment) << int(number);
    }
}

TEST(FormatOne, OnlyOneTextArgument) {
    // format_one fills only the first %s. A second %s stays, "%%" becomes "%", other conversions
    // such as %d are left as written, and a trailing lone "%" is kept.
    EXPECT_EQ(format_one("a %s b", "X"), "a X b");
    EXPECT_EQ(format_one("%s %s", "X"), "X %s");
    EXPECT_EQ(format_one("100%% %d", "X"), "100% %d");
    EXPECT_EQ(format_one("end %", "X"), "end %");
}

TEST(ConvertPolishLetters, CodePagesAndCaseModes) {
    std::string all = cp1250("ąćęłńóśźżĄĆĘŁŃÓŚŹŻ");
    std::string s = all + "Ab";
    // By these calls, the second argument picks the source letters (1 for the CP1250 bytes, 2 for
    // the set at 248), the third picks the target (3 drops the marks, 0 gives another byte set, 1
    // keeps CP1250), and the fourth is a case mode.
    ASSERT_TRUE(convert_polish_letters(s, 1, 3, 0));
    EXPECT_EQ(s, "acelnoszzACELNOSZZAb");
    s = all;
    ASSERT_TRUE(convert_polish_letters(s, 1, 0, 0));
    EXPECT_EQ(s, "\xA5\x86\xA9\x88\xE4\xA2\x98\xAB\xBE\xA4\x8F\xA8\x9D\xE3\xE0\x97\x8D\xBD");
    s = all + "Ab";
    ASSERT_TRUE(convert_polish_letters(s, 1, 1, 1));
    EXPECT_EQ(s, cp1250("ąćęłńóśźżąćęłńóśźżab"));
    s = all + "Ab";
    ASSERT_TRUE(convert_polish_letters(s, 1, 1, 2));
    EXPECT_EQ(s, cp1250("ĄĆĘŁŃÓŚŹŻĄĆĘŁŃÓŚŹŻAB"));
    s = cp1250("żółw Ab");
    // Mode 4 upper-cases only the first letter, here a Polish one, and leaves the rest, "Ab"
    // included, as it was.
    ASSERT_TRUE(convert_polish_letters(s, 1, 1, 4));
    EXPECT_EQ(s, cp1250("Żółw Ab"));
    s = "ABC";
    // Mode 3 lower-cases only the first letter.
    ASSERT_TRUE(convert_polish_letters(s, 1, 1, 3));
    EXPECT_EQ(s, "aBC");
    s = "\x86\x8D";  // Mazovia a-ogonek, c-acute
    ASSERT_TRUE(convert_polish_letters(s, 2, 1, 0));
    EXPECT_EQ(s, cp1250("ąć"));
    s = "x";
    // An out-of-range source, target or mode returns false, while an empty string is accepted.
    EXPECT_FALSE(convert_polish_letters(s, 4, 1, 0));
    EXPECT_FALSE(convert_polish_letters(s, 1, 4, 0));
    EXPECT_FALSE(convert_polish_letters(s, 1, 1, 5));
    s.clear();
    EXPECT_TRUE(convert_polish_letters(s, 1, 3, 0));
}

TEST(ErrorRecording, TimeoutsBecomeLineErrors) {
    struct Case {
        bool overrun, parity, framing;
        uint8_t recorded, expected;
    } cases[] = {
        {false, false, false, 21, 21}, {true, true, true, 21, 49},   {false, true, true, 20, 50},
        {false, false, true, 21, 51},  {true, false, false, 23, 23},
    };
    // When the link noted a line error, record turns 20 or 21 into a line error. Overrun (49) wins
    // over parity (50), which wins over framing (51). Any other number, such as 23, is kept as it
    // is.
    for (const auto& c : cases) {
        Driver d;
        d.link.line_errors = {c.overrun, c.parity, c.framing};
        record(d, c.recorded);
        EXPECT_EQ(d.error.number, c.expected);
    }
}

TEST_F(ErrorText, DescriptionOfTheLastErrorWithCaseModes) {
    // The exported function reads the process-wide Driver's last text. Mode 2 upper-cases every
    // letter, with the CP1250 Ń ending up at index 10, mode 4 capitalises only the first letter,
    // and 9 returns the text unchanged.
    Driver& d = process_driver();
    d.error = {};
    d.error.last_text = error_table_text(0);
    EXPECT_STREQ(OpisTekstowyOstatniegoNumeruBledu(2), cp1250("AKCJA ZAKOŃCZONA SUKCESEM").c_str());
    EXPECT_EQ(std::string(OpisTekstowyOstatniegoNumeruBledu(2)).find('\xD1'), 10u);
    EXPECT_STREQ(OpisTekstowyOstatniegoNumeruBledu(4), cp1250("Akcja zakończona sukcesem").c_str());
    EXPECT_STREQ(OpisTekstowyOstatniegoNumeruBledu(9), cp1250("akcja zakończona sukcesem").c_str());
}

}  // namespace
}  // namespace tx
