#pragma once

#include <string>

namespace ctavrin::service {

// Text form of the top-level field `value` of the JSON object in `json`; empty text
// when there is none. The text is first folded to ASCII, one character for each:
// accented Latin letters lose their accent (canonical decomposition, marks dropped),
// the stroked letters ø, đ, ł, ħ, ŧ, ð, ı, ŀ and their capitals keep their base letter,
// every other character (ß, æ, other scripts, signs, ill-formed octets) becomes "?".
// Names are compared after trimming blanks and control characters, case-sensitively;
// the last matching pair wins; nested objects are not searched. Strings give their unescaped text,
// numbers their decimal value with every digit ("404.0" gives "404"), true/false/null their names,
// objects and arrays empty text.
// Raises InvalidTypecast when `json` is a JSON value other than an object and NotJson
// when it is not one JSON value at all, or nests deeper than kMaxJsonDepth
// (common/json_limits.h).
std::string getCamposJsonString(const std::string& json, const std::string& value);

} // namespace ctavrin::service
