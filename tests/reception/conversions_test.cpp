/*
 * Tests the conversions from service text to numbers and the character replacement they rely on.
 * The parse functions return an empty optional on bad text, the strict ones throw ctavrin::Error,
 * and the lenient ones also throw, except that empty or blank text gives 0. Decimals are checked
 * under two process locales, and decimals with more than 15 significant digits are refused.
 */
#include "database/errors.h"
#include "reception/conversions.h"

#include <gtest/gtest.h>

#include <clocale>
#include <optional>

namespace {

using namespace ctavrin::reception;

// Each match is consumed as the scan moves right and replaced text is not searched again, so "aaa"
// with "aa" gives "xa" and "ab" with "a"→"aa" gives "aab". An empty search text leaves the input
// as it is.
TEST(MudaCaracter, ReplacesLeftToRightWithoutRescanning) {
    struct Case {
        const char *texto, *from, *to, *expected;
    } cases[] = {
        {"1234.56", ".", ",", "1234,56"},
        {"1.234.567", ".", ",", "1,234,567"},
        {"", ".", ",", ""},
        {"aAa", "a", "b", "bbb"}, // letters without regard to case
        {"aaa", "aa", "x", "xa"}, // no overlapping
        {"ab", "a", "aa", "aab"}, // inserted text not searched again
        {"Ação", "ç", "c", "Acão"},
        {"x", "", "y", "x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MudaCaracter(c.texto, c.from, c.to), c.expected) << c.texto;
}

TEST(Conversions, IntegersWithinThe32BitRange) {
    struct Case {
        const char* text;
        std::optional<int32_t> expected;
    } cases[] = {
        {"0", 0},
        {"5001", 5001},
        {"-17", -17},
        {"+17", 17},
        {"007", 7},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"2147483648", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"1.0", std::nullopt},
        {"1e3", std::nullopt},
        {"0x10", std::nullopt},
        {"12a", std::nullopt},
        {"1\x1b[2J", std::nullopt},
    };
    for (const Case& c : cases) {
        // The plain parse gives no value even for the empty text, where the lenient form gives 0.
        EXPECT_EQ(parseInteger(c.text), c.expected) << "'" << c.text << "'";
        // Lenient: 0 only for the empty text; any other text as the strict form.
        if (*c.text == 0) {
            EXPECT_EQ(lenientInteger(c.text), 0);
        } else if (c.expected) {
            EXPECT_EQ(lenientInteger(c.text), *c.expected) << c.text;
        } else {
            // Every text the strict parse refuses, apart from the empty one, makes the lenient
            // form throw.
            EXPECT_THROW(lenientInteger(c.text), ctavrin::Error) << c.text;
        }
        if (c.expected) {
            EXPECT_EQ(strictInteger(c.text), *c.expected);
        } else {
            try {
                strictInteger(c.text);
                ADD_FAILURE() << "no error for '" << c.text << "'";
            } catch (const ctavrin::Error& e) {
                // Quoted with its control characters as escapes.
                std::string quoted(c.text);
                // Only the first escape character is rewritten, which is enough here because
                // "1\x1b[2J" is the only case with a control character and it holds one.
                if (const auto esc = quoted.find('\x1b'); esc != std::string::npos)
                    quoted.replace(esc, 1, "\\x1b");
                EXPECT_EQ(std::string(e.what()), "'" + quoted + "' não é um número inteiro válido");
            }
        }
    }
}

// A comma is read as the decimal point, and surrounding blanks are accepted, unlike with integers.
// Overflow such as "1e999" and a second separator are refused, so "1.234,56" becomes "1.234.56"
// and fails.
TEST(Conversions, DecimalsReadWithCommaWhateverTheLocale) {
    struct Case {
        const char* text;
        std::optional<double> expected;
    } cases[] = {
        {"1234.56", 1234.56},
        {"1234", 1234.0},
        {"1234,56", 1234.56},
        {"-0.5", -0.5},
        {".5", 0.5},
        {" 12.5 ", 12.5},
        {"1.5e3", 1500.0},
        {"1.234,56", std::nullopt}, // two separators after the replacement
        {"1.234.567", std::nullopt},
        {"", std::nullopt},
        {".", std::nullopt},
        {"abc", std::nullopt},
        {"12.5x", std::nullopt},
        {"1e", std::nullopt},
        {"1e999", std::nullopt},
        {"5e3", 5000.0},
    };
    // The process's locale must not matter: a point as the decimal separator included.
    for (const char* locale : {"C", "C.UTF-8"}) {
        // This changes the locale of the whole process, so the call at the end restores "C" for
        // the tests that follow.
        std::setlocale(LC_ALL, locale);
        for (const Case& c : cases) {
            EXPECT_EQ(parseDecimal(c.text), c.expected) << "'" << c.text << "' " << locale;
            if (c.expected) {
                EXPECT_EQ(strictDecimal(c.text), *c.expected) << c.text;
                EXPECT_EQ(lenientDecimal(c.text), *c.expected) << c.text;
            } else {
                EXPECT_THROW(strictDecimal(c.text), ctavrin::Error) << c.text;
                // The empty text is left out here because the lenient form gives 0 for it, which
                // the next test checks.
                if (*c.text != 0) {
                    EXPECT_THROW(lenientDecimal(c.text), ctavrin::Error) << c.text;
                }
            }
        }
    }
    std::setlocale(LC_ALL, "C");
}

// A value the service did not fill in is 0 in a lenient field; blanks count as not filled.
TEST(Conversions, LenientFieldsGiveZeroOnlyWhenEmpty) {
    // Blanks alone count as empty. For an integer, " 1" is still refused by the parse, but " "
    // gives 0 in the lenient form.
    for (const char* empty : {"", " ", "   "}) {
        EXPECT_EQ(lenientInteger(empty), 0) << "'" << empty << "'";
        EXPECT_EQ(lenientDecimal(empty), 0.0) << "'" << empty << "'";
    }
    // Whole numbers written as "5001.0" or "5e3" are not integers here.
    for (const char* text : {"abc", "1.234,56", "5001.0", "5e3", "0x10", "-"})
        EXPECT_THROW(lenientInteger(text), ctavrin::Error) << text;
    // "12345678901234567" has 17 significant digits and is refused by the 15-digit limit.
    for (const char* text : {"abc", "1.234,56", "R$ 10", "12345678901234567"})
        EXPECT_THROW(lenientDecimal(text), ctavrin::Error) << text;
}

// A decimal is written only when the column holds it without rounding: 15 significant
// digits, whatever its zeros before or after them.
TEST(Conversions, DecimalsTheColumnCannotHoldExactlyAreRefused) {
    struct Case {
        const char* text;
        bool held;
    } const cases[] = {
        {"1234567890.12345", true},      // 15 digits
        {"-999999999999999", true},      // 15
        {"0.000000000000001", true},     // 1
        {"100000000000000000000", true}, // 1
        {"12345.6789012345000", true},   // 15, the trailing zeros say nothing
        {"1.23456789012345e10", true},   // 15
        {"1234567890.123456", false},    // 16
        {"12345678901234567890", false}, {"0.1234567890123456", false},
        {"1.234567890123456e2", false},
    };
    for (const Case& c : cases) {
        if (c.held) {
            // A value the column can hold is returned as the same double the parse gives, with no
            // rounding.
            EXPECT_EQ(strictDecimal(c.text), *parseDecimal(c.text)) << c.text;
            continue;
        }
        try {
            strictDecimal(c.text);
            ADD_FAILURE() << "no error for " << c.text;
        } catch (const ctavrin::Error& e) {
            // Only the part of the message about the limit is checked, so the count of digits it
            // names is not checked.
            EXPECT_NE(std::string(e.what()).find("algarismos significativos, e a coluna guarda 15 "
                                                 "sem arredondar"),
                      std::string::npos)
                << e.what();
        }
        // The lenient form applies the same limit and does not fall back to 0.
        EXPECT_THROW(lenientDecimal(c.text), ctavrin::Error) << c.text;
    }
}

} // namespace
