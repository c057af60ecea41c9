/*
 * Rewrites a response in place, with no character moved, so the JSON reader accepts it. rewrite
 * overwrites lone surrogate escapes and numbers too large for a double with same-length text and
 * records each original stretch; restore writes them back. mayHoldLowSurrogate and
 * withoutSurrogates handle strings after the reader has decoded them.
 */
#include "internal.h"

#include "common/text.h"

#include <algorithm>

namespace ctavrin::binding::internal {

namespace {

// The value of the four hexadecimal digits at `start`, or -1.
long hex4(std::string_view text, std::size_t start) {
    if (start + 4 > text.size()) {
        return -1;
    }
    long value = 0;
    for (const char c : text.substr(start, 4)) {
        const int digit = isDigit(c)               ? c - '0'
                          : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                          : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                                   : -1;
        if (digit < 0) {
            return -1;
        }
        value = value * 16 + digit;
    }
    return value;
}

} // namespace

std::vector<Stretch> rewrite(std::string& json) {
    std::vector<Stretch> stretches;
    const auto n = json.size();
    // ordinal counts every number found outside strings, replaced or not, so a stretch's m_ordinal
    // is that number's place among all of them, from 0.
    std::size_t ordinal = 0;
    std::size_t i = 0;
    while (i < n) {
        const char c = json[i];
        if (c == '"') {
            for (++i; i < n && json[i] != '"';) {
                if (json[i] != '\\') {
                    ++i;
                } else if (i + 1 >= n || json[i + 1] != 'u') {
                    i += 2;
                } else {
                    const long code = hex4(json, i + 2);
                    const bool high = code >= 0xD800 && code <= 0xDBFF;
                    if (high && i + 12 <= n && json[i + 6] == '\\' && json[i + 7] == 'u' &&
                        hex4(json, i + 8) >= 0xDC00 && hex4(json, i + 8) <= 0xDFFF) {
                        i += 12; // a surrogate pair
                        continue;
                    }
                    // Here the escape is a high surrogate without its partner or a low one not
                    // after a high; only its four hex digits are overwritten, so the length stays.
                    if (code >= 0xD800 && code <= 0xDFFF) {
                        stretches.push_back({i + 2, json.substr(i + 2, 4), false, 0});
                        json.replace(i + 2, 4, "FDD0"); // kInvalidTextMark
                    }
                    i += 2;
                }
            }
            ++i;
        } else if (c == '-' || isDigit(c)) {
            bool large = false;
            const auto end = numberEnd(json, i, large);
            if (end == std::string_view::npos) {
                ++i; // no number: the reader fails here
                continue;
            }
            // Large needs over 300 digits or an exponent of at least 301, so the number spans at
            // least five characters and "1e" plus zeros fits inside it: "-9e999" becomes "-1e000".
            if (large) {
                stretches.push_back({i, json.substr(i, end - i), true, ordinal});
                const auto start = c == '-' ? i + 1 : i;
                json[start] = '1';
                json[start + 1] = 'e';
                std::fill(json.begin() + static_cast<std::ptrdiff_t>(start + 2),
                          json.begin() + static_cast<std::ptrdiff_t>(end), '0');
            }
            ++ordinal;
            i = end;
        } else {
            ++i;
        }
    }
    return stretches;
}

void restore(std::string& json, const std::vector<Stretch>& stretches) {
    // Every stretch kept its length, so the recorded positions still hold whatever the order.
    for (const auto& stretch : stretches) {
        json.replace(stretch.m_position, stretch.m_original.size(), stretch.m_original);
    }
}

std::string_view withoutSurrogates(std::string_view text, std::string& buffer) {
    // The scan finds a byte 0xED followed by a byte of 0xA0 or more, with room for a third; with
    // none, text is returned as it is and buffer stays untouched.
    auto i = text.find('\xED');
    while (i != std::string_view::npos &&
           !(i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0xA0)) {
        i = text.find('\xED', i + 1);
    }
    if (i == std::string_view::npos) {
        return text;
    }
    buffer.assign(text);
    for (; i + 2 < buffer.size(); ++i) {
        if (buffer[i] == '\xED' && static_cast<unsigned char>(buffer[i + 1]) >= 0xA0) {
            buffer.replace(i, 3, kInvalidTextMark);
            i += 2;
        }
    }
    return buffer;
}

bool mayHoldLowSurrogate(std::string_view text) {
    // Stepping two past each backslash keeps an escaped backslash's second character from starting
    // an escape. A match may still belong to a valid pair, so true only means a closer look is
    // needed.
    for (auto i = text.find('\\'); i != std::string_view::npos; i = text.find('\\', i + 2)) {
        if (i + 3 < text.size() && text[i + 1] == 'u' &&
            (text[i + 2] == 'd' || text[i + 2] == 'D')) {
            const char c = text[i + 3];
            if ((c >= 'c' && c <= 'f') || (c >= 'C' && c <= 'F')) {
                return true;
            }
        }
    }
    return false;
}

} // namespace ctavrin::binding::internal
