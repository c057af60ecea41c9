#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ctavrin::reception {

// `_texto` with every occurrence of `_de` replaced by `_para`, sought from left to right
// without overlapping, letters compared without regard to case; the inserted text is
// not searched again. Texts are UTF-8.
std::string MudaCaracter(std::string_view _texto, std::string_view _de, std::string_view _para);

// A whole number in decimal notation (an optional sign and digits, nothing else) within
// the signed 32-bit range; nothing when the text is anything else, the empty text
// included.
std::optional<int32_t> parseInteger(std::string_view text);

// A decimal number as the service writes it: every "." becomes "," and the result is
// read with "," as the decimal separator, whatever the process's locale (blanks around
// it allowed, an optional sign, digits with at most one ",", an optional exponent).
// So "1234.56" is 1234.56 and "1234" is 1234, while "1.234,56" is not a number.
// Nothing when the text does not convert.
std::optional<double> parseDecimal(std::string_view text);

// The significant digits a decimal column (DOUBLE PRECISION) holds without rounding.
inline constexpr int kExactDecimalDigits = 15;

// The strict forms raise ctavrin::Error with a message naming the text when it does not
// convert, and for a decimal when it has more significant digits than kExactDecimalDigits
// (it would be rounded). The lenient forms give 0 for a value the service did not fill in
// (no text, or blanks only) and are strict for any other text: a text that is there and is
// no number is refused, never written as 0.
int32_t strictInteger(std::string_view text);
int32_t lenientInteger(std::string_view text);
double strictDecimal(std::string_view text);
double lenientDecimal(std::string_view text);

} // namespace ctavrin::reception
