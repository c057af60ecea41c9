#pragma once
// The assignor's tax number as the window and ctavrin-receive take it: a CPF (11 digits) or a
// CNPJ (14 characters: 12 letters A–Z or digits, then 2 digits, the numeric CNPJ being the
// case without letters), each with its two modulus-11 check digits.

#include <QString>

namespace ctavrin {

// The text without the separator characters ".", ",", "-", "/" and ":".
QString TiraChr(const QString& Sender);

// The form a tax number is sent, stored and compared in: the text without blanks around it
// and without its separators, letters a–z upper-cased. Nothing is checked.
QString cleanTaxNumber(const QString& typed);

// The tax number a run sends: cleanTaxNumber of the text, when that is a CPF or a CNPJ whose
// check digits match. Otherwise empty text, and `error` says what is wrong (for wrong check
// digits, what they should be) and that nothing was sent.
QString checkedTaxNumber(const QString& typed, QString& error);

// A CPF or CNPJ in its usual punctuated form ("12.ABC.345/01DE-35", "12.345.678/0001-95",
// "123.456.789-09"), whatever its punctuation and letter case as given and whether or not its
// check digits match; a text of any other shape as it is.
QString formattedTaxNumber(const QString& typed);

} // namespace ctavrin
