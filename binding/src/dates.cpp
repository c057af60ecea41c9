/*
 * Converts response date texts into TDateTime, a count of days since 1899-12-30 whose fraction is
 * the time of day. JsonToDate picks the form by its characters: a T means fixed-position
 * yyyy-mm-ddThh:mm:ss, a slash means dd/mm/yyyy hh:mm:ss with JSON's escaping backslashes removed,
 * and anything else is read as a decimal day count. Any malformed or out-of-range text throws
 * EConversorJSON.
 */
#include "internal.h"

#include <charconv>
#include <chrono>
#include <clocale>
#include <cmath>

namespace ctavrin::binding {

namespace {

// The characters from position `start` (counted from 1) on, at most `size` of them, read as
// a whole number in decimal notation. A field that the end of the text cuts off entirely is
// no number.
int fieldAt(std::string_view text, std::size_t start, std::size_t size) {
    // With start 1 or more, substr cannot throw, and a text that ends early yields fewer
    // characters: fieldAt("12:5", 4, 2) reads "5".
    const auto field = start <= text.size() ? text.substr(start - 1, size) : std::string_view{};
    int value = 0;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    // from_chars accepts a minus sign for int, so it is refused here; leftover characters such as
    // in "1:" fail too.
    if (field.empty() || field.front() == '-' || error != std::errc{} ||
        end != field.data() + field.size()) {
        throw EConversorJSON("'" + std::string(field) + "' não é um número válido na data '" +
                             std::string(text) + "'");
    }
    return value;
}

TDateTime encodeDateTime(std::string_view text, int yearNumber, int monthNumber, int dayNumber,
                         int hour, int minute, int second) {
    using namespace std::chrono;
    const year_month_day date{year{yearNumber}, month{static_cast<unsigned>(monthNumber)},
                              day{static_cast<unsigned>(dayNumber)}};
    // date.ok() catches days past the month's end, such as the 31st of April. Negative times
    // cannot occur, since fieldAt refuses signs.
    if (yearNumber < 1 || yearNumber > 9999 || monthNumber < 1 || monthNumber > 12 ||
        dayNumber < 1 || dayNumber > 31 || !date.ok() || hour > 23 || minute > 59 || second > 59) {
        throw EConversorJSON("'" + std::string(text) + "' não é uma data e hora válida");
    }
    // Worked: 1900-01-01 at 12:00 gives 2 + 43200/86400 = 2.5. 1899-12-29 at 06:00 gives -1 - 0.25
    // = -1.25.
    const double days = (sys_days{date} - sys_days{year{1899} / December / 30}).count();
    const double fraction = (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
    // Before the zero date the time of day still counts away from midnight.
    return days >= 0 ? days + fraction : days - fraction;
}

// A count of days written as a decimal number with the locale's decimal separator:
// optional blanks, sign, digits, fraction and exponent.
TDateTime dayCount(std::string_view text) {
    // from_chars ignores the locale, wants '.' and refuses a leading '+', so the text is rebuilt
    // in normal: with a comma separator, " +2,5 " becomes "2.5".
    const char separator = *std::localeconv()->decimal_point;
    std::string normal;
    std::size_t i = 0;
    const auto n = text.size();
    auto digits = [&]() {
        std::size_t count = 0;
        while (i < n && text[i] >= '0' && text[i] <= '9') {
            normal += text[i++];
            ++count;
        }
        return count;
    };
    while (i < n && text[i] == ' ') {
        ++i;
    }
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        if (text[i] == '-') {
            normal += '-';
        }
        ++i;
    }
    auto mantissa = digits();
    if (i < n && text[i] == separator) {
        normal += '.';
        ++i;
        mantissa += digits();
    }
    // A digit is needed on either side of the separator: ",5" is valid, "," and "e3" are not.
    bool valid = mantissa > 0;
    if (valid && i < n && (text[i] == 'e' || text[i] == 'E')) {
        normal += 'e';
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-')) {
            normal += text[i++];
        }
        valid = digits() > 0;
    }
    while (i < n && text[i] == ' ') {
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
        throw EConversorJSON("'" + std::string(text) + "' não é uma data e hora válida");
    }
    return days;
}

} // namespace

TDateTime TConversorJSON::JsonToDate(std::string_view sStrDate) {
    // The zero date has neither T nor slash, so it would otherwise reach dayCount and fail.
    if (sStrDate == "1899-12-30") {
        return 0;
    }
    if (sStrDate.find('T') != std::string_view::npos) {
        return encodeDateTime(sStrDate, fieldAt(sStrDate, 1, 4), fieldAt(sStrDate, 6, 2),
                              fieldAt(sStrDate, 9, 2), fieldAt(sStrDate, 12, 2),
                              fieldAt(sStrDate, 15, 2), fieldAt(sStrDate, 18, 2));
    }
    // Positions count after the backslashes go, so dd\/mm\/yyyy reads like dd/mm/yyyy. A text
    // without a time ends before position 12 and throws.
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
