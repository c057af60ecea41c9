#pragma once
// The binder's inner pieces, one job per file:
//   binding_pass.cpp  the binding pass: tokens into objects, and the conversion of one value
//   numbers.cpp       number classes: integer or float token, and where a number ends
//   rewriting.cpp     the rewriting, in place, of values the JSON reader refuses
//   selection.cpp     the reading: the response's top level and the selection of its operations
//   dates.cpp         JsonToDate
//   conversor.cpp     the entry points that tie them together

#include "binding/conversor.h"
#include "binding/texts.h"
#include "common/numbers.h"

#include <rapidjson/reader.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ctavrin::binding::internal {

extern const std::string kObjectError; // "Erro ao construir objeto\r\n"
extern const std::string kClassError;  // "Erro ao tratar propriedades do tipo clase\r\n"
extern const std::string kListError;   // "Erro ao converter lista"

// " Confira o endereço do serviço nas configurações ou avise o responsável por ele."
extern const std::string kCheckService;

// --- numbers.cpp ---------------------------------------------------------------------------------

inline bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The token of a number from its JSON text: an integer when it has neither fraction nor
// exponent and fits a signed 64-bit integer, else a float. A float beyond the range of a
// double is infinite, one too small for it zero, each with the number's sign.
std::pair<JsonToken, TJsonTokenValue> readNumber(std::string_view written);

// The end of the JSON number that begins at `start`, or npos when the characters there are
// no JSON number. `large` tells whether the reader may refuse it as too large for a double:
// more than 300 digits before the point, or an exponent above 300.
std::size_t numberEnd(std::string_view text, std::size_t start, bool& large);

// The exact decimal text of a JSON number, as the service client's field lookup gives it
// too: "404.0" and "4.04e2" give "404" (see ctavrin::numberText).
inline std::string decimalText(std::string_view number) {
    return numberText(number);
}

// --- rewriting.cpp -------------------------------------------------------------------------------

// One stretch of the response that the rewriting replaced: where it stands and what stood
// there. m_isNumber: a number, the m_ordinal-th of the response.
struct Stretch {
    std::size_t m_position;
    std::string m_original;
    bool m_isNumber;
    std::size_t m_ordinal;
};

// Rewrites `json` in place so that the reader accepts it whenever it is one JSON value: a
// lone surrogate escape becomes \uFDD0 (ctavrin::kInvalidTextMark, refused where it is
// stored), and a number that may be too large for a double
// becomes 1e000... of the same length. Every other character stays, so positions are
// kept. Returns what it replaced, in text order, for restore and for the numbers' own
// texts. Outside strings, only where `json` is no JSON can this reading of it differ from
// the reader's, and the reader fails there on the rewritten text as it would on `json`.
std::vector<Stretch> rewrite(std::string& json);

// Puts back what rewrite replaced.
void restore(std::string& json, const std::vector<Stretch>& stretches);

// Whether `text` may hold the escape of a low surrogate (\uDC00 to \uDFFF). Only then can a
// string that the reader gives hold a lone one, so only then are its strings looked through.
bool mayHoldLowSurrogate(std::string_view text);

// `text` with every lone surrogate replaced by kInvalidTextMark. The reader gives a lone low
// surrogate escape its three-byte form (ED B0..BF xx), which is no UTF-8; the text it reads is
// checked to be UTF-8, so these bytes can only come from such an escape. `buffer` holds the copy
// when one is needed.
std::string_view withoutSurrogates(std::string_view text, std::string& buffer);

// --- binding_pass.cpp ----------------------------------------------------------------------------

// A failure that names the object it happened in: the place ("do título nº 2 (id 11) da
// operação nº 1 (id 7)") goes between m_before and m_after.
class EObjectFailure : public EConversorJSON {
public:
    EObjectFailure(std::string before, std::string after)
        : EConversorJSON(before + after), m_before(std::move(before)), m_after(std::move(after)) {}
    std::string m_before;
    std::string m_after;
};

// One binding pass over the tokens of the selected value. The pass is driven by the token
// reader, one token at a time; what a recursive reading would keep on its call stack is kept
// in m_stack: one frame per object or list being filled, innermost last. A frame ends at the
// first end-object (an object) or end-array (a list) that it reads itself. An object or
// array under a key that matches no property is skipped whole.
//
// A failure names the objects it happened in, each by its place in its list and its id. An
// object whose id comes after the failing field is read on, for its id only, up to its end.
class BindingPass {
public:
    BindingPass(const TClassDescription& classInfo, TObjectListBase& result)
        : m_class(classInfo), m_result(result), m_arena(std::make_shared<TextArena>()) {}

    // Reads one token. `whole`: a float token that is written as a whole number (one beyond
    // the range of a 64-bit integer). After a failure the pass only looks for the ids that
    // its message names.
    void Token(JsonToken token, const TJsonTokenValue& value, bool whole = false);

    bool Failed() const { return m_failed; }
    // The failure's message, with the prefixes of the fillings it ended.
    std::string Message() const;

private:
    struct Frame {
        TObject* m_object;                     // the object or list being filled
        const TClassDescription* m_class;      // its class, or a list's element class
        const TPropertyDescription* m_current; // an object's current property, or none
        const TPropertyDescription* m_owner;   // the property whose value this is, or none
        std::size_t m_index;                   // an object's place in its list, from 0
        long m_depth;                          // nesting depth of an object's own keys
        bool m_isList;                         // filled by construirJsonToObjetoLista
        bool m_awaitsValue;                    // that value's first token is still to come
        bool m_skipValue; // the value after a key without property is still to come
    };

    // An object named by a failure's message.
    struct Place {
        const TClassDescription* m_class;
        std::string m_name; // "do título nº 2", or "de \"filho\"" for an object property's value
        long m_depth;
        std::string m_id;           // empty while unknown
        bool m_open = true;         // its end is still to come
        bool m_idValueNext = false; // the value after its key id is the next token
    };

    void Fail(std::string before, std::string after);
    void SeekIds(JsonToken token, const TJsonTokenValue& value);
    // A new object of `classInfo` that keeps its texts in the pass's arena.
    std::unique_ptr<TObject> Create(const TClassDescription& classInfo);
    void TopLevel(JsonToken token);
    void construirJsonToObjeto(JsonToken token, const TJsonTokenValue& value, bool whole);
    void TratarPropriedadeClasse(TObject& object, const TPropertyDescription& property);
    void construirJsonToObjetoLista(JsonToken token);
    void FirstToken(Frame& frame, JsonToken token);

    const TClassDescription& m_class;
    TObjectListBase& m_result;
    // The texts of every object that the pass creates: one arena for the whole reading,
    // released with the last of them.
    std::shared_ptr<TextArena> m_arena;
    std::vector<Frame> m_stack;
    long m_depth = 0;    // nesting depth of the selected value at the current token
    long m_skipping = 0; // depth inside a value being skipped
    bool m_failed = false;
    // The failure: the prefixes of the fillings it ended, its text around the place, and
    // the objects of that place, innermost first.
    std::string m_prefixes;
    std::string m_before;
    std::string m_after;
    std::vector<Place> m_places;
};

// --- selection.cpp -------------------------------------------------------------------------------

// What one reading found besides the bound records.
struct Reading {
    bool m_rootIsObject = false;    // the response's own value is an object
    JsonToken m_root{};             // the kind of its first token
    std::string m_status;           // text form of the top level's last "status"; empty when none
    std::string m_selectionFailure; // why the response's object gives no operations; empty when
                                    // it gives them
};

// One reading of `json` (NUL-terminated): the reader checks that it is one JSON value while
// the tokens of the selected value go to `pass`. When the response is an object, the
// selected value is what its key data (any letter case) holds: the elements of its array,
// which are operations or arrays of operations; other top-level keys hold no operations.
// Any other response is selected whole. `stretches`: what a rewriting replaced, whose numbers are
// read from their own texts; with a rewritten text the reader gives numbers as text. Returns false,
// having read nothing for good, when the reader refused valid JSON (a number too large for a
// double, a lone surrogate escape) and `stretches` is null. Throws EInvalidJSON when the text is
// not one JSON value, or nests deeper than kMaxJsonDepth.
bool readResponse(const char* json, std::size_t size, const std::vector<Stretch>* stretches,
                  BindingPass& pass, Reading& reading);

} // namespace ctavrin::binding::internal
