// The URL encodings over any text: a tax number becomes exactly one path segment that
// neither climbs nor carries a query or a fragment.

#include "encoding.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace ctavrin::service::detail;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string segment = segmentEncode(text);
    if (segment.find_first_of("/\\?# ") != std::string::npos || segment == "." || segment == "..") {
        std::abort();
    }
    for (const char c : segment) {
        if (static_cast<unsigned char>(c) < 0x21 || static_cast<unsigned char>(c) >= 0x7F) {
            std::abort();
        }
    }
    const std::string path =
        encodedResource("operations/get/{cedente}",
                        {{"cedente", text, ctavrin::service::TRESTParameterKind::pkURLSEGMENT}});
    if (path != "operations/get/" + segment) {
        std::abort();
    }
    static_cast<void>(formEncode(text));
    static_cast<void>(pathEncode(text));
    static_cast<void>(normalizeBaseUrl(text));
    return 0;
}
