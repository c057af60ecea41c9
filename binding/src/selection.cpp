#include "internal.h"

#include "common/json_limits.h"
#include "common/text.h"

#include <rapidjson/error/en.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

namespace ctavrin::binding::interno {

namespace {

bool Branco(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Every character beyond ASCII as "?", as the top-level field lookup of the service client
// gives texts (there an accented letter keeps its letter; no text that the run compares
// holds one).
std::string EmAscii(std::string_view pTexto) {
    std::string texto;
    texto.reserve(pTexto.size());
    for (const char c : pTexto) {
        const auto octeto = static_cast<unsigned char>(c);
        if (octeto < 0x80) {
            texto += c;
        } else if ((octeto & 0xC0) != 0x80) {
            texto += '?';
        }
    }
    return texto;
}

// A key without the blanks and control characters around it.
std::string_view SemBrancos(std::string_view pChave) {
    auto aparado = [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F; };
    while (!pChave.empty() && aparado(pChave.front())) {
        pChave.remove_prefix(1);
    }
    while (!pChave.empty() && aparado(pChave.back())) {
        pChave.remove_suffix(1);
    }
    return pChave;
}

const std::string kSemDados =
    "A resposta do serviço não traz o campo \"data\" com a lista de operações." + kConfira +
    "\r\n" + kErroLista + ": não há \"data\" na resposta";
const std::string kDadosNaoLista =
    "O campo \"data\" da resposta do serviço não traz uma lista de operações." + kConfira + "\r\n" +
    kErroLista + ": \"data\" não é uma lista";
const std::string kDadosVazia = "A lista \"data\" da resposta do serviço está vazia: não há "
                                "operações nela.\r\n" +
                                kErroLista + ": a lista \"data\" está vazia";
const std::string kDadosDuasVezes =
    "A resposta do serviço traz o campo \"data\" mais de uma vez, e não se sabe qual das "
    "listas de operações vale: nada foi gravado." +
    kConfira + "\r\n" + kErroLista + ": \"data\" repetido";

// Receives the tokens of the whole response from the JSON reader, notes what the run needs
// of its top level, and hands those of the selected value to the binding pass. When the
// response is an object, they are the tokens inside the array under its key data: each
// element is an operation, or an array of operations. Whatever the blanks between tokens,
// the same tokens are handed on. Stops the reading at an object or array that would nest
// deeper than kMaxJsonDepth.
class TSeletor : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, TSeletor> {
public:
    TSeletor(TPassagem& pPassagem, TLeitura& pLeitura, const std::vector<TTrecho>* pTrechos,
             const rapidjson::StringStream& pFluxo, bool pSurrogatos)
        : FPassagem(pPassagem), FLeitura(pLeitura), FTrechos(pTrechos), FFluxo(pFluxo),
          FInicio(pFluxo.head_), FSurrogatos(pSurrogatos) {
        if (FTrechos != nullptr) {
            FProximo = FTrechos->begin();
        }
    }

    bool Null() { return Escalar(TJsonToken::Null, std::monostate{}, "null"); }
    bool Bool(bool b) { return Escalar(TJsonToken::Boolean, b, b ? "true" : "false"); }
    // Numbers read by the reader itself: a whole number that fits a signed 64-bit integer
    // comes as Int, Uint, Int64 or Uint64, and is an integer token unless it is above the
    // signed range; every other number comes as Double, and its float value is read here
    // from its own text, correctly rounded.
    bool Int(int i) { return Inteiro(std::int64_t{i}); }
    bool Uint(unsigned u) { return Inteiro(std::int64_t{u}); }
    bool Int64(std::int64_t i) { return Inteiro(i); }
    bool Uint64(std::uint64_t u) {
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            // Exact, so rounded to the nearest double as its text would be.
            return Escalar(TJsonToken::Float, static_cast<double>(u), std::to_string(u), true);
        }
        return Inteiro(static_cast<std::int64_t>(u));
    }
    bool Double(double) { return Numero(TextoDoNumero()); }
    // Numbers as text, in the reading of a rewritten text; a number that the text was
    // rewritten at is read from its own text.
    bool RawNumber(const char* s, rapidjson::SizeType n, bool) {
        std::string_view texto(s, n);
        while (FTrechos != nullptr && FProximo != FTrechos->end() && !FProximo->FNumero) {
            ++FProximo;
        }
        if (FTrechos != nullptr && FProximo != FTrechos->end() && FProximo->FOrdem == FNumeros) {
            texto = FProximo->FOriginal;
            ++FProximo;
        }
        ++FNumeros;
        return Numero(texto);
    }
    bool String(const char* s, rapidjson::SizeType n, bool) {
        const auto texto = Texto(s, n);
        return Escalar(TJsonToken::String, texto, texto);
    }
    bool Key(const char* s, rapidjson::SizeType n, bool) {
        const auto chave = Texto(s, n);
        if (FProfundidade == 1) {
            const auto aparada = SemBrancos(chave);
            FValorStatus = aparada == "status" || EmAscii(aparada) == "status";
            if (ChaveDados(chave)) {
                FDadosRepetido = FDados;
                FDados = true;
                FEstado = TEstado::ValorDados;
            }
        }
        return Evento(TJsonToken::PropertyName, chave);
    }
    bool StartObject() { return Abre(TJsonToken::StartObject); }
    bool EndObject(rapidjson::SizeType) { return Fecha(TJsonToken::EndObject); }
    bool StartArray() { return Abre(TJsonToken::StartArray); }
    bool EndArray(rapidjson::SizeType) { return Fecha(TJsonToken::EndArray); }

    // What the top level of a response that is an object lacks for its operations; empty
    // when nothing does.
    const std::string& FalhaDeForma() const {
        static const std::string nenhuma;
        if (!FLeitura.FRaizObjeto) {
            return nenhuma;
        }
        if (FDadosRepetido) {
            return kDadosDuasVezes;
        }
        if (!FDados) {
            return kSemDados;
        }
        if (!FDadosLista) {
            return kDadosNaoLista;
        }
        return FElementos ? nenhuma : kDadosVazia;
    }

    // The reading stopped at an object or array nested deeper than kMaxJsonDepth.
    bool FundoDemais() const { return FFundoDemais; }

private:
    enum class TEstado {
        Raiz,       // before the response's first token
        Tudo,       // the response is no object: every token is bound
        Envelope,   // inside the response's object, outside its data
        ValorDados, // before the value of a top-level key data
        Dados       // inside the array under it
    };

    static bool ChaveDados(std::string_view pChave) {
        constexpr std::string_view kDados = "data";
        return pChave.size() == kDados.size() &&
               std::equal(pChave.begin(), pChave.end(), kDados.begin(),
                          [](char a, char b) { return (a | 0x20) == b; });
    }

    bool Inteiro(std::int64_t pNumero) {
        if (FValorStatus) {
            return Escalar(TJsonToken::Integer, pNumero, std::to_string(pNumero));
        }
        return Escalar(TJsonToken::Integer, pNumero, {});
    }

    bool Numero(std::string_view pTexto) {
        const auto [token, valor] = LerNumero(pTexto);
        const bool inteiro =
            token == TJsonToken::Float && pTexto.find_first_of(".eE") == std::string_view::npos;
        return Escalar(token, valor, FValorStatus ? TextoDecimal(pTexto) : std::string(), inteiro);
    }

    // A scalar value; pTextoStatus is its text form when it is the value of a top-level
    // "status". pInteiro: a float token written as a whole number.
    bool Escalar(TJsonToken pToken, const TJsonTokenValue& pValor, std::string_view pTextoStatus,
                 bool pInteiro = false) {
        if (FValorStatus) {
            FLeitura.FStatus =
                pToken == TJsonToken::String ? EmAscii(pTextoStatus) : std::string(pTextoStatus);
        }
        FValorStatus = false;
        return Evento(pToken, pValor, pInteiro);
    }

    bool Abre(TJsonToken pToken) {
        if (FProfundidade == kMaxJsonDepth) {
            FFundoDemais = true;
            return false;
        }
        if (FValorStatus) {
            FLeitura.FStatus.clear(); // an object or an array gives the empty text
        }
        FValorStatus = false;
        ++FProfundidade;
        return Evento(pToken, std::monostate{});
    }

    bool Fecha(TJsonToken pToken) {
        --FProfundidade;
        return Evento(pToken, std::monostate{});
    }

    bool Evento(TJsonToken pToken, const TJsonTokenValue& pValor, bool pInteiro = false) {
        switch (FEstado) {
        case TEstado::Raiz:
            FLeitura.FRaiz = pToken;
            FLeitura.FRaizObjeto = pToken == TJsonToken::StartObject;
            if (FLeitura.FRaizObjeto) {
                FEstado = TEstado::Envelope;
                break;
            }
            FEstado = TEstado::Tudo;
            [[fallthrough]];
        case TEstado::Tudo:
            FPassagem.Token(pToken, pValor, pInteiro);
            break;
        case TEstado::Envelope:
            break;
        case TEstado::ValorDados:
            if (pToken == TJsonToken::PropertyName) {
                break; // the key itself
            }
            FDadosLista = pToken == TJsonToken::StartArray;
            FElementos = false;
            FEstado = FDadosLista ? TEstado::Dados : TEstado::Envelope;
            break;
        case TEstado::Dados:
            if (pToken == TJsonToken::EndArray && FProfundidade == 1) {
                FEstado = TEstado::Envelope; // the end of the data array
                break;
            }
            FElementos = true;
            FPassagem.Token(pToken, pValor, pInteiro);
            break;
        }
        return true;
    }

    // A string or key as the binding receives it.
    std::string_view Texto(const char* s, rapidjson::SizeType n) {
        return FSurrogatos ? SemSurrogatos(std::string_view(s, n), FTexto) : std::string_view(s, n);
    }

    static bool CaractereDeNumero(char c) {
        return Digito(c) || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
    }

    // The text of the number that the reader has just read. While it reports the number, the
    // stream it was given stands at the number's first character (the reader works on a copy
    // of the stream and writes its place back afterwards) or, were that not so, just after
    // its last. No character that may stand before a number ('[', ',', ':', a blank) can be
    // part of one, so either way the number is the run of number characters there.
    std::string_view TextoDoNumero() const {
        const char* inicio = FFluxo.src_;
        const char* fim = inicio;
        if (inicio > FInicio && CaractereDeNumero(inicio[-1])) {
            while (inicio > FInicio && CaractereDeNumero(inicio[-1])) {
                --inicio;
            }
        } else {
            while (CaractereDeNumero(*fim)) { // the text ends in a null character
                ++fim;
            }
        }
        return {inicio, static_cast<std::size_t>(fim - inicio)};
    }

    TPassagem& FPassagem;
    TLeitura& FLeitura;
    TEstado FEstado = TEstado::Raiz;
    const std::vector<TTrecho>* FTrechos;
    std::vector<TTrecho>::const_iterator FProximo;
    std::size_t FNumeros = 0;              // numbers read so far
    const rapidjson::StringStream& FFluxo; // the reader's stream
    const char* FInicio;                   // the first character of the text it reads
    std::string FTexto;                    // a string with its lone surrogates replaced
    bool FSurrogatos;                      // whether strings may hold lone surrogates
    long FProfundidade = 0;                // of the whole response
    bool FFundoDemais = false;             // it nests deeper than kMaxJsonDepth
    bool FValorStatus = false;             // the next value is that of a top-level "status"
    bool FDados = false;                   // the top level has a key data, in any letter case
    bool FDadosRepetido = false;           // it has more than one
    bool FDadosLista = false;              // the value under the last of them is an array
    bool FElementos = false;               // that array has an element
};

// Where pTexto stops being well-formed UTF-8, or npos when it is well-formed throughout.
// The JSON reader's own check reads past the end of a text that ends inside a sequence,
// so the text is checked here, before the reader sees it.
std::size_t FimDoUtf8(std::string_view pTexto) {
    const auto* octetos = reinterpret_cast<const unsigned char*>(pTexto.data());
    const std::size_t n = pTexto.size();
    std::size_t i = 0;
    while (i < n) {
        // Eight ASCII octets at a time.
        if (i + 8 <= n) {
            std::uint64_t oito;
            std::memcpy(&oito, octetos + i, 8);
            if ((oito & 0x8080808080808080ULL) == 0) {
                i += 8;
                continue;
            }
        }
        const std::size_t tamanho = utf8SequenceLength(pTexto, i);
        if (tamanho == 0) {
            return i;
        }
        i += tamanho;
    }
    return std::string_view::npos;
}

const std::string kNaoJSON =
    "A resposta do serviço não é JSON: o serviço respondeu com outra coisa (uma página de "
    "erro, um corpo vazio). Confira o endereço do serviço nas configurações.\r\n";

} // namespace

bool Ler(const char* pTexto, std::size_t pTamanho, const std::vector<TTrecho>* pTrechos,
         TPassagem& pPassagem, TLeitura& pLeitura) {
    const std::string_view texto(pTexto, pTamanho);
    if (const auto invalido = FimDoUtf8(texto); invalido != std::string_view::npos) {
        throw EJSONInvalido(kNaoJSON + kErroLista + ": JSON inválido na posição " +
                            std::to_string(invalido) + " (o texto não é UTF-8 válido)");
    }
    rapidjson::StringStream fluxo(pTexto);
    TSeletor seletor(pPassagem, pLeitura, pTrechos, fluxo, TalvezSurrogatoBaixo(texto));

    // One forward pass over the whole text: the reader checks that it is one JSON value while
    // the selected value's tokens are bound. Iterative reading keeps deep nesting off the
    // call stack.
    constexpr unsigned kOpcoes = rapidjson::kParseIterativeFlag | rapidjson::kParseStopWhenDoneFlag;
    rapidjson::Reader leitor;
    const rapidjson::ParseResult lido =
        pTrechos != nullptr
            ? leitor.Parse<kOpcoes | rapidjson::kParseNumbersAsStringsFlag>(fluxo, seletor)
            : leitor.Parse<kOpcoes>(fluxo, seletor);
    if (seletor.FundoDemais()) {
        throw EJSONInvalido(kNaoJSON + kErroLista + ": JSON inválido na posição " +
                            std::to_string(lido.Offset()) + " (" + jsonTooDeepReason() + ")");
    }
    if (lido.IsError()) {
        if (pTrechos == nullptr &&
            (lido.Code() == rapidjson::kParseErrorNumberTooBig ||
             lido.Code() == rapidjson::kParseErrorStringUnicodeSurrogateInvalid)) {
            return false;
        }
        throw EJSONInvalido(kNaoJSON + kErroLista + ": JSON inválido na posição " +
                            std::to_string(lido.Offset()) + " (" +
                            rapidjson::GetParseError_En(lido.Code()) + ")");
    }
    // The text is one JSON value: blanks may stand before it, and after it only when it is
    // an object or an array.
    const std::size_t fimDoValor = fluxo.Tell();
    const auto resto = texto.substr(fimDoValor);
    const bool container =
        pLeitura.FRaiz == TJsonToken::StartObject || pLeitura.FRaiz == TJsonToken::StartArray;
    if (!resto.empty() && (!container || !std::all_of(resto.begin(), resto.end(), Branco))) {
        throw EJSONInvalido(kNaoJSON + kErroLista + ": texto após o valor JSON, na posição " +
                            std::to_string(fimDoValor));
    }
    pLeitura.FFalhaSelecao = seletor.FalhaDeForma();
    return true;
}

} // namespace ctavrin::binding::interno
