#include "binding/conversor.h"

#include "internal.h"

namespace ctavrin::binding {

namespace {

using namespace internal;

// One binding of a text: what the reading found, and the binding pass's failure.
struct TBindResult {
    TReading FReading;
    bool FFailed = false;
    std::string FMessage;
};

// Binds pText into pList in one reading. Only when the reader refuses valid JSON (a number
// too large for a double, a lone surrogate escape) is it read a second time, over a
// rewritten text that it accepts: pRewritable when given (the same text, rewritten in
// place and put back afterwards), else a copy.
TBindResult bindText(const TClassDescription& pClass, const std::string& pText,
                     std::string* pRewritable, TObjectListBase& pList) {
    {
        TBindResult bound;
        TBindingPass pass(pClass, pList);
        if (readResponse(pText.c_str(), pText.size(), nullptr, pass, bound.FReading)) {
            bound.FFailed = pass.Failed();
            bound.FMessage = pass.Message();
            return bound;
        }
    }
    // Bind again from the start. The numbers that the rewriting replaces are still read from
    // their own texts. The reader finds the same faults in numbers whether it converts them
    // or not, so any other fault is met in the rewritten text as in the response.
    pList.Clear();
    std::string copy;
    std::string* text = pRewritable;
    if (text == nullptr) {
        copy = pText;
        text = &copy;
    }
    const std::vector<TStretch> stretches = rewrite(*text);
    TBindResult bound;
    TBindingPass pass(pClass, pList);
    try {
        readResponse(text->c_str(), text->size(), &stretches, pass, bound.FReading);
    } catch (...) {
        restore(*text, stretches);
        throw;
    }
    restore(*text, stretches);
    bound.FFailed = pass.Failed();
    bound.FMessage = pass.Message();
    return bound;
}

const char* rootName(TJsonToken pToken) {
    switch (pToken) {
    case TJsonToken::StartArray:
        return "uma lista";
    case TJsonToken::String:
        return "um texto";
    case TJsonToken::Integer:
    case TJsonToken::Float:
        return "um número";
    case TJsonToken::Boolean:
        return "um valor lógico";
    default:
        return "null";
    }
}

} // namespace

void TConversorJSON::FillList(const TClassDescription& pClass, const std::string& pJSON,
                              TObjectListBase& pList) {
    const TBindResult bound = bindText(pClass, pJSON, nullptr, pList);
    if (!bound.FReading.FSelectionFailure.empty()) {
        throw EConversorJSON(bound.FReading.FSelectionFailure);
    }
    if (bound.FFailed) {
        throw EConversorJSON(bound.FMessage);
    }
}

TRespostaOperacoes TConversorJSON::LerRespostaOperacoes(std::string pJSON) {
    TRespostaOperacoes response;
    response.operations = std::make_unique<TOperationList>();
    response.operations->SetOwnsObjects(true);
    const TBindResult bound =
        bindText(TJSONResult::ClassDescription(), pJSON, &pJSON, *response.operations);
    const TReading& reading = bound.FReading;
    response.status = reading.FStatus;
    if (response.status == "404") {
        response.operations->Clear();
        response.text = std::move(pJSON);
        return response;
    }
    // Nothing of the text is needed from here on.
    std::string().swap(pJSON);
    if (!reading.FRootIsObject) {
        throw EMalformedResponse(std::string("A resposta do serviço não é um objeto JSON: é ") +
                                 rootName(reading.FRoot) + "." + kCheckService +
                                 "\r\nInvalid class typecast");
    }
    if (!reading.FSelectionFailure.empty()) {
        throw EMalformedResponse(reading.FSelectionFailure);
    }
    if (bound.FFailed) {
        throw EConversorJSON(bound.FMessage);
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
