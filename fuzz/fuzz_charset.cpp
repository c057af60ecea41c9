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
    static const char* const kTypes[] = {
        "application/json",
        "application/json; charset=utf-8",
        "application/json; charset=ISO-8859-1",
        "text/html;charset=\"windows-1252\"",
        "application/json; charset=UTF-16",
        "application/json; charset=UTF-16BE",
        "text/plain; charset=x-unheard-of",
        "text/plain; charset=",
    };
    const std::string type = kTypes[data[0] % (sizeof kTypes / sizeof kTypes[0])];
    const std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::string text = decodeToUtf8(body, charsetOf(type));
    if (!QByteArrayView(text.data(), static_cast<qsizetype>(text.size())).isValidUtf8()) {
        std::abort();
    }
    // In UTF-8, one byte-order mark at the start changes nothing.
    const std::string name = charsetOf(type);
    if ((name.empty() || name == "utf-8") && !body.starts_with("\xEF\xBB\xBF") &&
        decodeToUtf8("\xEF\xBB\xBF" + body, name) != text) {
        std::abort();
    }
    // The octets as a Content-Type value.
    static_cast<void>(charsetOf(body));
    return 0;
}
