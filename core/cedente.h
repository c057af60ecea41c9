#pragma once
// The assignor's tax number as the window and ctavrin-receive take it.

#include <QString>

namespace ctavrin {

// The text without the separator characters ".", ",", "-", "/" and ":".
QString tiraChr(const QString& Sender);

// The tax number a run sends: the text without blanks around it and without its
// separators, when that leaves the 11 digits of a CPF or the 14 of a CNPJ. Otherwise empty
// text, and `erro` says what is wrong and what to type.
QString cedenteValido(const QString& texto, QString& erro);

// Digits of a CNPJ or CPF in their usual punctuated form ("12.345.678/0001-90",
// "123.456.789-09"); any other text as it is.
QString cedenteFormatado(const QString& digitos);

} // namespace ctavrin
