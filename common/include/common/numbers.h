#pragma once
// Numbers from the service's JSON as the system shows and compares them.

#include <string>
#include <string_view>

namespace ctavrin {

// The exact decimal text of a JSON number literal that the JSON reader has accepted:
// "404.0" and "4.04e2" give "404", "0.50" gives "0.5", "-0.0" gives "0", and a long whole
// number keeps every digit. When the decimal point would stand more than 400 places away
// from the digits, the text is the digits with an exponent instead: "-1e401" gives
// "-1E401", "12.5e-500" gives "1.25E-499". An exponent above a billion counts as a billion.
std::string numberText(std::string_view number);

} // namespace ctavrin
