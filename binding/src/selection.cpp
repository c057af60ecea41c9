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
std::string inAscii(std::string_view pText) {
    std::string text;
    text.reserve(pText.size());
    for (const char c : pText) {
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
class TSelector : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, TSelector> {
public:
    TSelector(TBindingPass& pPass, TReading& pReading, const std::vector<TStretch>* pStretches,
              const rapidjson::StringStream& pStream, bool pSurrogates, const JsonDepth& pDepth)
        : FPass(pPass), FReading(pReading), FStretches(pStretches), FStream(pStream),
          FStart(pStream.head_), FSurrogates(pSurrogates), FDepth(pDepth) {
        if (FStretches != nullptr) {
            FNext = FStretches->begin();
        }
    }

    bool Null() { return OnScalar(TJsonToken::Null, std::monostate{}, "null"); }
    bool Bool(bool b) { return OnScalar(TJsonToken::Boolean, b, b ? "true" : "false"); }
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
            return OnScalar(TJsonToken::Float, static_cast<double>(u), std::to_string(u), true);
        }
        return OnInteger(static_cast<std::int64_t>(u));
    }
    bool Double(double) { return OnNumber(NumberText()); }
    // Numbers as text, in the reading of a rewritten text; a number that the text was
    // rewritten at is read from its own text.
    bool RawNumber(const char* s, rapidjson::SizeType n, bool) {
        std::string_view text(s, n);
        while (FStretches != nullptr && FNext != FStretches->end() && !FNext->FIsNumber) {
            ++FNext;
        }
        if (FStretches != nullptr && FNext != FStretches->end() && FNext->FOrdinal == FNumbers) {
            text = FNext->FOriginal;
            ++FNext;
        }
        ++FNumbers;
        return OnNumber(text);
    }
    bool String(const char* s, rapidjson::SizeType n, bool) {
        const auto text = Text(s, n);
        return OnScalar(TJsonToken::String, text, text);
    }
    bool Key(const char* s, rapidjson::SizeType n, bool) {
        const auto key = Text(s, n);
        if (FDepth.current() == 1) {
            const auto trimmedKey = trimmed(key);
            FStatusValueNext = trimmedKey == "status" || inAscii(trimmedKey) == "status";
            if (IsDataKey(key)) {
                FDataRepeated = FHasData;
                FHasData = true;
                FState = TState::DataValue;
            }
        }
        return OnToken(TJsonToken::PropertyName, key);
    }
    bool StartObject() { return OnOpen(TJsonToken::StartObject); }
    bool EndObject(rapidjson::SizeType) { return OnClose(TJsonToken::EndObject); }
    bool StartArray() { return OnOpen(TJsonToken::StartArray); }
    bool EndArray(rapidjson::SizeType) { return OnClose(TJsonToken::EndArray); }

    // What the top level of a response that is an object lacks for its operations; empty
    // when nothing does.
    const std::string& ShapeFailure() const {
        static const std::string none;
        if (!FReading.FRootIsObject) {
            return none;
        }
        if (FDataRepeated) {
            return kDataTwice;
        }
        if (!FHasData) {
            return kNoData;
        }
        if (!FDataIsArray) {
            return kDataNotArray;
        }
        return FHasElements ? none : kDataEmpty;
    }

private:
    enum class TState {
        Root,      // before the response's first token
        Whole,     // the response is no object: every token is bound
        Envelope,  // inside the response's object, outside its data
        DataValue, // before the value of a top-level key data
        Data       // inside the array under it
    };

    static bool IsDataKey(std::string_view pKey) {
        constexpr std::string_view kData = "data";
        return pKey.size() == kData.size() &&
               std::equal(pKey.begin(), pKey.end(), kData.begin(),
                          [](char a, char b) { return (a | 0x20) == b; });
    }

    bool OnInteger(std::int64_t pNumber) {
        if (FStatusValueNext) {
            return OnScalar(TJsonToken::Integer, pNumber, std::to_string(pNumber));
        }
        return OnScalar(TJsonToken::Integer, pNumber, {});
    }

    bool OnNumber(std::string_view pText) {
        const auto [token, value] = readNumber(pText);
        const bool whole =
            token == TJsonToken::Float && pText.find_first_of(".eE") == std::string_view::npos;
        return OnScalar(token, value, FStatusValueNext ? decimalText(pText) : std::string(), whole);
    }

    // A scalar value; pStatusText is its text form when it is the value of a top-level
    // "status". pWhole: a float token written as a whole number.
    bool OnScalar(TJsonToken pToken, const TJsonTokenValue& pValor, std::string_view pStatusText,
                  bool pWhole = false) {
        if (FStatusValueNext) {
            FReading.FStatus =
                pToken == TJsonToken::String ? inAscii(pStatusText) : std::string(pStatusText);
        }
        FStatusValueNext = false;
        return OnToken(pToken, pValor, pWhole);
    }

    bool OnOpen(TJsonToken pToken) {
        if (FStatusValueNext) {
            FReading.FStatus.clear(); // an object or an array gives the empty text
        }
        FStatusValueNext = false;
        return OnToken(pToken, std::monostate{});
    }

    bool OnClose(TJsonToken pToken) { return OnToken(pToken, std::monostate{}); }

    bool OnToken(TJsonToken pToken, const TJsonTokenValue& pValor, bool pWhole = false) {
        switch (FState) {
        case TState::Root:
            FReading.FRoot = pToken;
            FReading.FRootIsObject = pToken == TJsonToken::StartObject;
            if (FReading.FRootIsObject) {
                FState = TState::Envelope;
                break;
            }
            FState = TState::Whole;
            [[fallthrough]];
        case TState::Whole:
            FPass.Token(pToken, pValor, pWhole);
            break;
        case TState::Envelope:
            break;
        case TState::DataValue:
            if (pToken == TJsonToken::PropertyName) {
                break; // the key itself
            }
            FDataIsArray = pToken == TJsonToken::StartArray;
            FHasElements = false;
            FState = FDataIsArray ? TState::Data : TState::Envelope;
            break;
        case TState::Data:
            if (pToken == TJsonToken::EndArray && FDepth.current() == 1) {
                FState = TState::Envelope; // the end of the data array
                break;
            }
            FHasElements = true;
            FPass.Token(pToken, pValor, pWhole);
            break;
        }
        return true;
    }

    // A string or key as the binding receives it.
    std::string_view Text(const char* s, rapidjson::SizeType n) {
        return FSurrogates ? withoutSurrogates(std::string_view(s, n), FText)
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
        const char* start = FStream.src_;
        const char* end = start;
        if (start > FStart && IsNumberCharacter(start[-1])) {
            while (start > FStart && IsNumberCharacter(start[-1])) {
                --start;
            }
        } else {
            while (IsNumberCharacter(*end)) { // the text ends in a null character
                ++end;
            }
        }
        return {start, static_cast<std::size_t>(end - start)};
    }

    TBindingPass& FPass;
    TReading& FReading;
    TState FState = TState::Root;
    const std::vector<TStretch>* FStretches;
    std::vector<TStretch>::const_iterator FNext;
    std::size_t FNumbers = 0;               // numbers read so far
    const rapidjson::StringStream& FStream; // the reader's stream
    const char* FStart;                     // the first character of the text it reads
    std::string FText;                      // a string with its lone surrogates replaced
    bool FSurrogates;                       // whether strings may hold lone surrogates
    const JsonDepth& FDepth;                // of the whole response
    bool FStatusValueNext = false;          // the next value is that of a top-level "status"
    bool FHasData = false;                  // the top level has a key data, in any letter case
    bool FDataRepeated = false;             // it has more than one
    bool FDataIsArray = false;              // the value under the last of them is an array
    bool FHasElements = false;              // that array has an element
};

// Where pText stops being well-formed UTF-8, or npos when it is well-formed throughout.
// The JSON reader's own check reads past the end of a text that ends inside a sequence,
// so the text is checked here, before the reader sees it.
std::size_t utf8End(std::string_view pText) {
    const auto* octets = reinterpret_cast<const unsigned char*>(pText.data());
    const std::size_t n = pText.size();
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
        const std::size_t size = utf8SequenceLength(pText, i);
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

bool readResponse(const char* pText, std::size_t pSize, const std::vector<TStretch>* pStretches,
                  TBindingPass& pPass, TReading& pReading) {
    const std::string_view text(pText, pSize);
    if (const auto invalidAt = utf8End(text); invalidAt != std::string_view::npos) {
        throw EInvalidJSON(kNotJson + kListError + ": JSON inválido na posição " +
                           std::to_string(invalidAt) + " (o texto não é UTF-8 válido)");
    }
    rapidjson::StringStream stream(pText);
    JsonDepth depth;
    TSelector selector(pPass, pReading, pStretches, stream, mayHoldLowSurrogate(text), depth);

    // One forward pass over the whole text: the reader checks that it is one JSON value while
    // the selected value's tokens are bound.
    constexpr unsigned kOptions = rapidjson::kParseStopWhenDoneFlag;
    const JsonReading reading =
        pStretches != nullptr
            ? readJson<kOptions | rapidjson::kParseNumbersAsStringsFlag>(stream, selector, depth)
            : readJson<kOptions>(stream, selector, depth);
    if (reading.failed()) {
        const auto code = reading.result.Code();
        if (!reading.tooDeep && pStretches == nullptr &&
            (code == rapidjson::kParseErrorNumberTooBig ||
             code == rapidjson::kParseErrorStringUnicodeSurrogateInvalid)) {
            return false;
        }
        throw EInvalidJSON(kNotJson + kListError + ": JSON inválido na posição " +
                           std::to_string(reading.offset()) + " (" + reading.reason() + ")");
    }
    // The text is one JSON value: blanks may stand before it, and after it only when it is
    // an object or an array.
    const std::size_t valueEnd = stream.Tell();
    const auto rest = text.substr(valueEnd);
    const bool container =
        pReading.FRoot == TJsonToken::StartObject || pReading.FRoot == TJsonToken::StartArray;
    if (!rest.empty() && (!container || !std::all_of(rest.begin(), rest.end(), isBlank))) {
        throw EInvalidJSON(kNotJson + kListError + ": texto após o valor JSON, na posição " +
                           std::to_string(valueEnd));
    }
    pReading.FSelectionFailure = selector.ShapeFailure();
    return true;
}

} // namespace ctavrin::binding::internal
