#pragma once
// Texts from outside (the service's answer, a record's field) as they may be quoted in a
// message shown in a box, written to a terminal or kept in a log.

#include <cstddef>
#include <string>
#include <string_view>

namespace ctavrin {

// Whether a character is one of the blanks that trimmed() takes off the ends of a text: a
// space or an ASCII control character (U+0000 to U+001F, U+007F), tabs and line ends among
// them. The one set for every text the program trims: the settings file's keys and values,
// HTTP header lines, the base URL, the names of a JSON object's members.
constexpr bool isBlank(char32_t c) {
    return c <= U' ' || c == U'\x7F';
}

// The text without the blanks at its ends.
std::string_view trimmed(std::string_view text);
// The same for a UTF-16 text (a QStringView's utf16() and size()).
std::u16string_view trimmed(std::u16string_view text);

// The length of the well-formed UTF-8 sequence that begins at `text[at]` (1 to 4), or 0 when
// none begins there: no overlong form, no surrogate, nothing past U+10FFFF, not cut short by
// the end of `text`.
std::size_t utf8SequenceLength(std::string_view text, std::size_t at);

// Stands in a text from outside where it held something that is no character: octets that
// are no well-formed UTF-8, or half of a surrogate pair in a JSON escape. It is U+FDD0, a
// noncharacter that no honest text carries, so that whoever would store the text can refuse
// it rather than keep a replacement character (U+FFFD) the sender never wrote.
inline constexpr std::string_view kInvalidTextMark = "\xEF\xB7\x90";

// `text` with every character that could cut the message or act on a terminal written as an
// escape: a control character (U+0000 to U+001F, U+007F) as \x1b, a C1 control (U+0080 to
// U+009F) as \u009b, an octet that is no part of well-formed UTF-8 as \xff, and
// kInvalidTextMark as \ufdd0. Every other character, accented letters included, stays as
// it is.
std::string printable(std::string_view text);

} // namespace ctavrin
