#include "service/json_field.h"

#include "service/errors.h"

#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>

#include <string_view>

namespace ctavrin::service {

namespace {

// ASCII letters for U+00C0..U+017F: accented Latin letters lose their accent; other
// characters (ligatures, signs, letters with no plain form) are "?".
constexpr std::string_view latinFolding = "AAAAAA?CEEEEIIII"
                                          "DNOOOOO?OUUUUY??"
                                          "aaaaaa?ceeeeiiii"
                                          "dnooooo?ouuuuy?y"
                                          "AaAaAaCcCcCcCcDd"
                                          "DdEeEeEeEeEeGgGg"
                                          "GgGgHhHhIiIiIiIi"
                                          "Ii??JjKk?LlLlLlL"
                                          "lLlNnNnNn???OoOo"
                                          "Oo??RrRrRrSsSsSs"
                                          "SsTtTtTtUuUuUuUu"
                                          "UuUuWwYyYZzZzZz?";

char foldCodePoint(char32_t cp) {
    if (cp >= 0xC0 && cp < 0xC0 + latinFolding.size())
        return latinFolding[cp - 0xC0];
    return '?';
}

// Every character outside ASCII becomes one ASCII character; an octet that does not
// start a valid UTF-8 sequence becomes "?" on its own.
std::string asciiFold(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            out += static_cast<char>(lead);
            ++i;
            continue;
        }
        std::size_t length = 0;
        char32_t cp = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            cp = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            cp = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            cp = lead & 0x07;
        }
        bool valid = length != 0 && i + length <= text.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            const auto c = static_cast<unsigned char>(text[i + k]);
            valid = (c & 0xC0) == 0x80;
            cp = (cp << 6) | (c & 0x3F);
        }
        if (!valid) {
            out += '?';
            ++i;
            continue;
        }
        out += foldCodePoint(cp);
        i += length;
    }
    return out;
}

bool isTrimmed(char c) {
    return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F;
}

std::string_view trimName(std::string_view name) {
    while (!name.empty() && isTrimmed(name.front()))
        name.remove_prefix(1);
    while (!name.empty() && isTrimmed(name.back()))
        name.remove_suffix(1);
    return name;
}

// Decimal text of a JSON number literal, exact: "404.0" gives "404", "1e3" "1000",
// "0.50" "0.5", and a long whole number keeps every digit. Exponents that would
// write hundreds of zeros give the normalized mantissa with an exponent instead.
std::string numberText(std::string_view raw) {
    bool negative = false;
    if (!raw.empty() && raw.front() == '-') {
        negative = true;
        raw.remove_prefix(1);
    }
    std::string digits;
    long long point = 0;
    std::size_t i = 0;
    while (i < raw.size() && raw[i] >= '0' && raw[i] <= '9')
        digits += raw[i++];
    point = static_cast<long long>(digits.size());
    if (i < raw.size() && raw[i] == '.') {
        ++i;
        while (i < raw.size() && raw[i] >= '0' && raw[i] <= '9')
            digits += raw[i++];
    }
    if (i < raw.size() && (raw[i] == 'e' || raw[i] == 'E')) {
        ++i;
        bool negativeExponent = false;
        if (i < raw.size() && (raw[i] == '+' || raw[i] == '-'))
            negativeExponent = raw[i++] == '-';
        long long exponent = 0;
        while (i < raw.size() && raw[i] >= '0' && raw[i] <= '9') {
            if (exponent < 1'000'000'000)
                exponent = exponent * 10 + (raw[i] - '0');
            ++i;
        }
        point += negativeExponent ? -exponent : exponent;
    }

    std::size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos)
        return "0";
    point -= static_cast<long long>(first);
    digits.erase(0, first);
    digits.erase(digits.find_last_not_of('0') + 1);
    const auto count = static_cast<long long>(digits.size());

    std::string out = negative ? "-" : "";
    constexpr long long widest = 400;
    if (point > widest || point < -widest) {
        out += digits[0];
        if (count > 1)
            out += "." + digits.substr(1);
        out += "E" + std::to_string(point - 1);
    } else if (point >= count) {
        out += digits + std::string(static_cast<std::size_t>(point - count), '0');
    } else if (point <= 0) {
        out += "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
    } else {
        const auto p = static_cast<std::size_t>(point);
        out += digits.substr(0, p) + "." + digits.substr(p);
    }
    return out;
}

// Follows the parse and keeps the text form of the last top-level pair whose name
// matches. Only the depth and the pending match are tracked; nothing is stored.
class TopLevelLookup : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, TopLevelLookup> {
public:
    explicit TopLevelLookup(const std::string& wanted) : wanted_(wanted) {}

    bool rootIsObject() const { return rootIsObject_; }
    const std::string& result() const { return result_; }

    bool Null() {
        return scalar([] { return std::string("null"); });
    }
    bool Bool(bool b) {
        return scalar([b] { return std::string(b ? "true" : "false"); });
    }
    bool RawNumber(const char* text, rapidjson::SizeType length, bool) {
        return scalar([=] { return numberText(std::string_view(text, length)); });
    }
    bool String(const char* text, rapidjson::SizeType length, bool) {
        return scalar([=] { return asciiFold(std::string_view(text, length)); });
    }
    bool Key(const char* text, rapidjson::SizeType length, bool) {
        if (depth_ == 1)
            matching_ = trimName(asciiFold(std::string_view(text, length))) == wanted_;
        return true;
    }
    bool StartObject() {
        if (!rootSeen_)
            rootIsObject_ = true;
        return open();
    }
    bool StartArray() { return open(); }
    bool EndObject(rapidjson::SizeType) { return close(); }
    bool EndArray(rapidjson::SizeType) { return close(); }

private:
    template <typename TextOf> bool scalar(TextOf textOf) {
        rootSeen_ = true;
        if (depth_ == 1 && matching_)
            result_ = textOf();
        matching_ = false;
        return true;
    }
    bool open() {
        rootSeen_ = true;
        if (depth_ == 1 && matching_)
            result_.clear();
        matching_ = false;
        ++depth_;
        return true;
    }
    bool close() {
        --depth_;
        return true;
    }

    const std::string& wanted_;
    int depth_ = 0;
    bool rootSeen_ = false;
    bool rootIsObject_ = false;
    bool matching_ = false;
    std::string result_;
};

} // namespace

std::string getCamposJsonString(const std::string& json, const std::string& value) {
    const std::string text = asciiFold(json);
    // The reader takes a NUL octet for the end of the text; JSON has no raw NUL.
    if (const auto nul = text.find('\0'); nul != std::string::npos)
        throw NotJson("NUL character at offset " + std::to_string(nul) + ".");

    TopLevelLookup lookup(value);
    rapidjson::Reader reader;
    rapidjson::StringStream stream(text.c_str());
    // Iterative parsing keeps the stack flat however deep the text nests.
    constexpr unsigned flags =
        rapidjson::kParseIterativeFlag | rapidjson::kParseNumbersAsStringsFlag;
    const rapidjson::ParseResult parsed = reader.Parse<flags>(stream, lookup);
    if (parsed.IsError())
        throw NotJson(std::string(rapidjson::GetParseError_En(parsed.Code())) + " Offset " +
                      std::to_string(parsed.Offset()) + ".");
    if (!lookup.rootIsObject())
        throw InvalidTypecast();
    return lookup.result();
}

} // namespace ctavrin::service
