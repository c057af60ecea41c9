#include "internal.h"

#include <charconv>
#include <chrono>
#include <clocale>
#include <cmath>

namespace ctavrin::binding {

namespace {

// The characters from position pStart (counted from 1) on, at most pSize of them, read as
// a whole number in decimal notation. A field that the end of the text cuts off entirely is
// no number.
int fieldAt(std::string_view pText, std::size_t pStart, std::size_t pSize) {
    const auto field =
        pStart <= pText.size() ? pText.substr(pStart - 1, pSize) : std::string_view{};
    int value = 0;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    if (field.empty() || field.front() == '-' || error != std::errc{} ||
        end != field.data() + field.size()) {
        throw EConversorJSON("'" + std::string(field) + "' não é um número válido na data '" +
                             std::string(pText) + "'");
    }
    return value;
}

TDateTime encodeDateTime(std::string_view pText, int pYear, int pMonth, int pDay, int pHour,
                         int pMinute, int pSecond) {
    using namespace std::chrono;
    const year_month_day date{year{pYear}, month{static_cast<unsigned>(pMonth)},
                              day{static_cast<unsigned>(pDay)}};
    if (pYear < 1 || pYear > 9999 || pMonth < 1 || pMonth > 12 || pDay < 1 || pDay > 31 ||
        !date.ok() || pHour > 23 || pMinute > 59 || pSecond > 59) {
        throw EConversorJSON("'" + std::string(pText) + "' não é uma data e hora válida");
    }
    const double days = (sys_days{date} - sys_days{year{1899} / December / 30}).count();
    const double fraction = (pHour * 3600.0 + pMinute * 60.0 + pSecond) / 86400.0;
    // Before the zero date the time of day still counts away from midnight.
    return days >= 0 ? days + fraction : days - fraction;
}

// A count of days written as a decimal number with the locale's decimal separator:
// optional blanks, sign, digits, fraction and exponent.
TDateTime dayCount(std::string_view pText) {
    const char separator = *std::localeconv()->decimal_point;
    std::string normal;
    std::size_t i = 0;
    const auto n = pText.size();
    auto digits = [&]() {
        std::size_t count = 0;
        while (i < n && pText[i] >= '0' && pText[i] <= '9') {
            normal += pText[i++];
            ++count;
        }
        return count;
    };
    while (i < n && pText[i] == ' ') {
        ++i;
    }
    if (i < n && (pText[i] == '+' || pText[i] == '-')) {
        if (pText[i] == '-') {
            normal += '-';
        }
        ++i;
    }
    auto mantissa = digits();
    if (i < n && pText[i] == separator) {
        normal += '.';
        ++i;
        mantissa += digits();
    }
    bool valid = mantissa > 0;
    if (valid && i < n && (pText[i] == 'e' || pText[i] == 'E')) {
        normal += 'e';
        ++i;
        if (i < n && (pText[i] == '+' || pText[i] == '-')) {
            normal += pText[i++];
        }
        valid = digits() > 0;
    }
    while (i < n && pText[i] == ' ') {
        ++i;
    }
    valid = valid && i == n;
    double days = 0;
    if (valid) {
        const auto [end, error] =
            std::from_chars(normal.data(), normal.data() + normal.size(), days);
        valid = error == std::errc{} && end == normal.data() + normal.size();
    }
    if (!valid || !std::isfinite(days)) {
        throw EConversorJSON("'" + std::string(pText) + "' não é uma data e hora válida");
    }
    return days;
}

} // namespace

TDateTime TConversorJSON::JsonToDate(std::string_view sStrDate) {
    if (sStrDate == "1899-12-30") {
        return 0;
    }
    if (sStrDate.find('T') != std::string_view::npos) {
        return encodeDateTime(sStrDate, fieldAt(sStrDate, 1, 4), fieldAt(sStrDate, 6, 2),
                              fieldAt(sStrDate, 9, 2), fieldAt(sStrDate, 12, 2),
                              fieldAt(sStrDate, 15, 2), fieldAt(sStrDate, 18, 2));
    }
    if (sStrDate.find('/') != std::string_view::npos) {
        std::string text(sStrDate);
        std::erase(text, '\\');
        return encodeDateTime(sStrDate, fieldAt(text, 7, 4), fieldAt(text, 4, 2),
                              fieldAt(text, 1, 2), fieldAt(text, 12, 2), fieldAt(text, 15, 2),
                              fieldAt(text, 18, 2));
    }
    return dayCount(sStrDate);
}

} // namespace ctavrin::binding
