#include "internal.h"

#include "common/text.h"

#include <algorithm>

namespace ctavrin::binding::interno {

namespace {

// The value of the four hexadecimal digits at pInicio, or -1.
long Hex4(std::string_view pTexto, std::size_t pInicio) {
    if (pInicio + 4 > pTexto.size()) {
        return -1;
    }
    long valor = 0;
    for (const char c : pTexto.substr(pInicio, 4)) {
        const int digito = Digito(c)                ? c - '0'
                           : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                           : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                                    : -1;
        if (digito < 0) {
            return -1;
        }
        valor = valor * 16 + digito;
    }
    return valor;
}

} // namespace

std::vector<TTrecho> Reescrever(std::string& pJSON) {
    std::vector<TTrecho> trechos;
    const auto n = pJSON.size();
    std::size_t ordem = 0;
    std::size_t i = 0;
    while (i < n) {
        const char c = pJSON[i];
        if (c == '"') {
            for (++i; i < n && pJSON[i] != '"';) {
                if (pJSON[i] != '\\') {
                    ++i;
                } else if (i + 1 >= n || pJSON[i + 1] != 'u') {
                    i += 2;
                } else {
                    const long codigo = Hex4(pJSON, i + 2);
                    const bool alto = codigo >= 0xD800 && codigo <= 0xDBFF;
                    if (alto && i + 12 <= n && pJSON[i + 6] == '\\' && pJSON[i + 7] == 'u' &&
                        Hex4(pJSON, i + 8) >= 0xDC00 && Hex4(pJSON, i + 8) <= 0xDFFF) {
                        i += 12; // a surrogate pair
                        continue;
                    }
                    if (codigo >= 0xD800 && codigo <= 0xDFFF) {
                        trechos.push_back({i + 2, pJSON.substr(i + 2, 4), false, 0});
                        pJSON.replace(i + 2, 4, "FDD0"); // kInvalidTextMark
                    }
                    i += 2;
                }
            }
            ++i;
        } else if (c == '-' || Digito(c)) {
            bool grande = false;
            const auto fim = FimDoNumero(pJSON, i, grande);
            if (fim == std::string_view::npos) {
                ++i; // no number: the reader fails here
                continue;
            }
            if (grande) {
                trechos.push_back({i, pJSON.substr(i, fim - i), true, ordem});
                const auto inicio = c == '-' ? i + 1 : i;
                pJSON[inicio] = '1';
                pJSON[inicio + 1] = 'e';
                std::fill(pJSON.begin() + static_cast<std::ptrdiff_t>(inicio + 2),
                          pJSON.begin() + static_cast<std::ptrdiff_t>(fim), '0');
            }
            ++ordem;
            i = fim;
        } else {
            ++i;
        }
    }
    return trechos;
}

void Restaurar(std::string& pJSON, const std::vector<TTrecho>& pTrechos) {
    for (const auto& trecho : pTrechos) {
        pJSON.replace(trecho.FPosicao, trecho.FOriginal.size(), trecho.FOriginal);
    }
}

std::string_view SemSurrogatos(std::string_view pTexto, std::string& pBuffer) {
    auto i = pTexto.find('\xED');
    while (i != std::string_view::npos &&
           !(i + 2 < pTexto.size() && static_cast<unsigned char>(pTexto[i + 1]) >= 0xA0)) {
        i = pTexto.find('\xED', i + 1);
    }
    if (i == std::string_view::npos) {
        return pTexto;
    }
    pBuffer.assign(pTexto);
    for (; i + 2 < pBuffer.size(); ++i) {
        if (pBuffer[i] == '\xED' && static_cast<unsigned char>(pBuffer[i + 1]) >= 0xA0) {
            pBuffer.replace(i, 3, kInvalidTextMark);
            i += 2;
        }
    }
    return pBuffer;
}

bool TalvezSurrogatoBaixo(std::string_view pTexto) {
    for (auto i = pTexto.find('\\'); i != std::string_view::npos; i = pTexto.find('\\', i + 2)) {
        if (i + 3 < pTexto.size() && pTexto[i + 1] == 'u' &&
            (pTexto[i + 2] == 'd' || pTexto[i + 2] == 'D')) {
            const char c = pTexto[i + 3];
            if ((c >= 'c' && c <= 'f') || (c >= 'C' && c <= 'F')) {
                return true;
            }
        }
    }
    return false;
}

} // namespace ctavrin::binding::interno
