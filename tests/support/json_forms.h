#pragma once
// One JSON text written three ways, for tests that must give the same outcome whatever the
// blanks between tokens: as it is, pretty-printed with a two-space indent and CR LF line
// ends, and after one leading blank.

#include <string>
#include <string_view>

namespace ctavrin::test {

enum class JsonForm { AsIs, Pretty, LeadingBlank };

inline constexpr JsonForm kJsonForms[] = {JsonForm::AsIs, JsonForm::Pretty, JsonForm::LeadingBlank};

inline const char* formName(JsonForm form) {
    switch (form) {
    case JsonForm::AsIs:
        return "as is";
    case JsonForm::Pretty:
        return "pretty-printed";
    case JsonForm::LeadingBlank:
        return "with a leading blank";
    }
    return "?";
}

// pretty-prints a JSON text: the blanks outside strings are dropped, then every element and
// member goes on a line of its own. Strings and numbers are copied as they stand; an empty
// object or array is written "{ }" or "[ ]".
inline std::string pretty(std::string_view json) {
    std::string out;
    int depth = 0;
    auto newLine = [&] {
        out += "\r\n";
        out.append(static_cast<std::size_t>(2 * depth), ' ');
    };
    auto nextSignificant = [&](std::size_t i) {
        while (i < json.size() &&
               (json[i] == ' ' || json[i] == '\t' || json[i] == '\r' || json[i] == '\n'))
            ++i;
        return i < json.size() ? json[i] : '\0';
    };
    for (std::size_t i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (c == '"') {
            const std::size_t start = i++;
            while (i < json.size() && json[i] != '"')
                i += json[i] == '\\' ? 2 : 1;
            out.append(json.substr(start, i - start + 1));
        } else if (c == '{' || c == '[') {
            const char close = c == '{' ? '}' : ']';
            if (nextSignificant(i + 1) == close) {
                out += c;
                out += ' ';
                out += close;
                while (json[i] != close)
                    ++i;
            } else {
                out += c;
                ++depth;
                newLine();
            }
        } else if (c == '}' || c == ']') {
            --depth;
            newLine();
            out += c;
        } else if (c == ',') {
            out += c;
            newLine();
        } else if (c == ':') {
            out += ": ";
        } else if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
            out += c;
        }
    }
    return out;
}

inline std::string writtenAs(std::string_view json, JsonForm form) {
    switch (form) {
    case JsonForm::Pretty:
        return pretty(json);
    case JsonForm::LeadingBlank:
        return " " + std::string(json);
    case JsonForm::AsIs:
        break;
    }
    return std::string(json);
}

} // namespace ctavrin::test
