#include "reception/conversions.h"

#include "reception/errors.h"

#include "common/text.h"

#include <QString>

#include <charconv>
#include <cmath>

namespace ctavrin::reception {

std::string MudaCaracter(std::string_view _texto, std::string_view _de, std::string_view _para) {
    if (_de.empty())
        return std::string(_texto);
    QString texto = QString::fromUtf8(_texto.data(), static_cast<qsizetype>(_texto.size()));
    texto.replace(QString::fromUtf8(_de.data(), static_cast<qsizetype>(_de.size())),
                  QString::fromUtf8(_para.data(), static_cast<qsizetype>(_para.size())),
                  Qt::CaseInsensitive);
    return texto.toStdString();
}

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
    const char* begin = number.data() + (number.front() == '+' ? 1 : 0);
    double value = 0;
    const auto [end, error] = std::from_chars(begin, number.data() + number.size(), value);
    if (error != std::errc() || end != number.data() + number.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

int32_t strictInteger(std::string_view text) {
    if (const auto value = parseInteger(text))
        return *value;
    throw Error("'" + printable(text) + "' não é um número inteiro válido");
}

int32_t lenientInteger(std::string_view text) {
    return parseInteger(text).value_or(0);
}

double strictDecimal(std::string_view text) {
    if (const auto value = parseDecimal(text))
        return *value;
    throw Error("'" + printable(text) + "' não é um número decimal válido");
}

double lenientDecimal(std::string_view text) {
    return parseDecimal(text).value_or(0.0);
}

} // namespace ctavrin::reception
