#include "reception/conversions.h"
#include "reception/errors.h"

#include <gtest/gtest.h>

#include <clocale>
#include <optional>

namespace {

using namespace ctavrin::reception;

TEST(MudaCaracter, ReplacesLeftToRightWithoutRescanning) {
    struct Case {
        const char *texto, *de, *para, *expected;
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
        EXPECT_EQ(MudaCaracter(c.texto, c.de, c.para), c.expected) << c.texto;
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
        EXPECT_EQ(parseInteger(c.text), c.expected) << "'" << c.text << "'";
        EXPECT_EQ(lenientInteger(c.text), c.expected.value_or(0)) << c.text;
        if (c.expected) {
            EXPECT_EQ(strictInteger(c.text), *c.expected);
        } else {
            try {
                strictInteger(c.text);
                ADD_FAILURE() << "no error for '" << c.text << "'";
            } catch (const ctavrin::Error& e) {
                // Quoted with its control characters as escapes.
                std::string quoted(c.text);
                if (const auto esc = quoted.find('\x1b'); esc != std::string::npos)
                    quoted.replace(esc, 1, "\\x1b");
                EXPECT_EQ(std::string(e.what()), "'" + quoted + "' não é um número inteiro válido");
            }
        }
    }
}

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
    };
    // The process's locale must not matter: a point as the decimal separator included.
    for (const char* locale : {"C", "C.UTF-8"}) {
        std::setlocale(LC_ALL, locale);
        for (const Case& c : cases) {
            EXPECT_EQ(parseDecimal(c.text), c.expected) << "'" << c.text << "' " << locale;
            EXPECT_EQ(lenientDecimal(c.text), c.expected.value_or(0.0)) << c.text;
            if (!c.expected) {
                EXPECT_THROW(strictDecimal(c.text), ctavrin::Error) << c.text;
            }
        }
    }
    std::setlocale(LC_ALL, "C");
}

} // namespace
