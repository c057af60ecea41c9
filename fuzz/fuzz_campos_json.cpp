// The top-level field lookup over any text: a text, or one of its own errors.

#include "service/errors.h"
#include "service/json_field.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const char* field : {"status", "access_token"}) {
        try {
            const std::string value = ctavrin::service::getCamposJsonString(text, field);
            for (const char c : value) {
                if (static_cast<unsigned char>(c) >= 0x80) {
                    std::abort(); // the lookup gives ASCII only
                }
            }
        } catch (const ctavrin::service::ServiceError&) {
        }
    }
    return 0;
}
