#include "binding/texts.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace ctavrin::binding {

namespace {

// A place is the block's number from 1 in the upper 16 bits and the offset in it in the
// lower 16: blocks hold at most 64 KiB, and there are at most 65535 of them.
constexpr std::size_t kBloco = 65536;
constexpr std::size_t kMaxBlocos = 65535;
// A text this large, with its size, gets a block of its own, its offset 0.
constexpr std::size_t kProprio = kBloco / 2;

std::size_t TamanhoDoTamanho(std::size_t pTamanho) {
    std::size_t octetos = 1;
    while (pTamanho >= 0x80) {
        pTamanho >>= 7;
        ++octetos;
    }
    return octetos;
}

void Escrever(char* pDestino, std::string_view pTexto) {
    auto* p = reinterpret_cast<unsigned char*>(pDestino);
    std::size_t tamanho = pTexto.size();
    while (tamanho >= 0x80) {
        *p++ = static_cast<unsigned char>(tamanho | 0x80u);
        tamanho >>= 7;
    }
    *p++ = static_cast<unsigned char>(tamanho);
    std::memcpy(p, pTexto.data(), pTexto.size());
}

} // namespace

TTexto TArenaTextos::Guardar(std::string_view pTexto) {
    if (pTexto.empty()) {
        return {};
    }
    const std::size_t ocupa = TamanhoDoTamanho(pTexto.size()) + pTexto.size();
    if (ocupa >= kProprio) {
        if (FBlocos.size() >= kMaxBlocos) {
            throw std::length_error("os textos recebidos passam do limite de 4 GiB em memória");
        }
        FBlocos.push_back(std::make_unique_for_overwrite<char[]>(ocupa));
        FReservado += ocupa;
        Escrever(FBlocos.back().get(), pTexto);
        return {static_cast<std::uint32_t>(FBlocos.size() << 16)};
    }
    if (FCapacidade - FUsado < ocupa) {
        if (FBlocos.size() >= kMaxBlocos) {
            throw std::length_error("os textos recebidos passam do limite de 4 GiB em memória");
        }
        const std::size_t tamanho = std::max(FProximo, ocupa);
        FBlocos.push_back(std::make_unique_for_overwrite<char[]>(tamanho));
        FReservado += tamanho;
        FAtual = FBlocos.size() - 1;
        FUsado = 0;
        FCapacidade = tamanho;
        FProximo = std::min(FProximo * 2, kBloco);
    }
    Escrever(FBlocos[FAtual].get() + FUsado, pTexto);
    const TTexto lugar{static_cast<std::uint32_t>(((FAtual + 1) << 16) | FUsado)};
    FUsado += ocupa;
    return lugar;
}

} // namespace ctavrin::binding
