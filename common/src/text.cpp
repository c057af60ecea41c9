/*
 * Trims blanks from the ends of 8- and 16-bit texts, checks single UTF-8 sequences, and escapes
 * outside text for display. printable walks a text one character at a time, using
 * utf8SequenceLength to tell whole UTF-8 characters from stray octets.
 */
#include "common/text.h"

#include <cstddef>
#include <type_traits>

namespace ctavrin {

namespace {

constexpr char kHex[] = "0123456789abcdef";

template <typename Char>
std::basic_string_view<Char> trimmedText(std::basic_string_view<Char> text) {
    const auto blank = [](Char c) {
        // Goes through the unsigned type so a byte such as 0xA0 counts as 160, above the space,
        // and never as a blank.
        return isBlank(static_cast<char32_t>(static_cast<std::make_unsigned_t<Char>>(c)));
    };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

void escape(std::string& out, const char* prefix, unsigned value, int digits) {
    out += prefix;
    // Writes `digits` hex digits, most significant first: 0x1B with 2 digits gives "1b", and 0x9B
    // with 4 gives "009b".
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        out += kHex[(value >> shift) & 0xFu];
}

} // namespace

std::string_view trimmed(std::string_view text) {
    return trimmedText(text);
}

std::u16string_view trimmed(std::u16string_view text) {
    return trimmedText(text);
}

std::size_t utf8SequenceLength(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    if (byte(i) < 0x80)
        return 1;
    const unsigned char c = byte(i);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        // E0 needs a second byte from A0 up, so three bytes never encode what two could; ED stops
        // at 9F to keep out the surrogates U+D800 to U+DFFF.
        low = c == 0xE0 ? 0xA0 : 0x80;
        high = c == 0xED ? 0x9F : 0xBF;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        // F0 from 90 up excludes overlong four-byte forms, and F4 up to 8F stops at U+10FFFF.
        low = c == 0xF0 ? 0x90 : 0x80;
        high = c == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // The length is checked against the text before any byte past i is read; i itself must lie
    // inside the text.
    if (i + length > text.size() || byte(i + 1) < low || byte(i + 1) > high)
        return 0;
    for (std::size_t k = 2; k < length; ++k)
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
    return length;
}

std::string printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) {
            escape(out, "\\x", c, 2);
            ++i;
        } else if (c < 0x80) {
            out += text[i];
            ++i;
        } else if (const std::size_t length = utf8SequenceLength(text, i); length == 0) {
            escape(out, "\\x", c, 2);
            ++i;
        } else if (c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
            escape(out, "\\u", static_cast<unsigned char>(text[i + 1]), 4);
            i += 2;
        } else if (text.substr(i, length) == kInvalidTextMark) {
            out += "\\ufdd0";
            i += length;
        } else {
            out.append(text.substr(i, length));
            i += length;
        }
    }
    return out;
}

} // namespace ctavrin
