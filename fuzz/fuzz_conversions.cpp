// The conversions of the service's texts into column values, over any text.

#include "reception/conversions.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace ctavrin::reception;
    const std::string_view texto(reinterpret_cast<const char*>(data), size);
    const auto inteiro = parseInteger(texto);
    const auto decimal = parseDecimal(texto);
    try {
        if (strictInteger(texto) != inteiro.value_or(-1) && inteiro) {
            std::abort();
        }
    } catch (const std::exception&) {
    }
    try {
        static_cast<void>(lenientInteger(texto));
    } catch (const std::exception&) {
    }
    try {
        static_cast<void>(strictDecimal(texto));
    } catch (const std::exception&) {
    }
    try {
        static_cast<void>(lenientDecimal(texto));
    } catch (const std::exception&) {
    }
    static_cast<void>(decimal);
    static_cast<void>(MudaCaracter(texto, ".", ","));
    if (!texto.empty()) {
        static_cast<void>(MudaCaracter(texto, texto.substr(0, 1), texto.substr(texto.size() / 2)));
    }
    return 0;
}
