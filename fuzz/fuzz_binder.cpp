// The binder over any text: it gives records or its own error, never anything else; and
// where the service client's field lookup reads a top-level "status", the binder's one
// reading gives the same text.

#include "binding/conversor.h"
#include "service/errors.h"
#include "service/json_field.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace ctavrin::binding;
    const std::string texto(reinterpret_cast<const char*>(data), size);

    try {
        const auto lista = TConversorJSON::JSONToObjectList<TJSONResult>(texto);
        for (const TJSONResult* operacao : lista->Items()) {
            if (const auto* titulos = operacao->operations_titles()) {
                static_cast<void>(titulos->Count());
            }
        }
    } catch (const EConversorJSON&) {
    }

    std::optional<std::string> status;
    try {
        auto resposta = TConversorJSON::LerRespostaOperacoes(texto);
        if (resposta.status == "404" ? resposta.text != texto : !resposta.text.empty()) {
            std::abort();
        }
        for (const TJSONResult* operacao : resposta.operations->Items()) {
            if (operacao->id().empty()) {
                std::abort(); // an operation without id is refused
            }
        }
        status = resposta.status;
    } catch (const EConversorJSON&) {
    }

    // Texts in ASCII without escapes: the lookup folds nothing and both read the same keys.
    bool simples = texto.find("\\u") == std::string::npos;
    for (const char c : texto) {
        simples = simples && static_cast<unsigned char>(c) < 0x80 && c != '\0';
    }
    if (status && simples) {
        try {
            if (ctavrin::service::getCamposJsonString(texto, "status") != *status) {
                std::abort();
            }
        } catch (const ctavrin::service::ServiceError&) {
            // the lookup refuses some valid JSON (numbers beyond a double) that the binder takes
        }
    }
    return 0;
}
