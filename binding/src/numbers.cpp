#include "internal.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace ctavrin::binding::internal {

namespace {

// Whether a number that no double can hold is too large for one, rather than too small:
// the decimal exponent of its first significant digit is above zero.
bool tooLarge(std::string_view pNumber) {
    std::size_t i = pNumber.starts_with('-') ? 1 : 0;
    const auto n = pNumber.size();
    long long wholeDigits = 0;
    long long magnitude = 0;
    bool significant = false;
    for (; i < n && isDigit(pNumber[i]); ++i, ++wholeDigits) {
        if (!significant && pNumber[i] != '0') {
            significant = true;
            magnitude = -wholeDigits;
        }
    }
    magnitude += wholeDigits - 1;
    if (i < n && pNumber[i] == '.') {
        long long fractionDigits = 0;
        for (++i; i < n && isDigit(pNumber[i]); ++i) {
            ++fractionDigits;
            if (!significant && pNumber[i] != '0') {
                significant = true;
                magnitude = -fractionDigits;
            }
        }
    }
    long long exponent = 0;
    if (i < n && (pNumber[i] == 'e' || pNumber[i] == 'E')) {
        ++i;
        const bool negative = i < n && pNumber[i] == '-';
        if (i < n && (pNumber[i] == '-' || pNumber[i] == '+')) {
            ++i;
        }
        for (; i < n && isDigit(pNumber[i]); ++i) {
            exponent = std::min(exponent * 10 + (pNumber[i] - '0'), 1'000'000'000LL);
        }
        exponent = negative ? -exponent : exponent;
    }
    return magnitude + exponent > 0;
}

} // namespace

std::pair<TJsonToken, TJsonTokenValue> readNumber(std::string_view pNumber) {
    const char* start = pNumber.data();
    const char* end = start + pNumber.size();
    if (pNumber.find_first_of(".eE") == std::string_view::npos) {
        std::int64_t whole = 0;
        const auto [stop, error] = std::from_chars(start, end, whole);
        if (error == std::errc{} && stop == end) {
            return {TJsonToken::Integer, whole};
        }
    }
    // The reader has checked the number's form.
    double number = 0;
    if (std::from_chars(start, end, number).ec == std::errc::result_out_of_range) {
        number = tooLarge(pNumber) ? std::numeric_limits<double>::infinity() : 0.0;
        number = pNumber.starts_with('-') ? -number : number;
    }
    return {TJsonToken::Float, number};
}

std::size_t numberEnd(std::string_view pText, std::size_t pStart, bool& pLarge) {
    const auto n = pText.size();
    auto i = pStart;
    if (i < n && pText[i] == '-') {
        ++i;
    }
    const auto wholeStart = i;
    if (i < n && pText[i] == '0') {
        ++i;
    } else if (i < n && isDigit(pText[i])) {
        while (i < n && isDigit(pText[i])) {
            ++i;
        }
    } else {
        return std::string_view::npos;
    }
    pLarge = i - wholeStart > 300;
    if (i < n && pText[i] == '.') {
        if (++i >= n || !isDigit(pText[i])) {
            return std::string_view::npos;
        }
        while (i < n && isDigit(pText[i])) {
            ++i;
        }
    }
    if (i < n && (pText[i] == 'e' || pText[i] == 'E')) {
        ++i;
        const bool negative = i < n && pText[i] == '-';
        if (i < n && (pText[i] == '-' || pText[i] == '+')) {
            ++i;
        }
        if (i >= n || !isDigit(pText[i])) {
            return std::string_view::npos;
        }
        long exponent = 0;
        for (; i < n && isDigit(pText[i]); ++i) {
            exponent = std::min(exponent * 10 + (pText[i] - '0'), 1'000'000L);
        }
        pLarge = pLarge || (!negative && exponent > 300);
    }
    return i;
}

} // namespace ctavrin::binding::internal
