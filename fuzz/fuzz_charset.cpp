// The body's charset decoding over any octets and charset: always well-formed UTF-8 with no
// byte-order mark at its start.

#include "encoding.h"

#include <QByteArrayView>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    using namespace ctavrin::service::detail;
    static const char* const kTipos[] = {
        "application/json",
        "application/json; charset=utf-8",
        "application/json; charset=ISO-8859-1",
        "text/html;charset=\"windows-1252\"",
        "application/json; charset=UTF-16",
        "application/json; charset=UTF-16BE",
        "text/plain; charset=x-unheard-of",
        "text/plain; charset=",
    };
    const std::string tipo = kTipos[data[0] % (sizeof kTipos / sizeof kTipos[0])];
    const std::string corpo(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::string texto = decodeToUtf8(corpo, charsetOf(tipo));
    if (!QByteArrayView(texto.data(), static_cast<qsizetype>(texto.size())).isValidUtf8()) {
        std::abort();
    }
    // In UTF-8, one byte-order mark at the start changes nothing.
    const std::string nome = charsetOf(tipo);
    if ((nome.empty() || nome == "utf-8") && !corpo.starts_with("\xEF\xBB\xBF") &&
        decodeToUtf8("\xEF\xBB\xBF" + corpo, nome) != texto) {
        std::abort();
    }
    // The octets as a Content-Type value.
    static_cast<void>(charsetOf(corpo));
    return 0;
}
