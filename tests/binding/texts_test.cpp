// The arena of texts and the records' texts kept in it.

#include "binding/conversor.h"
#include "binding/records.h"
#include "binding/texts.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace ctavrin::binding {
namespace {

// A text of pTamanho bytes that differs from its neighbours in size and content.
std::string Texto(std::size_t pTamanho, unsigned pSemente) {
    std::string texto(pTamanho, '\0');
    for (std::size_t i = 0; i < pTamanho; ++i) {
        texto[i] = static_cast<char>((i * 31 + pSemente * 7) % 256);
    }
    return texto;
}

// Sizes around the places where the size before the text takes one more octet (128, 16384)
// and where a text gets a block of its own (32 KiB with its size), and beyond a whole block.
TEST(ArenaTextos, CadaTextoVoltaComoFoiGuardado) {
    const std::vector<std::size_t> tamanhos{1,     2,     127,   128,   129,    255,
                                            16383, 16384, 32764, 32765, 32766,  32767,
                                            32768, 65533, 65536, 65537, 200000, 3};
    TTextArena arena;
    std::vector<std::string> guardados;
    std::vector<TTextRef> lugares;
    // Several rounds, so texts fall at every offset of a block and after texts of their own
    // block; every text is read again at the end, after all the later ones were stored.
    for (unsigned rodada = 0; rodada < 40; ++rodada) {
        for (const std::size_t tamanho : tamanhos) {
            guardados.push_back(Texto(tamanho + rodada % 3, rodada));
            lugares.push_back(arena.Store(guardados.back()));
            ASSERT_EQ(arena.Read(lugares.back()), guardados.back()) << tamanho << " " << rodada;
        }
    }
    for (std::size_t i = 0; i < guardados.size(); ++i) {
        ASSERT_EQ(arena.Read(lugares[i]), guardados[i]) << i;
    }
}

TEST(ArenaTextos, TextoVazioNaoOcupaLugar) {
    TTextArena arena;
    EXPECT_EQ(arena.Store("").FPlace, 0u);
    EXPECT_EQ(arena.Read(TTextRef{}), "");
    EXPECT_EQ(arena.Reserved(), 0u);
}

// Many short texts, as the titles of a large response have: they fill block after block,
// and the blocks are no larger than they need to be.
TEST(ArenaTextos, MuitosTextosCurtos) {
    TTextArena arena;
    std::vector<TTextRef> lugares;
    std::size_t bytes = 0;
    for (unsigned i = 0; i < 300000; ++i) {
        const std::string texto = std::to_string(900000 + i);
        bytes += texto.size() + 1;
        lugares.push_back(arena.Store(texto));
    }
    for (unsigned i = 0; i < 300000; ++i) {
        ASSERT_EQ(arena.Read(lugares[i]), std::to_string(900000 + i));
    }
    EXPECT_LT(arena.Reserved(), bytes + bytes / 20);
}

// Writing a property again keeps only the new text; the others keep theirs. A text may be
// written from a view of another text of the same record.
TEST(TextosDoRegistro, EscritaSobreEscrita) {
    TItems titulo;
    titulo.Setid("1");
    titulo.Setuuid("abc");
    titulo.Setid("22");
    titulo.Setbuyer(titulo.uuid());
    titulo.Setuuid("");
    EXPECT_EQ(titulo.id(), "22");
    EXPECT_EQ(titulo.uuid(), "");
    EXPECT_EQ(titulo.buyer(), "abc");
    EXPECT_EQ(titulo.total(), "");
}

// A record that already holds texts keeps them when offered another arena; a new one
// stores into the arena it is offered.
TEST(TextosDoRegistro, ArenaCompartilhada) {
    auto arena = std::make_shared<TTextArena>();
    TJSONResult antiga;
    antiga.Setid("7");
    antiga.ShareTexts(arena);
    antiga.Setstatus("P");
    EXPECT_EQ(antiga.id(), "7");
    EXPECT_EQ(antiga.status(), "P");
    EXPECT_EQ(arena->Reserved(), 0u);

    {
        TItems nova;
        nova.ShareTexts(arena);
        nova.Setlocalization("Cobrança Simples");
        EXPECT_GT(arena->Reserved(), 0u);
        EXPECT_EQ(nova.localization(), "Cobrança Simples");
    }
    EXPECT_EQ(arena.use_count(), 1);
}

// The records of one reading keep their texts after the reading has returned and the
// response's text is gone.
TEST(TextosDoRegistro, TextosVivemComOsRegistros) {
    std::string resposta = R"({"data":[[{"id":"81","operations_titles":[)"
                           R"({"id":"1","buyer":"12.345.678/0001-95"},)"
                           R"({"id":"2","localization":"Ag\u00eancia Centro"}]}]],)"
                           R"("status":"200"})";
    auto lida = TConversorJSON::LerRespostaOperacoes(std::move(resposta));
    ASSERT_EQ(lida.operations->Count(), 1u);
    const TJSONResult& operacao = *(*lida.operations)[0];
    const TTitleList* titulos = operacao.operations_titles();
    ASSERT_NE(titulos, nullptr);
    ASSERT_EQ(titulos->Count(), 2u);
    EXPECT_EQ(operacao.id(), "81");
    EXPECT_EQ((*titulos)[0]->buyer(), "12.345.678/0001-95");
    EXPECT_EQ((*titulos)[1]->localization(), "Agência Centro");
    EXPECT_EQ((*titulos)[1]->buyer(), "");
}

} // namespace
} // namespace ctavrin::binding
