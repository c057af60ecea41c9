/*
 * Checks and formats a CPF or CNPJ typed by a person. cleanTaxNumber removes punctuation and
 * upper-cases a to z. checkedTaxNumber then runs its checks in a fixed order: empty, a stray
 * character, length, shape, then check digits. It stops at the first failure with a message for
 * that case, and otherwise returns the cleaned number. Check digits are modulus-11 over weight
 * tables, with letters allowed in a CNPJ's first 12 characters. formattedTaxNumber adds the
 * punctuation to anything with the right shape.
 */
#include "core/cedente.h"

#include "common/text.h"

#include <algorithm>
#include <array>
#include <span>

namespace ctavrin {

namespace {

// Whole lengths, check digits included.
constexpr qsizetype kCpfLength = 11;
constexpr qsizetype kCnpjLength = 14;

// ASCII only, so digits of other scripts are refused.
bool isAsciiDigit(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

bool isUpperAsciiLetter(QChar c) {
    return c >= QLatin1Char('A') && c <= QLatin1Char('Z');
}

bool digitsOnly(QStringView typed) {
    return std::all_of(typed.begin(), typed.end(), isAsciiDigit);
}

// A modulus-11 check digit of `body` under `weights`, one weight a character; each character
// counts as its code less 48, so that "0"–"9" are 0–9 and "A"–"Z" are 17–42.
QChar checkDigit(QStringView body, std::span<const int> weights) {
    // Indexes weights by position, so weights must be at least as long as body; checkDigits keeps
    // to this.
    int sum = 0;
    for (qsizetype i = 0; i < body.size(); ++i)
        sum += (body[i].unicode() - '0') * weights[static_cast<std::size_t>(i)];
    // A remainder of 0 or 1 gives digit 0; otherwise the digit is 11 less the remainder.
    const int rest = sum % 11;
    return QLatin1Char(static_cast<char>('0' + (rest < 2 ? 0 : 11 - rest)));
}

// The two check digits of a CPF's first 9 digits or a CNPJ's first 12 characters.
QString checkDigits(QStringView body) {
    static constexpr std::array<int, 10> kCpfWeights{11, 10, 9, 8, 7, 6, 5, 4, 3, 2};
    static constexpr std::array<int, 13> kCnpjWeights{6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2};
    // A 9-character body picks the CPF weights; any other length picks the CNPJ weights. The first
    // digit uses all weights but the first, one per body character. The second uses every weight,
    // covering the body plus the first check digit.
    const std::span<const int> weights = body.size() == kCpfLength - 2
                                             ? std::span<const int>(kCpfWeights)
                                             : std::span<const int>(kCnpjWeights);
    QString number = body.toString();
    // Example: the body "111444777" gives a sum of 162 and a remainder of 8, so the digit is 3.
    // Then "1114447773" gives 204 and a remainder of 6, so the digit is 5. The result is "35".
    number += checkDigit(number, weights.subspan(1));
    number += checkDigit(number, weights);
    return number.right(2);
}

// The first 9 digits of a CPF or 12 characters of a CNPJ, punctuated as in the whole number.
QString formattedBody(QStringView body) {
    // Example: the CNPJ body "12ABC34501DE" becomes "12.ABC.345/01DE"; a CPF body "111444777"
    // becomes "111.444.777".
    if (body.size() == kCnpjLength - 2)
        return QStringLiteral("%1.%2.%3/%4")
            .arg(body.mid(0, 2), body.mid(2, 3), body.mid(5, 3), body.mid(8, 4));
    return QStringLiteral("%1.%2.%3").arg(body.mid(0, 3), body.mid(3, 3), body.mid(6, 3));
}

// The tax number's shape, without its check digits: 11 digits, or 12 letters or digits and
// then 2 digits.
bool hasTaxNumberShape(QStringView cleaned) {
    // Any length other than 11 or 14 fails here.
    if (cleaned.size() == kCpfLength)
        return digitsOnly(cleaned);
    return cleaned.size() == kCnpjLength && digitsOnly(cleaned.right(2)) &&
           std::all_of(cleaned.begin(), cleaned.end() - 2,
                       [](QChar c) { return isAsciiDigit(c) || isUpperAsciiLetter(c); });
}

// The text as the person typed it, quoted in a message.
QString quoted(const QString& typed) {
    // Quotes the typed text, trimmed, rather than the cleaned one, so the message shows what the
    // person wrote.
    return QString::fromStdString(printable(typed.trimmed().toStdString()));
}

QString quotedCharacter(QChar c) {
    // A space is named in words, since a quoted space would look empty.
    if (c.isSpace())
        return QStringLiteral("um espaço");
    return QStringLiteral("\"%1\"").arg(
        QString::fromStdString(printable(QString(c).toStdString())));
}

// Starts with a space, because it is appended after a sentence.
const QString kNothingSent = QStringLiteral(" Nada foi enviado ao serviço.");

} // namespace

// Removes only '.', ',', '-', '/' and ':'. Spaces and any other character are kept, so the later
// checks can name them.
QString TiraChr(const QString& Sender) {
    QString result;
    result.reserve(Sender.size());
    for (const QChar c : Sender) {
        if (c == QLatin1Char('.') || c == QLatin1Char(',') || c == QLatin1Char('-') ||
            c == QLatin1Char('/') || c == QLatin1Char(':'))
            continue;
        result += c;
    }
    return result;
}

QString cleanTaxNumber(const QString& typed) {
    // Outer spaces are trimmed first; a space inside the number stays and is refused as a stray
    // character.
    QString cleaned = TiraChr(typed.trimmed());
    // Only a–z: any other letter can stand in no tax number, and is refused as typed.
    for (QChar& c : cleaned)
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - 'a' + 'A');
    return cleaned;
}

QString checkedTaxNumber(const QString& typed, QString& error) {
    // Cleared at the start, so an empty error after the call means the number passed. On any
    // failure the result is empty.
    error.clear();
    const QString cleaned = cleanTaxNumber(typed);
    if (cleaned.isEmpty()) {
        error = QStringLiteral("Informe o CPF ou o CNPJ do cedente em \"Cedente:\", com ou sem "
                               "pontuação: um CPF tem 11 dígitos; um CNPJ tem 14 caracteres, "
                               "letras ou dígitos, e termina em 2 dígitos.") +
                kNothingSent;
        return {};
    }
    // Checked before the length, so the message names the odd character rather than giving a
    // count.
    const auto stray = std::find_if(cleaned.begin(), cleaned.end(), [](QChar c) {
        return !isAsciiDigit(c) && !isUpperAsciiLetter(c);
    });
    if (stray != cleaned.end()) {
        error = QStringLiteral("\"%1\" não é um CPF nem um CNPJ: %2 não cabe em nenhum dos dois. "
                               "Um CPF tem só dígitos; um CNPJ, letras de A a Z e dígitos, com ou "
                               "sem pontos, barra e hífen.")
                    .arg(quoted(typed), quotedCharacter(*stray)) +
                kNothingSent;
        return {};
    }
    // Example: "123.456.789-0" cleans to 10 digits, so the message says it has 10 digits.
    if (cleaned.size() != kCpfLength && cleaned.size() != kCnpjLength) {
        error = (digitsOnly(cleaned)
                     ? QStringLiteral("\"%1\" tem %2 dígitos; um CPF tem 11 e um CNPJ tem 14.")
                     : QStringLiteral("\"%1\" tem %2 caracteres; um CNPJ tem 14 e um CPF, 11 "
                                      "dígitos."))
                    .arg(quoted(typed))
                    .arg(cleaned.size()) +
                QStringLiteral(" Confira o número do cedente.") + kNothingSent;
        return {};
    }
    // Reached only at length 11 or 14: a letter in an 11-character number, or in the last two
    // characters of a 14-character number.
    if (!hasTaxNumberShape(cleaned)) {
        error = (cleaned.size() == kCpfLength
                     ? QStringLiteral("\"%1\" tem 11 caracteres, como um CPF, mas um CPF só tem "
                                      "dígitos.")
                     : QStringLiteral("\"%1\" não é um CNPJ: os dois últimos caracteres de um "
                                      "CNPJ, os dígitos verificadores, são sempre dígitos."))
                    .arg(quoted(typed)) +
                QStringLiteral(" Confira o número do cedente.") + kNothingSent;
        return {};
    }
    const QStringView body = QStringView(cleaned).chopped(2);
    const QString expected = checkDigits(body);
    // The message shows the punctuated body, the digits it would need and the digits typed.
    if (QStringView(cleaned).right(2) != expected) {
        error =
            QStringLiteral("Os dígitos verificadores do %1 \"%2\" não conferem: para %3 eles "
                           "seriam %4, e não %5. Confira o número do cedente.")
                .arg(cleaned.size() == kCpfLength ? QStringLiteral("CPF") : QStringLiteral("CNPJ"),
                     quoted(typed), formattedBody(body), expected, cleaned.right(2)) +
            kNothingSent;
        return {};
    }
    return cleaned;
}

// Does not verify check digits. Text without the shape comes back exactly as typed; "11144477735"
// becomes "111.444.777-35".
QString formattedTaxNumber(const QString& typed) {
    const QString cleaned = cleanTaxNumber(typed);
    if (!hasTaxNumberShape(cleaned))
        return typed;
    const QStringView number(cleaned);
    return QStringLiteral("%1-%2").arg(formattedBody(number.chopped(2)), number.right(2));
}

} // namespace ctavrin
