/*
 * Classifies and measures JSON numbers from their text. readNumber turns a number the reader has
 * already checked into an int64 or double token, and picks infinity or zero when from_chars
 * reports it out of range. numberEnd finds where a number ends and flags the ones the rewriting
 * must replace.
 */
#include "internal.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace ctavrin::binding::internal {

namespace {

// Whether a number that no double can hold is too large for one, rather than too small:
// the decimal exponent of its first significant digit is above zero.
bool tooLarge(std::string_view number) {
    std::size_t i = number.starts_with('-') ? 1 : 0;
    const auto n = number.size();
    // magnitude ends as the decimal exponent of the first nonzero digit. For "123" it is set to 0
    // at the first digit and then 3 - 1 makes it 2; for "0.001" the fraction loop sets it to -3.
    long long wholeDigits = 0;
    long long magnitude = 0;
    bool significant = false;
    for (; i < n && isDigit(number[i]); ++i, ++wholeDigits) {
        if (!significant && number[i] != '0') {
            significant = true;
            magnitude = -wholeDigits;
        }
    }
    magnitude += wholeDigits - 1;
    if (i < n && number[i] == '.') {
        long long fractionDigits = 0;
        for (++i; i < n && isDigit(number[i]); ++i) {
            ++fractionDigits;
            if (!significant && number[i] != '0') {
                significant = true;
                magnitude = -fractionDigits;
            }
        }
    }
    long long exponent = 0;
    if (i < n && (number[i] == 'e' || number[i] == 'E')) {
        ++i;
        const bool negative = i < n && number[i] == '-';
        if (i < n && (number[i] == '-' || number[i] == '+')) {
            ++i;
        }
        for (; i < n && isDigit(number[i]); ++i) {
            // The cap keeps exponent * 10 from overflowing on a long run of digits; a capped value
            // already decides the result.
            exponent = std::min(exponent * 10 + (number[i] - '0'), 1'000'000'000LL);
        }
        exponent = negative ? -exponent : exponent;
    }
    // Example: "1e400" gives 0 + 400, too large; "0.5e-400" gives -1 - 400, too small.
    return magnitude + exponent > 0;
}

} // namespace

std::pair<JsonToken, TJsonTokenValue> readNumber(std::string_view written) {
    const char* start = written.data();
    const char* end = start + written.size();
    // Only text without fraction or exponent may become an integer; "9223372036854775808"
    // overflows int64 and is read as a double instead.
    if (written.find_first_of(".eE") == std::string_view::npos) {
        std::int64_t whole = 0;
        const auto [stop, error] = std::from_chars(start, end, whole);
        if (error == std::errc{} && stop == end) {
            return {JsonToken::Integer, whole};
        }
    }
    // The reader has checked the number's form.
    double number = 0;
    // The value for this case is chosen here, and the sign applies to zero too, so "-1e-400" gives
    // -0.0.
    if (std::from_chars(start, end, number).ec == std::errc::result_out_of_range) {
        number = tooLarge(written) ? std::numeric_limits<double>::infinity() : 0.0;
        number = written.starts_with('-') ? -number : number;
    }
    return {JsonToken::Float, number};
}

std::size_t numberEnd(std::string_view text, std::size_t start, bool& large) {
    const auto n = text.size();
    auto i = start;
    if (i < n && text[i] == '-') {
        ++i;
    }
    const auto wholeStart = i;
    if (i < n && text[i] == '0') {
        ++i;
    } else if (i < n && isDigit(text[i])) {
        while (i < n && isDigit(text[i])) {
            ++i;
        }
    } else {
        return std::string_view::npos;
    }
    large = i - wholeStart > 300;
    if (i < n && text[i] == '.') {
        if (++i >= n || !isDigit(text[i])) {
            return std::string_view::npos;
        }
        while (i < n && isDigit(text[i])) {
            ++i;
        }
    }
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        const bool negative = i < n && text[i] == '-';
        if (i < n && (text[i] == '-' || text[i] == '+')) {
            ++i;
        }
        if (i >= n || !isDigit(text[i])) {
            return std::string_view::npos;
        }
        long exponent = 0;
        for (; i < n && isDigit(text[i]); ++i) {
            exponent = std::min(exponent * 10 + (text[i] - '0'), 1'000'000L);
        }
        // A negative exponent never sets large, since it only shrinks the value.
        large = large || (!negative && exponent > 300);
    }
    return i;
}

} // namespace ctavrin::binding::internal
