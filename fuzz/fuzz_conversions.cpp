// The conversions of the service's texts into column values, over any text.

#include "reception/conversions.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace ctavrin::reception;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto whole = parseInteger(text);
    const auto decimal = parseDecimal(text);
    try {
        // Only where parseInteger finds a value must strictInteger return that same value; it may
        // throw instead, and when parseInteger finds none, any result passes.
        if (strictInteger(text) != whole.value_or(-1) && whole) {
            std::abort();
        }
    } catch (const std::exception&) {
    }
    try {
        // The other parsers are held only to ending without a crash; a thrown std::exception
        // counts as a pass.
        static_cast<void>(lenientInteger(text));
    } catch (const std::exception&) {
    }
    try {
        static_cast<void>(strictDecimal(text));
    } catch (const std::exception&) {
    }
    try {
        static_cast<void>(lenientDecimal(text));
    } catch (const std::exception&) {
    }
    static_cast<void>(decimal);
    static_cast<void>(MudaCaracter(text, ".", ","));
    if (!text.empty()) {
        // The pieces come from the text itself: for "abcd" it passes "a" and "cd", the half from
        // index 2 on.
        static_cast<void>(MudaCaracter(text, text.substr(0, 1), text.substr(text.size() / 2)));
    }
    return 0;
}
