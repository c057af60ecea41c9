/*
 * Normalises and formats a CPF or CNPJ. Separators are stripped, and the rest must be only ASCII
 * digits, exactly 11 or 14 of them. A valid value can then be punctuated back into its usual
 * layout.
 */
#include "cedente.h"

#include <algorithm>

namespace ctavrin {

namespace {

bool soDigitos(const QString& texto) {
    // Only ASCII 0 to 9 count; an empty text passes, so callers check emptiness or length
    // separately.
    return std::all_of(texto.begin(), texto.end(),
                       [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
}

} // namespace

QString tiraChr(const QString& Sender) {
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

QString cedenteValido(const QString& texto, QString& erro) {
    erro.clear();
    // Trimming happens first and leaves inner blanks in place, so "123 456" fails the digit test
    // below.
    const QString digitos = tiraChr(texto.trimmed());
    if (digitos.isEmpty()) {
        erro = QStringLiteral("Informe o CPF ou o CNPJ do cedente em \"Cedente:\": 11 ou 14 "
                              "dígitos, com ou sem pontuação. Nada foi enviado ao serviço.");
        return {};
    }
    if (!soDigitos(digitos)) {
        erro = QStringLiteral("\"%1\" não é um CPF nem um CNPJ: só dígitos, pontos, barra e "
                              "hífen são aceitos. Digite os 11 dígitos do CPF ou os 14 do CNPJ. "
                              "Nada foi enviado ao serviço.")
                   .arg(texto.trimmed());
        return {};
    }
    // "123.456" reaches here as 6 digits, and the message reports that count.
    if (digitos.size() != 11 && digitos.size() != 14) {
        erro = QStringLiteral("\"%1\" tem %2 dígitos; um CPF tem 11 e um CNPJ tem 14. Confira "
                              "o número do cedente. Nada foi enviado ao serviço.")
                   .arg(texto.trimmed())
                   .arg(digitos.size());
        return {};
    }
    // " 12.345.678/0001-90 " comes back as "12345678000190".
    return digitos;
}

QString cedenteFormatado(const QString& digitos) {
    if (soDigitos(digitos) && digitos.size() == 14)
        return QStringLiteral("%1.%2.%3/%4-%5")
            .arg(digitos.mid(0, 2), digitos.mid(2, 3), digitos.mid(5, 3), digitos.mid(8, 4),
                 digitos.mid(12, 2));
    if (soDigitos(digitos) && digitos.size() == 11)
        return QStringLiteral("%1.%2.%3-%4")
            .arg(digitos.mid(0, 3), digitos.mid(3, 3), digitos.mid(6, 3), digitos.mid(9, 2));
    return digitos;
}

} // namespace ctavrin
