/*
 * Reads numbers that arrive as text into int32 and double values. parseInteger and parseDecimal
 * return no value for any text they cannot read. The strict functions turn that into an Error that
 * quotes the text. The lenient ones first give zero for a text that is empty or only blanks.
 * Decimals accept either a point or a comma as separator, and strictDecimal also refuses a text
 * with more significant digits than kExactDecimalDigits.
 */
#include "reception/conversions.h"

#include "database/errors.h"

#include "common/text.h"

#include <QString>

#include <charconv>
#include <cmath>
#include <string>

namespace ctavrin::reception {

// Replaces every occurrence of _de with _para, ignoring case, working on QString characters rather
// than raw bytes; an empty _de returns the text unchanged.
std::string MudaCaracter(std::string_view _texto, std::string_view _de, std::string_view _para) {
    if (_de.empty())
        return std::string(_texto);
    QString texto = QString::fromUtf8(_texto.data(), static_cast<qsizetype>(_texto.size()));
    texto.replace(QString::fromUtf8(_de.data(), static_cast<qsizetype>(_de.size())),
                  QString::fromUtf8(_para.data(), static_cast<qsizetype>(_para.size())),
                  Qt::CaseInsensitive);
    return texto.toStdString();
}

// Accepts one optional sign followed by decimal digits only, with no blanks or separators. The sum
// runs in 64 bits and stops once it passes INT32_MAX + 1, so a long run of digits cannot overflow.
// That bound lets "-2147483648" through, while "2147483648" is refused after the sign is applied.
std::optional<int32_t> parseInteger(std::string_view text) {
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty())
        return std::nullopt;
    int64_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
        if (value > int64_t{INT32_MAX} + 1)
            return std::nullopt;
    }
    if (negative)
        value = -value;
    if (value < INT32_MIN || value > INT32_MAX)
        return std::nullopt;
    return static_cast<int32_t>(value);
}

std::optional<double> parseDecimal(std::string_view text) {
    // Every point becomes a comma, so "1.5" and "1,5" read alike. A text with both, such as
    // "1.234,5", becomes "1,234,5" and is refused at its second comma.
    const std::string converted = MudaCaracter(text, ".", ",");
    std::string_view s = converted;
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    // Check the shape here, then let from_chars (locale-free) read it with a point.
    std::string number;
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        number += s[i++];
    size_t mantissaDigits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9')
        number += s[i++], ++mantissaDigits;
    if (i < s.size() && s[i] == ',') {
        number += '.';
        ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9')
            number += s[i++], ++mantissaDigits;
    }
    // A sign or separator alone, such as "-" or ",", has no mantissa digit and is refused; ",5"
    // and "5," each have one digit and pass.
    if (mantissaDigits == 0)
        return std::nullopt;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        number += 'e';
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            number += s[i++];
        size_t exponentDigits = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9')
            number += s[i++], ++exponentDigits;
        if (exponentDigits == 0)
            return std::nullopt;
    }
    if (i != s.size())
        return std::nullopt;
    // from_chars takes no leading plus, so it is skipped, while a minus stays.
    const char* begin = number.data() + (number.front() == '+' ? 1 : 0);
    double value = 0;
    const auto [end, error] = std::from_chars(begin, number.data() + number.size(), value);
    // A value beyond the range of a double, such as "1e400", is refused here.
    if (error != std::errc() || end != number.data() + number.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

namespace {

// The significant digits of a decimal text that parseDecimal reads: those of its mantissa,
// less the leading zeros and the trailing ones ("0012.500" has 3, "1.5e3" has 2).
int significantDigits(std::string_view text) {
    std::string digits;
    for (const char c : text) {
        if (c == 'e' || c == 'E')
            break;
        if (c >= '0' && c <= '9')
            digits += c;
    }
    const auto first = digits.find_first_not_of('0');
    if (first == std::string::npos)
        return 0;
    return static_cast<int>(digits.find_last_not_of('0') - first + 1);
}

// Not filled in by the service: no text, or blanks only.
bool notFilled(std::string_view text) {
    return text.find_first_not_of(' ') == std::string_view::npos;
}

} // namespace

int32_t strictInteger(std::string_view text) {
    if (const auto value = parseInteger(text))
        return *value;
    throw Error("'" + printable(text) + "' não é um número inteiro válido");
}

int32_t lenientInteger(std::string_view text) {
    // Only spaces count as not filled: a text of tabs still goes to strictInteger and is refused
    // there.
    return notFilled(text) ? 0 : strictInteger(text);
}

double strictDecimal(std::string_view text) {
    const auto value = parseDecimal(text);
    if (!value)
        throw Error("'" + printable(text) + "' não é um número decimal válido");
    // The count comes from the text as written, not from the double: "0,00125" has 3 significant
    // digits, since its leading zeros are not counted.
    if (const int digits = significantDigits(text); digits > kExactDecimalDigits)
        throw Error("'" + printable(text) + "' tem " + std::to_string(digits) +
                    " algarismos significativos, e a coluna guarda " +
                    std::to_string(kExactDecimalDigits) + " sem arredondar");
    return *value;
}

double lenientDecimal(std::string_view text) {
    return notFilled(text) ? 0.0 : strictDecimal(text);
}

} // namespace ctavrin::reception
