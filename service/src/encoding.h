#pragma once

#include "service/rest.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ctavrin::service::detail {

// Form value: letters, digits, "-", "." and "_" as they are; every other octet of the
// UTF-8 text as "%XX" (upper-case hex). A space is "%20".
std::string formEncode(std::string_view text);

// "name=value&name=value" of the form parameters, in order.
std::string formBody(const std::vector<TRESTRequestParameter>& params);

// Path text: as formEncode, but "/" also stays.
std::string pathEncode(std::string_view text);

// One path segment: as formEncode ("/", "\", "?", "#" and "%" are encoded), and a
// segment of "." or ".." is written as "%2E" or "%2E%2E".
std::string segmentEncode(std::string_view text);

// Base URL as sent: blanks trimmed, "http://" put in front when it has no scheme,
// every trailing "/" removed.
std::string normalizeBaseUrl(std::string_view baseUrl);

// The encoded path of a request: leading "/" removed, "{name}" replaced by the
// segment-encoded value of the URL-segment parameter of that name.
std::string encodedResource(std::string_view resource,
                            const std::vector<TRESTRequestParameter>& params);

// Charset parameter of a Content-Type value, or empty text.
std::string charsetOf(std::string_view contentType);

// The replacement of an octet that is no character, in the text a person reads.
inline constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD"; // U+FFFD

// The octets as UTF-8, each octet of an ill-formed sequence (a stray or truncated octet, an
// overlong form, a surrogate, a code point past U+10FFFF) replaced by `replacement`.
std::string wellFormedUtf8(std::string_view body,
                           std::string_view replacement = kReplacementCharacter);

// Body octets in `charset` as UTF-8. An empty or unknown charset reads the octets as
// UTF-8; each octet the charset cannot convert becomes `replacement` (U+FFFD, or
// kInvalidTextMark for a text that will be stored and must not be altered unseen). The
// result is always well-formed UTF-8, without a byte-order mark at its start. A body that is
// already well-formed UTF-8 is not copied: it is handed back itself (move it in).
std::string decodeToUtf8(std::string body, const std::string& charset,
                         std::string_view replacement = kReplacementCharacter);

} // namespace ctavrin::service::detail
