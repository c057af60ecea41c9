#pragma once
// Compact storage of the records' texts. A record keeps, for each text property, only a
// 32-bit place (TTexto) in an arena of texts (TArenaTextos) that it shares: the binder gives
// every record of one reading the same arena, so a title costs its texts' bytes and four
// bytes a property, with no allocation of its own for each text.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace ctavrin::binding {

// Where one text stands in its arena; the default, zero, is the empty text.
struct TTexto {
    std::uint32_t FLugar = 0;
};

// Texts, appended one after another into blocks of up to 64 KiB that never move, so a text
// read from the arena stays valid while the arena lives. A text is never freed by itself:
// one written over (a key repeated in an object) stays until the arena is released. Not for
// use from two threads at once.
class TArenaTextos {
public:
    TArenaTextos() = default;
    TArenaTextos(const TArenaTextos&) = delete;
    TArenaTextos& operator=(const TArenaTextos&) = delete;

    // Copies pTexto into the arena. The empty text takes no room and gives TTexto{}. Throws
    // std::length_error when the arena's places run out (about 4 GiB of text).
    TTexto Guardar(std::string_view pTexto);

    // The text at pTexto, which Guardar of this arena gave.
    std::string_view Ler(TTexto pTexto) const {
        if (pTexto.FLugar == 0) {
            return {};
        }
        const auto* p = reinterpret_cast<const unsigned char*>(
            FBlocos[(pTexto.FLugar >> 16) - 1].get() + (pTexto.FLugar & 0xFFFFu));
        // The size before the bytes, seven bits an octet, lowest first.
        std::size_t tamanho = 0;
        for (unsigned deslocamento = 0;; deslocamento += 7) {
            const unsigned char octeto = *p++;
            tamanho |= static_cast<std::size_t>(octeto & 0x7Fu) << deslocamento;
            if ((octeto & 0x80u) == 0) {
                break;
            }
        }
        return {reinterpret_cast<const char*>(p), tamanho};
    }

    // Bytes taken by blocks, for measures.
    std::size_t Reservado() const { return FReservado; }

private:
    std::vector<std::unique_ptr<char[]>> FBlocos;
    std::size_t FAtual = 0;      // index of the block being filled, when FCapacidade > 0
    std::size_t FUsado = 0;      // bytes used in it
    std::size_t FCapacidade = 0; // its size
    std::size_t FProximo = 256;  // size of the next ordinary block
    std::size_t FReservado = 0;
};

// The texts of one record: the arena it shares and the reading and writing of its places.
// A record created on its own makes an arena of its own at its first non-empty text.
class TTextosDoRegistro {
public:
    std::string_view Ler(TTexto pTexto) const {
        return pTexto.FLugar == 0 ? std::string_view() : FArena->Ler(pTexto);
    }
    TTexto Guardar(std::string_view pTexto) {
        if (pTexto.empty()) {
            return {};
        }
        if (FArena == nullptr) {
            FArena = std::make_shared<TArenaTextos>();
        }
        return FArena->Guardar(pTexto);
    }
    // Texts stored from now on go to pArena, when the record holds no arena yet.
    void Compartilhar(const std::shared_ptr<TArenaTextos>& pArena) {
        if (FArena == nullptr) {
            FArena = pArena;
        }
    }

private:
    std::shared_ptr<TArenaTextos> FArena;
};

} // namespace ctavrin::binding
