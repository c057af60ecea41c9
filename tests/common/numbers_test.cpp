// The text of a JSON number as the system shows and compares it (a status of 404 in any of
// its forms is "404").
#include "common/numbers.h"

#include <gtest/gtest.h>

#include <string>

namespace ctavrin {
namespace {

TEST(NumberText, GivesTheExactDecimalText) {
    const std::string zeros399(399, '0');
    const std::string nines400(400, '9');
    struct Case {
        std::string number;
        std::string text;
    } const cases[] = {
        // A status in each of the forms a service may write it.
        {"404", "404"},
        {"404.0", "404"},
        {"4.04e2", "404"},
        {"40400E-2", "404"},
        {"0.404e+3", "404"},
        // Fractions lose their trailing zeros, whole numbers keep theirs.
        {"404.50", "404.5"},
        {"100", "100"},
        {"1e3", "1000"},
        {"2.5e20", "250000000000000000000"},
        {"-12.340e1", "-123.4"},
        {"1.5E-3", "0.0015"},
        {"0.001230", "0.00123"},
        // Zero in any form, with or without its sign, is "0".
        {"0", "0"},
        {"-0", "0"},
        {"-0.0", "0"},
        {"0e999", "0"},
        {"-0.00e-5", "0"},
        // Digits beyond a double's or a 64-bit integer's precision stay.
        {"123456789012345678901234567890", "123456789012345678901234567890"},
        {"12345678901234567.0", "12345678901234567"},
        {"-9223372036854775809", "-9223372036854775809"},
        {"1234567890123e-10", "123.4567890123"},
        // Up to 400 places between the point and the digits, the text is written out...
        {nines400, nines400},
        {"1e399", "1" + zeros399},
        {"1e-400", "0." + zeros399 + "1"},
        {"1e-401", "0." + zeros399 + "01"},
        // ... beyond that, the digits take an exponent.
        {"1e400", "1E400"},
        {"-1e400", "-1E400"},
        {"9" + nines400, "9." + nines400 + "E400"},
        {"1e-402", "1E-402"},
        {"12.5e-500", "1.25E-499"},
        {"-1E+999999999", "-1E999999999"},
        // An exponent beyond a billion counts as a billion.
        {"1e1000000000", "1E1000000000"},
        {"1e1000000001", "1E1000000000"},
        {"1e-1234567890", "1E-1000000000"},
        {"5e-99999999999999999999", "5E-1000000000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(numberText(c.number), c.text) << c.number.substr(0, 40);
}

} // namespace
} // namespace ctavrin
