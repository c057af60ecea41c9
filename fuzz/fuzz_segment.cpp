// The URL encodings over any text: a tax number becomes exactly one path segment that
// neither climbs nor carries a query or a fragment.

#include "encoding.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace ctavrin::service::detail;
    const std::string texto(reinterpret_cast<const char*>(data), size);
    const std::string segmento = segmentEncode(texto);
    if (segmento.find_first_of("/\\?# ") != std::string::npos || segmento == "." ||
        segmento == "..") {
        std::abort();
    }
    for (const char c : segmento) {
        if (static_cast<unsigned char>(c) < 0x21 || static_cast<unsigned char>(c) >= 0x7F) {
            std::abort();
        }
    }
    const std::string caminho =
        encodedResource("operations/get/{cedente}",
                        {{"cedente", texto, ctavrin::service::TRESTParameterKind::pkURLSEGMENT}});
    if (caminho != "operations/get/" + segmento) {
        std::abort();
    }
    static_cast<void>(formEncode(texto));
    static_cast<void>(pathEncode(texto));
    static_cast<void>(normalizeBaseUrl(texto));
    return 0;
}
