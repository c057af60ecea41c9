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
    const std::string text(reinterpret_cast<const char*>(data), size);

    try {
        const auto list = TConversorJSON::JSONToObjectList<TJSONResult>(text);
        for (const TJSONResult* operation : list->Items()) {
            if (const auto* titles = operation->operations_titles()) {
                static_cast<void>(titles->Count());
            }
        }
    } catch (const EConversorJSON&) {
    }

    std::optional<std::string> status;
    try {
        auto response = TConversorJSON::LerRespostaOperacoes(text);
        if (response.status == "404" ? response.text != text : !response.text.empty()) {
            std::abort();
        }
        for (const TJSONResult* operation : response.operations->Items()) {
            if (operation->id().empty()) {
                std::abort(); // an operation without id is refused
            }
        }
        status = response.status;
    } catch (const EConversorJSON&) {
    }

    // Texts in ASCII without escapes: the lookup folds nothing and both read the same keys.
    bool plain = text.find("\\u") == std::string::npos;
    for (const char c : text) {
        plain = plain && static_cast<unsigned char>(c) < 0x80 && c != '\0';
    }
    if (status && plain) {
        try {
            if (ctavrin::service::getCamposJsonString(text, "status") != *status) {
                std::abort();
            }
        } catch (const ctavrin::service::ServiceError&) {
            // the lookup refuses some valid JSON (numbers beyond a double) that the binder takes
        }
    }
    return 0;
}
