#pragma once
// The binder's inner pieces, one job per file:
//   passagem.cpp  the binding pass: tokens into objects, and the conversion of one value
//   numeros.cpp   number classes: integer or float token, and a number's decimal text
//   reescrita.cpp the rewriting, in place, of values the JSON reader refuses
//   selecao.cpp   the reading: the data-prefix selection and the response's top level
//   datas.cpp     JsonToDate
//   conversor.cpp the entry points that tie them together

#include "binding/conversor.h"
#include "binding/textos.h"

#include <rapidjson/reader.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ctavrin::binding::interno {

extern const std::string kErroObjeto; // "Erro ao construir objeto\r\n"
extern const std::string kErroClasse; // "Erro ao tratar propriedades do tipo clase\r\n"
extern const std::string kErroLista;  // "Erro ao converter lista"

// A response that begins with exactly these characters has its operations in element 0 of
// the first member's array; any other response is bound whole.
constexpr std::string_view kPrefixoDados = "{\"data\":";

// --- numeros.cpp ---------------------------------------------------------------------------

inline bool Digito(char c) {
    return c >= '0' && c <= '9';
}

// The token of a number from its JSON text: an integer when it has neither fraction nor
// exponent and fits a signed 64-bit integer, else a float. A float beyond the range of a
// double is infinite, one too small for it zero, each with the number's sign.
std::pair<TJsonToken, TJsonTokenValue> LerNumero(std::string_view pNumero);

// The end of the JSON number that begins at pInicio, or npos when the characters there are
// no JSON number. pGrande tells whether the reader may refuse it as too large for a double:
// more than 300 digits before the point, or an exponent above 300.
std::size_t FimDoNumero(std::string_view pTexto, std::size_t pInicio, bool& pGrande);

// The exact decimal text of a JSON number: "404.0" and "4.04e2" give "404", "0.50" gives
// "0.5", a long whole number keeps every digit; an exponent that would write hundreds of
// zeros gives the mantissa with an exponent instead.
std::string TextoDecimal(std::string_view pNumero);

// --- reescrita.cpp -------------------------------------------------------------------------

// One stretch of the response that the rewriting replaced: where it stands and what stood
// there. FNumero: a number, the FOrdem-th of the response.
struct TTrecho {
    std::size_t FPosicao;
    std::string FOriginal;
    bool FNumero;
    std::size_t FOrdem;
};

// Rewrites pJSON in place so that the reader accepts it whenever it is one JSON value: a
// lone surrogate escape becomes \uFFFD, and a number that may be too large for a double
// becomes 1e000... of the same length. Every other character stays, so positions are
// kept. Returns what it replaced, in text order, for Restaurar and for the numbers' own
// texts. Outside strings, only where pJSON is no JSON can this reading of it differ from
// the reader's, and the reader fails there on the rewritten text as it would on pJSON.
std::vector<TTrecho> Reescrever(std::string& pJSON);

// Puts back what Reescrever replaced.
void Restaurar(std::string& pJSON, const std::vector<TTrecho>& pTrechos);

// Whether pTexto may hold the escape of a low surrogate (\uDC00 to \uDFFF). Only then can a
// string that the reader gives hold a lone one, so only then are its strings looked through.
bool TalvezSurrogatoBaixo(std::string_view pTexto);

// pTexto with every lone surrogate replaced by U+FFFD. The reader gives a lone low surrogate
// escape its three-byte form (ED B0..BF xx), which is no UTF-8; the text it reads is checked
// to be UTF-8, so these bytes can only come from such an escape. pBuffer holds the copy
// when one is needed.
std::string_view SemSurrogatos(std::string_view pTexto, std::string& pBuffer);

// --- passagem.cpp --------------------------------------------------------------------------

// One binding pass over the tokens of the selected value. The pass is driven by the token
// reader, one token at a time; what a recursive reading would keep on its call stack is kept
// in FPilha: one frame per object or list being filled, innermost last. A frame ends at the
// first end-object (an object) or end-array (a list) that it reads itself. An object or
// array under a key that matches no property is skipped whole, except under a key named
// data (any letter case), whose tokens are read by the same frame.
class TPassagem {
public:
    TPassagem(const TClassDescription& pClasse, TObjectListBase& pResultado)
        : FClasse(pClasse), FResultado(pResultado), FArena(std::make_shared<TArenaTextos>()) {}

    // Reads one token. After a failure the pass keeps its message and ignores every token.
    void Token(TJsonToken pToken, const TJsonTokenValue& pValor);

    bool Falhou() const { return FFalhou; }
    const std::string& Mensagem() const { return FMensagem; }

private:
    struct TQuadro {
        TObject* FObjeto;                   // the object or list being filled
        const TClassDescription* FClasse;   // its class, or a list's element class
        const TPropertyDescription* FAtual; // an object's current property, or none
        std::size_t FIndice;                // an object's place in its list, from 0
        bool FLista;                        // filled by construirJsonToObjetoLista
        bool FViaPropriedadeClasse;         // the value of an object or object-list property
        bool FAguardaValor;                 // that value's first token is still to come
        bool FPulaValor; // the value after a key without property is still to come
    };

    void Falhar(std::string pMensagem);
    // A new object of pClasse that keeps its texts in the pass's arena.
    std::unique_ptr<TObject> Criar(const TClassDescription& pClasse);
    void LacoPrincipal(TJsonToken pToken);
    void construirJsonToObjeto(TJsonToken pToken, const TJsonTokenValue& pValor);
    void TratarPropriedadeClasse(TObject& pObjeto, const TPropertyDescription& pPropriedade);
    void construirJsonToObjetoLista(TJsonToken pToken);
    [[noreturn]] void CaractereNulo(const TPropertyDescription& pPropriedade) const;

    const TClassDescription& FClasse;
    TObjectListBase& FResultado;
    // The texts of every object that the pass creates: one arena for the whole reading,
    // released with the last of them.
    std::shared_ptr<TArenaTextos> FArena;
    std::vector<TQuadro> FPilha;
    long FPulando = 0; // depth inside a value being skipped
    bool FFalhou = false;
    std::string FMensagem;
};

// --- selecao.cpp ---------------------------------------------------------------------------

// What one reading found besides the bound records.
struct TLeitura {
    bool FRaizObjeto = false;  // the response's own value is an object
    TJsonToken FRaiz{};        // the kind of its first token
    std::string FStatus;       // text form of the top level's last "status"; empty when none
    bool FDados = false;       // the top level has a key "data", in any letter case
    bool FDadosLista = false;  // the value under the last such key is an array
    std::string FFalhaSelecao; // why the data-prefix selection failed; empty when it did not
};

// One reading of pTexto (NUL-terminated): the reader checks that it is one JSON value while
// the tokens of the selected value go to pPassagem (only element 0 of the first member's
// array when pPrimeiroElemento). pTrechos: what a rewriting replaced, whose numbers are read
// from their own texts; with a rewritten text the reader gives numbers as text. Returns
// false, having read nothing for good, when the reader refused valid JSON (a number too
// large for a double, a lone surrogate escape) and pTrechos is null. Throws EJSONInvalido
// when the text is not one JSON value.
bool Ler(const char* pTexto, std::size_t pTamanho, bool pPrimeiroElemento,
         const std::vector<TTrecho>* pTrechos, TPassagem& pPassagem, TLeitura& pLeitura);

} // namespace ctavrin::binding::interno
