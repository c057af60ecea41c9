#pragma once
// TConversorJSON: turns the text of the service's operations response into an owning list of
// records, filling each object by matching JSON keys to property names through the class
// descriptions. It holds no state; every operation is class-level.
//
// The reception run reads the operations' answer with LerRespostaOperacoes (its status and
// its operations in one reading); JSONToObjectList binds any text to a list of records:
//
//     std::unique_ptr<TOperationList> operations =
//         TConversorJSON::JSONToObjectList<TJSONResult>(content);
//     for (TJSONResult* operation : operations->Items()) { ... operation->id() ... }

#include "binding/class_description.h"
#include "binding/records.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

namespace ctavrin::binding {

// Every failure of the binder. what() is the message text in UTF-8, with the binder's
// prefixes ("Erro ao construir objeto\r\n", "Erro ao tratar propriedades do tipo clase\r\n",
// "Erro ao converter list") before the cause's message.
class EConversorJSON : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The text is not one JSON value (an HTML error page, an empty body, a cut-off text), or
// nests deeper than kMaxJsonDepth (common/json_limits.h). The message says so in
// Portuguese, then "Erro ao converter list: " and the reader's finding.
class EInvalidJSON : public EConversorJSON {
public:
    using EConversorJSON::EConversorJSON;
};

// The response is JSON but not shaped as the operations response: its top level is not an
// object, it has no "data", "data" holds no list, or an operation has no id. The message
// says what was wrong, in Portuguese, before the fixed texts ("Invalid class typecast",
// "Erro ao converter list...") where those apply.
class EMalformedResponse : public EConversorJSON {
public:
    using EConversorJSON::EConversorJSON;
};

// The kinds of token of the JSON token pass. Integer is a number written without fraction or
// exponent that fits a signed 64-bit integer; Float is any other number.
enum class JsonToken {
    StartObject,
    EndObject,
    StartArray,
    EndArray,
    PropertyName,
    Integer,
    Float,
    String,
    Boolean,
    Null
};

// A token's value: the number for Integer and Float, the flag for Boolean, the unescaped text
// for String and PropertyName, nothing otherwise.
using TJsonTokenValue = std::variant<std::monostate, std::int64_t, double, bool, std::string_view>;

// What one reading of the operations response gives the reception run.
struct TRespostaOperacoes {
    // The text form of the response's top-level "status", as the service client's field
    // lookup gives it: the number 404, 404.0 and the string "404" all give "404"; null gives
    // "null"; an object, an array or no "status" at all gives the empty text.
    std::string status;
    // The operations; empty when status is "404".
    std::unique_ptr<TOperationList> operations;
    // The response text as received, kept only when status is "404" (the run shows it);
    // otherwise released before the reading returns.
    std::string text;
};

class TConversorJSON {
public:
    TConversorJSON() = delete;

    // Reads the operations response once: its top-level "status" and its operations, bound as
    // JSONToObjectList<TJSONResult> binds them. `json` is taken over (move it in) and read
    // where it stands; no copy of it is made unless it holds a number beyond the range of a
    // double or a lone surrogate escape, whose stretches are then rewritten and put back.
    // When status is "404" no shape or binding error is raised: the answer has no "data".
    // Otherwise throws EMalformedResponse when the top level is not an object, has no
    // "data" (any letter case), has it twice, or "data" holds no list or an empty one, or an
    // operation has no id; and
    // EConversorJSON as JSONToObjectList does. Throws EInvalidJSON, whatever the status,
    // when the text is not one JSON value.
    static TRespostaOperacoes LerRespostaOperacoes(std::string json);

    // Binds the response text `json` and returns a new list, owning its records of class T.
    // One reading, whatever the blanks between tokens: when `json` is an object, the records
    // are the elements of the array under its key data (any letter case), each an object or
    // an array of objects; its other keys hold no records, and a missing, repeated, empty or
    // non-array data is an error. Any other value is bound whole: each object outside every
    // object becomes one record. Throws EConversorJSON, and gives no list, on any failure,
    // including a text that is not one JSON value.
    template <class T>
    static std::unique_ptr<TObjectList<T>> JSONToObjectList(const std::string& json) {
        auto list = std::make_unique<TObjectList<T>>();
        list->SetOwnsObjects(true);
        FillList(T::ClassDescription(), json, *list);
        return list;
    }

    // A new instance of pclass, created with no arguments.
    static std::unique_ptr<TObject> CriarObjetoRTTI(const TClassDescription& pclass);

    // Stores the value of one token into `property` of `object`, converting it
    // as the property's kind requires. Does nothing when `property` is nullptr or cannot be
    // written. Throws EConversorJSON on a type mismatch.
    static void SetValorPropriedade(TObject& object, const TPropertyDescription* property,
                                    const TJsonTokenValue& value, JsonToken token);

    // Reads a date and time: "1899-12-30" is zero; a text with "T" is read as
    // yyyy-mm-ddThh:nn:ss, a text with "/" (after removing backslashes) as dd/mm/yyyy hh:nn:ss,
    // by character positions; anything else as a count of days written with the decimal
    // separator of the process's locale. Throws EConversorJSON when it cannot convert.
    static TDateTime JsonToDate(std::string_view sStrDate);

private:
    static void FillList(const TClassDescription& classInfo, const std::string& json,
                         TObjectListBase& list);
};

} // namespace ctavrin::binding
