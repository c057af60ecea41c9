#include "internal.h"

#include "common/text.h"

#include <algorithm>

namespace ctavrin::binding::internal {

namespace {

// The value of the four hexadecimal digits at pStart, or -1.
long Hex4(std::string_view pText, std::size_t pStart) {
    if (pStart + 4 > pText.size()) {
        return -1;
    }
    long value = 0;
    for (const char c : pText.substr(pStart, 4)) {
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

std::vector<TStretch> rewrite(std::string& pJSON) {
    std::vector<TStretch> stretches;
    const auto n = pJSON.size();
    std::size_t ordinal = 0;
    std::size_t i = 0;
    while (i < n) {
        const char c = pJSON[i];
        if (c == '"') {
            for (++i; i < n && pJSON[i] != '"';) {
                if (pJSON[i] != '\\') {
                    ++i;
                } else if (i + 1 >= n || pJSON[i + 1] != 'u') {
                    i += 2;
                } else {
                    const long code = Hex4(pJSON, i + 2);
                    const bool high = code >= 0xD800 && code <= 0xDBFF;
                    if (high && i + 12 <= n && pJSON[i + 6] == '\\' && pJSON[i + 7] == 'u' &&
                        Hex4(pJSON, i + 8) >= 0xDC00 && Hex4(pJSON, i + 8) <= 0xDFFF) {
                        i += 12; // a surrogate pair
                        continue;
                    }
                    if (code >= 0xD800 && code <= 0xDFFF) {
                        stretches.push_back({i + 2, pJSON.substr(i + 2, 4), false, 0});
                        pJSON.replace(i + 2, 4, "FDD0"); // kInvalidTextMark
                    }
                    i += 2;
                }
            }
            ++i;
        } else if (c == '-' || isDigit(c)) {
            bool large = false;
            const auto end = numberEnd(pJSON, i, large);
            if (end == std::string_view::npos) {
                ++i; // no number: the reader fails here
                continue;
            }
            if (large) {
                stretches.push_back({i, pJSON.substr(i, end - i), true, ordinal});
                const auto start = c == '-' ? i + 1 : i;
                pJSON[start] = '1';
                pJSON[start + 1] = 'e';
                std::fill(pJSON.begin() + static_cast<std::ptrdiff_t>(start + 2),
                          pJSON.begin() + static_cast<std::ptrdiff_t>(end), '0');
            }
            ++ordinal;
            i = end;
        } else {
            ++i;
        }
    }
    return stretches;
}

void restore(std::string& pJSON, const std::vector<TStretch>& pStretches) {
    for (const auto& stretch : pStretches) {
        pJSON.replace(stretch.FPosition, stretch.FOriginal.size(), stretch.FOriginal);
    }
}

std::string_view withoutSurrogates(std::string_view pText, std::string& pBuffer) {
    auto i = pText.find('\xED');
    while (i != std::string_view::npos &&
           !(i + 2 < pText.size() && static_cast<unsigned char>(pText[i + 1]) >= 0xA0)) {
        i = pText.find('\xED', i + 1);
    }
    if (i == std::string_view::npos) {
        return pText;
    }
    pBuffer.assign(pText);
    for (; i + 2 < pBuffer.size(); ++i) {
        if (pBuffer[i] == '\xED' && static_cast<unsigned char>(pBuffer[i + 1]) >= 0xA0) {
            pBuffer.replace(i, 3, kInvalidTextMark);
            i += 2;
        }
    }
    return pBuffer;
}

bool mayHoldLowSurrogate(std::string_view pText) {
    for (auto i = pText.find('\\'); i != std::string_view::npos; i = pText.find('\\', i + 2)) {
        if (i + 3 < pText.size() && pText[i + 1] == 'u' &&
            (pText[i + 2] == 'd' || pText[i + 2] == 'D')) {
            const char c = pText[i + 3];
            if ((c >= 'c' && c <= 'f') || (c >= 'C' && c <= 'F')) {
                return true;
            }
        }
    }
    return false;
}

} // namespace ctavrin::binding::internal
