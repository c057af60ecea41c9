#include "core/cedente.h"

#include "common/text.h"

#include <algorithm>
#include <array>
#include <span>

namespace ctavrin {

namespace {

constexpr qsizetype TamanhoCpf = 11;
constexpr qsizetype TamanhoCnpj = 14;

bool digito(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

bool letra(QChar c) {
    return c >= QLatin1Char('A') && c <= QLatin1Char('Z');
}

bool digitsOnly(QStringView texto) {
    return std::all_of(texto.begin(), texto.end(), digito);
}

// A modulus-11 check digit of `corpo` under `pesos`, one weight a character; each character
// counts as its code less 48, so that "0"–"9" are 0–9 and "A"–"Z" are 17–42.
QChar digitoVerificador(QStringView corpo, std::span<const int> pesos) {
    int sum = 0;
    for (qsizetype i = 0; i < corpo.size(); ++i)
        sum += (corpo[i].unicode() - '0') * pesos[static_cast<std::size_t>(i)];
    const int rest = sum % 11;
    return QLatin1Char(static_cast<char>('0' + (rest < 2 ? 0 : 11 - rest)));
}

// The two check digits of a CPF's first 9 digits or a CNPJ's first 12 characters.
QString digitosVerificadores(QStringView corpo) {
    static constexpr std::array<int, 10> PesosCpf{11, 10, 9, 8, 7, 6, 5, 4, 3, 2};
    static constexpr std::array<int, 13> PesosCnpj{6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2};
    const std::span<const int> pesos = corpo.size() == TamanhoCpf - 2
                                           ? std::span<const int>(PesosCpf)
                                           : std::span<const int>(PesosCnpj);
    QString numero = corpo.toString();
    numero += digitoVerificador(numero, pesos.subspan(1));
    numero += digitoVerificador(numero, pesos);
    return numero.right(2);
}

// The first 9 digits of a CPF or 12 characters of a CNPJ, punctuated as in the whole number.
QString corpoFormatado(QStringView corpo) {
    if (corpo.size() == TamanhoCnpj - 2)
        return QStringLiteral("%1.%2.%3/%4")
            .arg(corpo.mid(0, 2), corpo.mid(2, 3), corpo.mid(5, 3), corpo.mid(8, 4));
    return QStringLiteral("%1.%2.%3").arg(corpo.mid(0, 3), corpo.mid(3, 3), corpo.mid(6, 3));
}

// The tax number's shape, without its check digits: 11 digits, or 12 letters or digits and
// then 2 digits.
bool formaDeCpfOuCnpj(QStringView cleaned) {
    if (cleaned.size() == TamanhoCpf)
        return digitsOnly(cleaned);
    return cleaned.size() == TamanhoCnpj && digitsOnly(cleaned.right(2)) &&
           std::all_of(cleaned.begin(), cleaned.end() - 2,
                       [](QChar c) { return digito(c) || letra(c); });
}

// The text as the person typed it, quoted in a message.
QString citado(const QString& texto) {
    return QString::fromStdString(printable(texto.trimmed().toStdString()));
}

QString caractereCitado(QChar c) {
    if (c.isSpace())
        return QStringLiteral("um espaço");
    return QStringLiteral("\"%1\"").arg(
        QString::fromStdString(printable(QString(c).toStdString())));
}

const QString NadaEnviado = QStringLiteral(" Nada foi enviado ao serviço.");

} // namespace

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

QString cleanTaxNumber(const QString& texto) {
    QString cleaned = TiraChr(texto.trimmed());
    // Only a–z: any other letter can stand in no tax number, and is refused as typed.
    for (QChar& c : cleaned)
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - 'a' + 'A');
    return cleaned;
}

QString checkedTaxNumber(const QString& texto, QString& error) {
    error.clear();
    const QString cleaned = cleanTaxNumber(texto);
    if (cleaned.isEmpty()) {
        error = QStringLiteral("Informe o CPF ou o CNPJ do cedente em \"Cedente:\", com ou sem "
                               "pontuação: um CPF tem 11 dígitos; um CNPJ tem 14 caracteres, "
                               "letras ou dígitos, e termina em 2 dígitos.") +
                NadaEnviado;
        return {};
    }
    const auto estranho = std::find_if(cleaned.begin(), cleaned.end(),
                                       [](QChar c) { return !digito(c) && !letra(c); });
    if (estranho != cleaned.end()) {
        error = QStringLiteral("\"%1\" não é um CPF nem um CNPJ: %2 não cabe em nenhum dos dois. "
                               "Um CPF tem só dígitos; um CNPJ, letras de A a Z e dígitos, com ou "
                               "sem pontos, barra e hífen.")
                    .arg(citado(texto), caractereCitado(*estranho)) +
                NadaEnviado;
        return {};
    }
    if (cleaned.size() != TamanhoCpf && cleaned.size() != TamanhoCnpj) {
        error = (digitsOnly(cleaned)
                     ? QStringLiteral("\"%1\" tem %2 dígitos; um CPF tem 11 e um CNPJ tem 14.")
                     : QStringLiteral("\"%1\" tem %2 caracteres; um CNPJ tem 14 e um CPF, 11 "
                                      "dígitos."))
                    .arg(citado(texto))
                    .arg(cleaned.size()) +
                QStringLiteral(" Confira o número do cedente.") + NadaEnviado;
        return {};
    }
    if (!formaDeCpfOuCnpj(cleaned)) {
        error = (cleaned.size() == TamanhoCpf
                     ? QStringLiteral("\"%1\" tem 11 caracteres, como um CPF, mas um CPF só tem "
                                      "dígitos.")
                     : QStringLiteral("\"%1\" não é um CNPJ: os dois últimos caracteres de um "
                                      "CNPJ, os dígitos verificadores, são sempre dígitos."))
                    .arg(citado(texto)) +
                QStringLiteral(" Confira o número do cedente.") + NadaEnviado;
        return {};
    }
    const QStringView corpo = QStringView(cleaned).chopped(2);
    const QString esperados = digitosVerificadores(corpo);
    if (QStringView(cleaned).right(2) != esperados) {
        error =
            QStringLiteral("Os dígitos verificadores do %1 \"%2\" não conferem: para %3 eles "
                           "seriam %4, e não %5. Confira o número do cedente.")
                .arg(cleaned.size() == TamanhoCpf ? QStringLiteral("CPF") : QStringLiteral("CNPJ"),
                     citado(texto), corpoFormatado(corpo), esperados, cleaned.right(2)) +
            NadaEnviado;
        return {};
    }
    return cleaned;
}

QString formattedTaxNumber(const QString& texto) {
    const QString cleaned = cleanTaxNumber(texto);
    if (!formaDeCpfOuCnpj(cleaned))
        return texto;
    const QStringView numero(cleaned);
    return QStringLiteral("%1-%2").arg(corpoFormatado(numero.chopped(2)), numero.right(2));
}

} // namespace ctavrin
