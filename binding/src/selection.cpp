#include "internal.h"

#include "common/json_reading.h"
#include "common/text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

namespace ctavrin::binding::internal {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Every character beyond ASCII as "?", as the top-level field lookup of the service client
// gives texts (there an accented letter keeps its letter; no text that the run compares
// holds one).
std::string inAscii(std::string_view raw) {
    std::string text;
    text.reserve(raw.size());
    for (const char c : raw) {
        const auto octet = static_cast<unsigned char>(c);
        if (octet < 0x80) {
            text += c;
        } else if ((octet & 0xC0) != 0x80) {
            text += '?';
        }
    }
    return text;
}

const std::string kNoData =
    "A resposta do serviço não traz o campo \"data\" com a lista de operações." + kCheckService +
    "\r\n" + kListError + ": não há \"data\" na resposta";
const std::string kDataNotArray =
    "O campo \"data\" da resposta do serviço não traz uma lista de operações." + kCheckService +
    "\r\n" + kListError + ": \"data\" não é uma lista";
const std::string kDataEmpty = "A lista \"data\" da resposta do serviço está vazia: não há "
                               "operações nela.\r\n" +
                               kListError + ": a lista \"data\" está vazia";
const std::string kDataTwice =
    "A resposta do serviço traz o campo \"data\" mais de uma vez, e não se sabe qual das "
    "listas de operações vale: nada foi gravado." +
    kCheckService + "\r\n" + kListError + ": \"data\" repetido";

// Receives the tokens of the whole response from the JSON reader, notes what the run needs
// of its top level, and hands those of the selected value to the binding pass. When the
// response is an object, they are the tokens inside the array under its key data: each
// element is an operation, or an array of operations. Whatever the blanks between tokens,
// the same tokens are handed on.
class Selector : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, Selector> {
public:
    Selector(BindingPass& pass, Reading& reading, const std::vector<Stretch>* stretches,
             const rapidjson::StringStream& stream, bool surrogates, const JsonDepth& depth)
        : m_pass(pass), m_reading(reading), m_stretches(stretches), m_stream(stream),
          m_start(stream.head_), m_surrogates(surrogates), m_depth(depth) {
        if (m_stretches != nullptr) {
            m_next = m_stretches->begin();
        }
    }

    bool Null() { return OnScalar(JsonToken::Null, std::monostate{}, "null"); }
    bool Bool(bool b) { return OnScalar(JsonToken::Boolean, b, b ? "true" : "false"); }
    // Numbers read by the reader itself: a whole number that fits a signed 64-bit integer
    // comes as Int, Uint, Int64 or Uint64, and is an integer token unless it is above the
    // signed range; every other number comes as Double, and its float value is read here
    // from its own text, correctly rounded.
    bool Int(int i) { return OnInteger(std::int64_t{i}); }
    bool Uint(unsigned u) { return OnInteger(std::int64_t{u}); }
    bool Int64(std::int64_t i) { return OnInteger(i); }
    bool Uint64(std::uint64_t u) {
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            // Exact, so rounded to the nearest double as its text would be.
            return OnScalar(JsonToken::Float, static_cast<double>(u), std::to_string(u), true);
        }
        return OnInteger(static_cast<std::int64_t>(u));
    }
    bool Double(double) { return OnNumber(NumberText()); }
    // Numbers as text, in the reading of a rewritten text; a number that the text was
    // rewritten at is read from its own text.
    bool RawNumber(const char* s, rapidjson::SizeType n, bool) {
        std::string_view text(s, n);
        while (m_stretches != nullptr && m_next != m_stretches->end() && !m_next->m_isNumber) {
            ++m_next;
        }
        if (m_stretches != nullptr && m_next != m_stretches->end() &&
            m_next->m_ordinal == m_numbers) {
            text = m_next->m_original;
            ++m_next;
        }
        ++m_numbers;
        return OnNumber(text);
    }
    bool String(const char* s, rapidjson::SizeType n, bool) {
        const auto text = Text(s, n);
        return OnScalar(JsonToken::String, text, text);
    }
    bool Key(const char* s, rapidjson::SizeType n, bool) {
        const auto key = Text(s, n);
        if (m_depth.current() == 1) {
            const auto trimmedKey = trimmed(key);
            m_statusValueNext = trimmedKey == "status" || inAscii(trimmedKey) == "status";
            if (IsDataKey(key)) {
                m_dataRepeated = m_hasData;
                m_hasData = true;
                m_state = State::DataValue;
            }
        }
        return OnToken(JsonToken::PropertyName, key);
    }
    bool StartObject() { return OnOpen(JsonToken::StartObject); }
    bool EndObject(rapidjson::SizeType) { return OnClose(JsonToken::EndObject); }
    bool StartArray() { return OnOpen(JsonToken::StartArray); }
    bool EndArray(rapidjson::SizeType) { return OnClose(JsonToken::EndArray); }

    // What the top level of a response that is an object lacks for its operations; empty
    // when nothing does.
    const std::string& ShapeFailure() const {
        static const std::string none;
        if (!m_reading.m_rootIsObject) {
            return none;
        }
        if (m_dataRepeated) {
            return kDataTwice;
        }
        if (!m_hasData) {
            return kNoData;
        }
        if (!m_dataIsArray) {
            return kDataNotArray;
        }
        return m_hasElements ? none : kDataEmpty;
    }

private:
    enum class State {
        Root,      // before the response's first token
        Whole,     // the response is no object: every token is bound
        Envelope,  // inside the response's object, outside its data
        DataValue, // before the value of a top-level key data
        Data       // inside the array under it
    };

    static bool IsDataKey(std::string_view key) {
        constexpr std::string_view kData = "data";
        return key.size() == kData.size() &&
               std::equal(key.begin(), key.end(), kData.begin(),
                          [](char a, char b) { return (a | 0x20) == b; });
    }

    bool OnInteger(std::int64_t number) {
        if (m_statusValueNext) {
            return OnScalar(JsonToken::Integer, number, std::to_string(number));
        }
        return OnScalar(JsonToken::Integer, number, {});
    }

    bool OnNumber(std::string_view text) {
        const auto [token, value] = readNumber(text);
        const bool whole =
            token == JsonToken::Float && text.find_first_of(".eE") == std::string_view::npos;
        return OnScalar(token, value, m_statusValueNext ? decimalText(text) : std::string(), whole);
    }

    // A scalar value; `statusText` is its text form when it is the value of a top-level
    // "status". `whole`: a float token written as a whole number.
    bool OnScalar(JsonToken token, const TJsonTokenValue& value, std::string_view statusText,
                  bool whole = false) {
        if (m_statusValueNext) {
            m_reading.m_status =
                token == JsonToken::String ? inAscii(statusText) : std::string(statusText);
        }
        m_statusValueNext = false;
        return OnToken(token, value, whole);
    }

    bool OnOpen(JsonToken token) {
        if (m_statusValueNext) {
            m_reading.m_status.clear(); // an object or an array gives the empty text
        }
        m_statusValueNext = false;
        return OnToken(token, std::monostate{});
    }

    bool OnClose(JsonToken token) { return OnToken(token, std::monostate{}); }

    bool OnToken(JsonToken token, const TJsonTokenValue& value, bool whole = false) {
        switch (m_state) {
        case State::Root:
            m_reading.m_root = token;
            m_reading.m_rootIsObject = token == JsonToken::StartObject;
            if (m_reading.m_rootIsObject) {
                m_state = State::Envelope;
                break;
            }
            m_state = State::Whole;
            [[fallthrough]];
        case State::Whole:
            m_pass.Token(token, value, whole);
            break;
        case State::Envelope:
            break;
        case State::DataValue:
            if (token == JsonToken::PropertyName) {
                break; // the key itself
            }
            m_dataIsArray = token == JsonToken::StartArray;
            m_hasElements = false;
            m_state = m_dataIsArray ? State::Data : State::Envelope;
            break;
        case State::Data:
            if (token == JsonToken::EndArray && m_depth.current() == 1) {
                m_state = State::Envelope; // the end of the data array
                break;
            }
            m_hasElements = true;
            m_pass.Token(token, value, whole);
            break;
        }
        return true;
    }

    // A string or key as the binding receives it.
    std::string_view Text(const char* s, rapidjson::SizeType n) {
        return m_surrogates ? withoutSurrogates(std::string_view(s, n), m_text)
                            : std::string_view(s, n);
    }

    static bool IsNumberCharacter(char c) {
        return isDigit(c) || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
    }

    // The text of the number that the reader has just read. While it reports the number, the
    // stream it was given stands at the number's first character (the reader works on a copy
    // of the stream and writes its place back afterwards) or, were that not so, just after
    // its last. No character that may stand before a number ('[', ',', ':', a blank) can be
    // part of one, so either way the number is the run of number characters there.
    std::string_view NumberText() const {
        const char* start = m_stream.src_;
        const char* end = start;
        if (start > m_start && IsNumberCharacter(start[-1])) {
            while (start > m_start && IsNumberCharacter(start[-1])) {
                --start;
            }
        } else {
            while (IsNumberCharacter(*end)) { // the text ends in a null character
                ++end;
            }
        }
        return {start, static_cast<std::size_t>(end - start)};
    }

    BindingPass& m_pass;
    Reading& m_reading;
    State m_state = State::Root;
    const std::vector<Stretch>* m_stretches;
    std::vector<Stretch>::const_iterator m_next;
    std::size_t m_numbers = 0;               // numbers read so far
    const rapidjson::StringStream& m_stream; // the reader's stream
    const char* m_start;                     // the first character of the text it reads
    std::string m_text;                      // a string with its lone surrogates replaced
    bool m_surrogates;                       // whether strings may hold lone surrogates
    const JsonDepth& m_depth;                // of the whole response
    bool m_statusValueNext = false;          // the next value is that of a top-level "status"
    bool m_hasData = false;                  // the top level has a key data, in any letter case
    bool m_dataRepeated = false;             // it has more than one
    bool m_dataIsArray = false;              // the value under the last of them is an array
    bool m_hasElements = false;              // that array has an element
};

// Where `text` stops being well-formed UTF-8, or npos when it is well-formed throughout.
// The JSON reader's own check reads past the end of a text that ends inside a sequence,
// so the text is checked here, before the reader sees it.
std::size_t utf8End(std::string_view text) {
    const auto* octets = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        // Eight ASCII octets at a time.
        if (i + 8 <= n) {
            std::uint64_t eight;
            std::memcpy(&eight, octets + i, 8);
            if ((eight & 0x8080808080808080ULL) == 0) {
                i += 8;
                continue;
            }
        }
        const std::size_t size = utf8SequenceLength(text, i);
        if (size == 0) {
            return i;
        }
        i += size;
    }
    return std::string_view::npos;
}

const std::string kNotJson =
    "A resposta do serviço não é JSON: o serviço respondeu com outra coisa (uma página de "
    "erro, um corpo vazio). Confira o endereço do serviço nas configurações.\r\n";

} // namespace

bool readResponse(const char* json, std::size_t size, const std::vector<Stretch>* stretches,
                  BindingPass& pass, Reading& reading) {
    const std::string_view text(json, size);
    if (const auto invalidAt = utf8End(text); invalidAt != std::string_view::npos) {
        throw EInvalidJSON(kNotJson + kListError + ": JSON inválido na posição " +
                           std::to_string(invalidAt) + " (o texto não é UTF-8 válido)");
    }
    rapidjson::StringStream stream(json);
    JsonDepth depth;
    Selector selector(pass, reading, stretches, stream, mayHoldLowSurrogate(text), depth);

    // One forward pass over the whole text: the reader checks that it is one JSON value while
    // the selected value's tokens are bound.
    constexpr unsigned kOptions = rapidjson::kParseStopWhenDoneFlag;
    const JsonReading parsed =
        stretches != nullptr
            ? readJson<kOptions | rapidjson::kParseNumbersAsStringsFlag>(stream, selector, depth)
            : readJson<kOptions>(stream, selector, depth);
    if (parsed.failed()) {
        const auto code = parsed.result.Code();
        if (!parsed.tooDeep && stretches == nullptr &&
            (code == rapidjson::kParseErrorNumberTooBig ||
             code == rapidjson::kParseErrorStringUnicodeSurrogateInvalid)) {
            return false;
        }
        throw EInvalidJSON(kNotJson + kListError + ": JSON inválido na posição " +
                           std::to_string(parsed.offset()) + " (" + parsed.reason() + ")");
    }
    // The text is one JSON value: blanks may stand before it, and after it only when it is
    // an object or an array.
    const std::size_t valueEnd = stream.Tell();
    const auto rest = text.substr(valueEnd);
    const bool container =
        reading.m_root == JsonToken::StartObject || reading.m_root == JsonToken::StartArray;
    if (!rest.empty() && (!container || !std::all_of(rest.begin(), rest.end(), isBlank))) {
        throw EInvalidJSON(kNotJson + kListError + ": texto após o valor JSON, na posição " +
                           std::to_string(valueEnd));
    }
    reading.m_selectionFailure = selector.ShapeFailure();
    return true;
}

} // namespace ctavrin::binding::internal
