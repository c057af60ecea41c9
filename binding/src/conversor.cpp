#include "binding/conversor.h"

#include "internal.h"

namespace ctavrin::binding {

namespace {

using namespace internal;

// One binding of a text: what the reading found, and the binding pass's failure.
struct BindResult {
    Reading m_reading;
    bool m_failed = false;
    std::string m_message;
};

// Binds `json` into `list` in one reading. Only when the reader refuses valid JSON (a number
// too large for a double, a lone surrogate escape) is it read a second time, over a
// rewritten text that it accepts: `rewritable` when given (the same text, rewritten in
// place and put back afterwards), else a copy.
BindResult bindText(const TClassDescription& classInfo, const std::string& json,
                    std::string* rewritable, TObjectListBase& list) {
    {
        BindResult bound;
        BindingPass pass(classInfo, list);
        if (readResponse(json.c_str(), json.size(), nullptr, pass, bound.m_reading)) {
            bound.m_failed = pass.Failed();
            bound.m_message = pass.Message();
            return bound;
        }
    }
    // Bind again from the start. The numbers that the rewriting replaces are still read from
    // their own texts. The reader finds the same faults in numbers whether it converts them
    // or not, so any other fault is met in the rewritten text as in the response.
    list.Clear();
    std::string copy;
    std::string* text = rewritable;
    if (text == nullptr) {
        copy = json;
        text = &copy;
    }
    const std::vector<Stretch> stretches = rewrite(*text);
    BindResult bound;
    BindingPass pass(classInfo, list);
    try {
        readResponse(text->c_str(), text->size(), &stretches, pass, bound.m_reading);
    } catch (...) {
        restore(*text, stretches);
        throw;
    }
    restore(*text, stretches);
    bound.m_failed = pass.Failed();
    bound.m_message = pass.Message();
    return bound;
}

const char* rootName(JsonToken token) {
    switch (token) {
    case JsonToken::StartArray:
        return "uma lista";
    case JsonToken::String:
        return "um texto";
    case JsonToken::Integer:
    case JsonToken::Float:
        return "um número";
    case JsonToken::Boolean:
        return "um valor lógico";
    default:
        return "null";
    }
}

} // namespace

void TConversorJSON::FillList(const TClassDescription& classInfo, const std::string& json,
                              TObjectListBase& list) {
    const BindResult bound = bindText(classInfo, json, nullptr, list);
    if (!bound.m_reading.m_selectionFailure.empty()) {
        throw EConversorJSON(bound.m_reading.m_selectionFailure);
    }
    if (bound.m_failed) {
        throw EConversorJSON(bound.m_message);
    }
}

TRespostaOperacoes TConversorJSON::LerRespostaOperacoes(std::string json) {
    TRespostaOperacoes response;
    response.operations = std::make_unique<TOperationList>();
    response.operations->SetOwnsObjects(true);
    const BindResult bound =
        bindText(TJSONResult::ClassDescription(), json, &json, *response.operations);
    const Reading& reading = bound.m_reading;
    response.status = reading.m_status;
    if (response.status == "404") {
        response.operations->Clear();
        response.text = std::move(json);
        return response;
    }
    // Nothing of the text is needed from here on.
    std::string().swap(json);
    if (!reading.m_rootIsObject) {
        throw EMalformedResponse(std::string("A resposta do serviço não é um objeto JSON: é ") +
                                 rootName(reading.m_root) + "." + kCheckService +
                                 "\r\nInvalid class typecast");
    }
    if (!reading.m_selectionFailure.empty()) {
        throw EMalformedResponse(reading.m_selectionFailure);
    }
    if (bound.m_failed) {
        throw EConversorJSON(bound.m_message);
    }
    std::size_t number = 0;
    for (const TJSONResult* operation : response.operations->Items()) {
        ++number;
        if (operation->id().empty()) {
            throw EMalformedResponse("A operação nº " + std::to_string(number) +
                                     " da resposta do serviço não traz \"id\": ela não pode "
                                     "ser gravada." +
                                     kCheckService);
        }
    }
    return response;
}

} // namespace ctavrin::binding
