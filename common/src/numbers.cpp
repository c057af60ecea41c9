/*
 * Rewrites a JSON number literal as its shortest exact decimal. It gathers every digit into one
 * string and tracks where the decimal point falls as the fraction and exponent move it. It then
 * strips leading and trailing zeros and lays the digits out plainly or with an E exponent.
 */
#include "common/numbers.h"

#include <algorithm>
#include <cstddef>

namespace ctavrin {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Beyond this many places between the decimal point and the digits, the text takes an
// exponent instead of a row of zeros.
constexpr long long kWidest = 400;
// Keeps exponent * 10 far from the limits of long long while the exponent's digits are read.
constexpr long long kLargestExponent = 1'000'000'000;

} // namespace

std::string numberText(std::string_view number) {
    const bool negative = number.starts_with('-');
    if (negative)
        number.remove_prefix(1);
    const std::size_t n = number.size();
    std::size_t i = 0;
    std::string digits;
    for (; i < n && isDigit(number[i]); ++i)
        digits += number[i];
    // The decimal point stands after `point` digits of `digits`.
    long long point = static_cast<long long>(digits.size());
    if (i < n && number[i] == '.') {
        for (++i; i < n && isDigit(number[i]); ++i)
            digits += number[i];
    }
    if (i < n && (number[i] == 'e' || number[i] == 'E')) {
        ++i;
        const bool negativeExponent = i < n && number[i] == '-';
        if (i < n && (number[i] == '-' || number[i] == '+'))
            ++i;
        long long exponent = 0;
        for (; i < n && isDigit(number[i]); ++i)
            exponent = std::min(exponent * 10 + (number[i] - '0'), kLargestExponent);
        // "4.04e2": digits "404", point 1 + 2 = 3.
        point += negativeExponent ? -exponent : exponent;
    }

    const std::size_t first = digits.find_first_not_of('0');
    // All zeros, "-0.0" included, give "0" with no sign.
    if (first == std::string::npos)
        return "0";
    // "0.50": digits "050", point 1; dropping the leading zero gives point 0, trailing zeros go to
    // leave "5", and the result is "0.5".
    point -= static_cast<long long>(first);
    digits.erase(0, first);
    digits.erase(digits.find_last_not_of('0') + 1);
    const auto count = static_cast<long long>(digits.size());

    std::string text = negative ? "-" : "";
    if (point > kWidest || point < -kWidest) {
        text += digits[0];
        if (count > 1) {
            text += '.';
            text.append(digits, 1);
        }
        text += 'E';
        // Scientific form puts the point after the first digit, so the exponent is point - 1:
        // "12.5e-500" has point -498 and gives "1.25E-499".
        text += std::to_string(point - 1);
    } else if (point >= count) {
        text += digits;
        // "1.5e3": digits "15", point 4, written as "15" and two zeros.
        text.append(static_cast<std::size_t>(point - count), '0');
    } else if (point <= 0) {
        text += "0.";
        text.append(static_cast<std::size_t>(-point), '0');
        text += digits;
    } else {
        const auto whole = static_cast<std::size_t>(point);
        text.append(digits, 0, whole);
        text += '.';
        text.append(digits, whole);
    }
    return text;
}

} // namespace ctavrin
