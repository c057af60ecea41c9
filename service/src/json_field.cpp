#include "service/json_field.h"

#include "common/json_reading.h"
#include "common/numbers.h"
#include "common/text.h"
#include "service/errors.h"

#include <rapidjson/reader.h>

#include <QChar>
#include <QString>
#include <QStringDecoder>

#include <string_view>
#include <unordered_map>

namespace ctavrin::service {

namespace {

// Latin letters whose mark is part of the letter (a stroke, a bar, a middle dot) have
// no decomposition; these, from Latin-1 and Latin Extended-A, keep their base letter.
// Other letters without one (ß, æ, œ, þ, ŋ, ĸ, ...) are "?".
char undecomposedLatin(char32_t cp) {
    switch (cp) {
    case U'Ð': // U+00D0
    case U'Đ': // U+0110
        return 'D';
    case U'ð':
    case U'đ':
        return 'd';
    case U'Ø':
        return 'O';
    case U'ø':
        return 'o';
    case U'Ħ':
        return 'H';
    case U'ħ':
        return 'h';
    case U'ı': // dotless i
        return 'i';
    case U'Ŀ':
    case U'Ł':
        return 'L';
    case U'ŀ':
    case U'ł':
        return 'l';
    case U'Ŧ':
        return 'T';
    case U'ŧ':
        return 't';
    default:
        return '\0';
    }
}

bool isAsciiLetter(char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

// One ASCII character for a character beyond ASCII: a letter whose canonical
// decomposition is an ASCII letter followed by non-spacing marks (accents, cedilla,
// ogonek, dot below, horn, ...) gives that letter; the few in undecomposedLatin give
// theirs; everything else gives "?".
char foldCodePoint(char32_t cp) {
    if (const char plain = undecomposedLatin(cp))
        return plain;
    if (!QChar::isLetter(cp))
        return '?';
    const QString decomposed = QString::fromUcs4(&cp, 1).normalized(QString::NormalizationForm_D);
    if (decomposed.isEmpty() || !isAsciiLetter(decomposed.front().unicode()))
        return '?';
    for (qsizetype i = 1; i < decomposed.size(); ++i)
        if (decomposed[i].category() != QChar::Mark_NonSpacing)
            return '?';
    return static_cast<char>(decomposed.front().unicode());
}

// Every character outside ASCII becomes one ASCII character; every octet of an
// ill-formed UTF-8 sequence becomes "?" on its own.
std::string asciiFold(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Stateless: each run of non-ASCII octets is decoded on its own, a truncated
    // sequence at its end included; a byte-order mark is a character like any other.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom |
                                                       QStringConverter::Flag::Stateless);
    std::unordered_map<char32_t, char> folded;
    std::size_t i = 0;
    while (i < text.size()) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            out += text[i++];
            continue;
        }
        std::size_t end = i;
        while (end < text.size() && static_cast<unsigned char>(text[end]) >= 0x80)
            ++end;
        const QString run =
            decoder.decode(QByteArrayView(text.data() + i, static_cast<qsizetype>(end - i)));
        for (qsizetype k = 0; k < run.size(); ++k) {
            char32_t cp = run[k].unicode();
            if (run[k].isHighSurrogate() && k + 1 < run.size() && run[k + 1].isLowSurrogate()) {
                cp = QChar::surrogateToUcs4(run[k], run[k + 1]);
                ++k;
            }
            auto [at, fresh] = folded.try_emplace(cp, '?');
            if (fresh && cp != QChar::ReplacementCharacter)
                at->second = foldCodePoint(cp);
            out += at->second;
        }
        i = end;
    }
    return out;
}

// Follows the reading and keeps the text form of the last top-level pair whose name
// matches. Only the pending match is tracked; nothing is stored.
class TopLevelLookup : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, TopLevelLookup> {
public:
    TopLevelLookup(const std::string& wanted, const JsonDepth& depth)
        : m_wanted(wanted), m_depth(depth) {}

    bool rootIsObject() const { return m_rootIsObject; }
    const std::string& result() const { return m_result; }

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
        if (m_depth.current() == 1)
            m_matching = trimmed(asciiFold(std::string_view(text, length))) == m_wanted;
        return true;
    }
    bool StartObject() {
        if (!m_rootSeen)
            m_rootIsObject = true;
        return open();
    }
    bool StartArray() { return open(); }

private:
    template <typename TextOf> bool scalar(TextOf textOf) {
        m_rootSeen = true;
        if (m_depth.current() == 1 && m_matching)
            m_result = textOf();
        m_matching = false;
        return true;
    }
    bool open() {
        m_rootSeen = true;
        if (m_depth.current() == 1 && m_matching)
            m_result.clear();
        m_matching = false;
        return true;
    }

    const std::string& m_wanted;
    const JsonDepth& m_depth;
    bool m_rootSeen = false;
    bool m_rootIsObject = false;
    bool m_matching = false;
    std::string m_result;
};

} // namespace

std::string getCamposJsonString(const std::string& json, const std::string& value) {
    const std::string text = asciiFold(json);
    // The reader takes a NUL octet for the end of the text; JSON has no raw NUL.
    if (const auto nul = text.find('\0'); nul != std::string::npos)
        throw NotJson("NUL character at offset " + std::to_string(nul) + ".");

    JsonDepth depth;
    TopLevelLookup lookup(value, depth);
    rapidjson::StringStream stream(text.c_str());
    const JsonReading reading =
        readJson<rapidjson::kParseNumbersAsStringsFlag>(stream, lookup, depth);
    if (reading.tooDeep)
        throw NotJson("JSON " + reading.reason() + ", na posição " +
                      std::to_string(reading.offset()) + ".");
    if (reading.failed())
        throw NotJson(reading.reason() + " Offset " + std::to_string(reading.offset()) + ".");
    if (!lookup.rootIsObject())
        throw InvalidTypecast();
    return lookup.result();
}

} // namespace ctavrin::service
