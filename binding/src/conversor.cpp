#include "binding/conversor.h"

#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <clocale>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace ctavrin::binding {

namespace {

const std::string kErroObjeto = "Erro ao construir objeto\r\n";
const std::string kErroClasse = "Erro ao tratar propriedades do tipo clase\r\n";
const std::string kErroLista = "Erro ao converter lista";

// A response that begins with exactly these characters has its operations in element 0 of
// the first member's array; any other response is bound whole.
constexpr std::string_view kPrefixoDados = "{\"data\":";

bool Escalar(TJsonToken pToken) {
    switch (pToken) {
    case TJsonToken::Integer:
    case TJsonToken::Float:
    case TJsonToken::String:
    case TJsonToken::Boolean:
    case TJsonToken::Null:
        return true;
    default:
        return false;
    }
}

const char* NomeToken(TJsonToken pToken) {
    switch (pToken) {
    case TJsonToken::Integer:
        return "um número inteiro";
    case TJsonToken::Float:
        return "um número com fração";
    case TJsonToken::Boolean:
        return "um valor lógico";
    case TJsonToken::String:
        return "um texto";
    default:
        return "um valor";
    }
}

const char* NomeTipo(TPropertyKind pKind) {
    switch (pKind) {
    case TPropertyKind::Text:
        return "texto";
    case TPropertyKind::Integer:
        return "inteiro";
    case TPropertyKind::Float:
        return "número";
    case TPropertyKind::DateTime:
        return "data e hora";
    case TPropertyKind::Enumeration:
        return "enumeração";
    case TPropertyKind::Object:
        return "objeto";
    case TPropertyKind::ObjectList:
        return "lista de objetos";
    }
    return "?";
}

[[noreturn]] void TipoIncompativel(const TPropertyDescription& pPropriedade, TJsonToken pToken) {
    throw EConversorJSON(std::string("Tipo incompatível: não é possível gravar ") +
                         NomeToken(pToken) + " na propriedade " + pPropriedade.Name() + " (" +
                         NomeTipo(pPropriedade.Kind()) + ")");
}

// One binding pass over the tokens of the selected value. The pass is driven by the token
// reader, one token at a time; what a recursive reading would keep on its call stack is kept
// in FPilha: one frame per object or list being filled, innermost last. Like the filling it
// stands for, it keeps no count of nesting depth: a frame ends at the first end-object (an
// object) or end-array (a list) that it reads itself.
class TPassagem {
public:
    TPassagem(const TClassDescription& pClasse, TObjectListBase& pResultado)
        : FClasse(pClasse), FResultado(pResultado) {}

    // Reads one token. After a failure the pass keeps its message and ignores every token.
    void Token(TJsonToken pToken, const TJsonTokenValue& pValor) {
        if (FFalhou) {
            return;
        }
        try {
            if (FPilha.empty()) {
                LacoPrincipal(pToken);
                return;
            }
            TQuadro& quadro = FPilha.back();
            if (quadro.FAguardaValor) {
                quadro.FAguardaValor = false;
                if (Escalar(pToken)) {
                    // A scalar under a key of kind object or object list: the property keeps
                    // its new, empty instance and nothing further is read into it.
                    FPilha.pop_back();
                    return;
                }
            }
            if (quadro.FLista) {
                construirJsonToObjetoLista(pToken);
            } else {
                construirJsonToObjeto(pToken, pValor);
            }
        } catch (const std::exception& e) {
            Falhar(e.what());
        }
    }

    bool Falhou() const { return FFalhou; }
    const std::string& Mensagem() const { return FMensagem; }

private:
    struct TQuadro {
        TObject* FObjeto;                   // the object or list being filled
        const TClassDescription* FClasse;   // its class, or a list's element class
        const TPropertyDescription* FAtual; // an object's current property, or none
        bool FLista;                        // filled by construirJsonToObjetoLista
        bool FViaPropriedadeClasse;         // the value of an object or object-list property
        bool FAguardaValor;                 // that value's first token is still to come
    };

    // The error leaves every filling on the stack, innermost first; each adds its prefix.
    void Falhar(std::string pMensagem) {
        for (auto quadro = FPilha.rbegin(); quadro != FPilha.rend(); ++quadro) {
            if (!quadro->FLista) {
                pMensagem.insert(0, kErroObjeto);
            }
            if (quadro->FViaPropriedadeClasse) {
                pMensagem.insert(0, kErroClasse);
            }
        }
        FMensagem = std::move(pMensagem);
        FFalhou = true;
        FPilha.clear();
    }

    // Top level of the selected value: each start-object becomes a record of the element
    // class; every other token is skipped.
    void LacoPrincipal(TJsonToken pToken) {
        if (pToken == TJsonToken::StartObject) {
            auto registro = TConversorJSON::CriarObjetoRTTI(FClasse);
            TObject* bruto = registro.get();
            FResultado.ClassInfo().Append(FResultado, bruto);
            registro.release(); // the result list owns it now
            FPilha.push_back({bruto, &FClasse, nullptr, false, false, false});
        }
    }

    // One token of an object's filling.
    void construirJsonToObjeto(TJsonToken pToken, const TJsonTokenValue& pValor) {
        TQuadro& quadro = FPilha.back();
        switch (pToken) {
        case TJsonToken::PropertyName:
            quadro.FAtual = quadro.FClasse->FindProperty(std::get<std::string_view>(pValor));
            if (quadro.FAtual != nullptr && (quadro.FAtual->Kind() == TPropertyKind::Object ||
                                             quadro.FAtual->Kind() == TPropertyKind::ObjectList)) {
                TratarPropriedadeClasse(*quadro.FObjeto, *quadro.FAtual);
            }
            break;
        case TJsonToken::EndObject:
            FPilha.pop_back();
            break;
        default:
            TConversorJSON::SetValorPropriedade(*quadro.FObjeto, quadro.FAtual, pValor, pToken);
            break;
        }
    }

    // Gives the property a new instance of its class, in place of what it held, before any
    // token of its value is read; the value's tokens then fill that instance.
    void TratarPropriedadeClasse(TObject& pObjeto, const TPropertyDescription& pPropriedade) {
        try {
            const TClassDescription& classe = pPropriedade.PropertyClass();
            auto novo = TConversorJSON::CriarObjetoRTTI(classe);
            TObject* bruto = novo.get();
            pPropriedade.Store(pObjeto, std::move(novo));
            if (pPropriedade.Kind() == TPropertyKind::ObjectList) {
                // construirJsonToObjetoLista begins: the list owns its elements.
                classe.OwnElements(*bruto);
                FPilha.push_back({bruto, &classe.ElementClass(), nullptr, true, true, true});
            } else {
                FPilha.push_back({bruto, &classe, nullptr, false, true, true});
            }
        } catch (const std::exception& e) {
            throw EConversorJSON(kErroClasse + e.what());
        }
    }

    // One token of a list's filling: each start-object becomes a new element, end-array ends
    // the list, every other token is skipped.
    void construirJsonToObjetoLista(TJsonToken pToken) {
        TQuadro& quadro = FPilha.back();
        if (pToken == TJsonToken::StartObject) {
            const TClassDescription* elementoClasse = quadro.FClasse;
            auto elemento = TConversorJSON::CriarObjetoRTTI(*elementoClasse);
            TObject* bruto = elemento.get();
            quadro.FObjeto->ClassInfo().Append(*quadro.FObjeto, bruto);
            elemento.release(); // the list owns it now
            FPilha.push_back({bruto, elementoClasse, nullptr, false, false, false});
        } else if (pToken == TJsonToken::EndArray) {
            FPilha.pop_back();
        }
    }

    const TClassDescription& FClasse;
    TObjectListBase& FResultado;
    std::vector<TQuadro> FPilha;
    bool FFalhou = false;
    std::string FMensagem;
};

bool Digito(char c) {
    return c >= '0' && c <= '9';
}

// Whether a number that no double can hold is too large for one, rather than too small:
// the decimal exponent of its first significant digit is above zero.
bool GrandeDemais(std::string_view pNumero) {
    std::size_t i = pNumero.starts_with('-') ? 1 : 0;
    const auto n = pNumero.size();
    long long inteiros = 0;
    long long magnitude = 0;
    bool significativo = false;
    for (; i < n && Digito(pNumero[i]); ++i, ++inteiros) {
        if (!significativo && pNumero[i] != '0') {
            significativo = true;
            magnitude = -inteiros;
        }
    }
    magnitude += inteiros - 1;
    if (i < n && pNumero[i] == '.') {
        long long casas = 0;
        for (++i; i < n && Digito(pNumero[i]); ++i) {
            ++casas;
            if (!significativo && pNumero[i] != '0') {
                significativo = true;
                magnitude = -casas;
            }
        }
    }
    long long expoente = 0;
    if (i < n && (pNumero[i] == 'e' || pNumero[i] == 'E')) {
        ++i;
        const bool negativo = i < n && pNumero[i] == '-';
        if (i < n && (pNumero[i] == '-' || pNumero[i] == '+')) {
            ++i;
        }
        for (; i < n && Digito(pNumero[i]); ++i) {
            expoente = std::min(expoente * 10 + (pNumero[i] - '0'), 1'000'000'000LL);
        }
        expoente = negativo ? -expoente : expoente;
    }
    return magnitude + expoente > 0;
}

// The token of a number from its JSON text: an integer when it has neither fraction nor
// exponent and fits a signed 64-bit integer, else a float. A float beyond the range of a
// double is infinite, one too small for it zero, each with the number's sign.
std::pair<TJsonToken, TJsonTokenValue> LerNumero(std::string_view pNumero) {
    const char* inicio = pNumero.data();
    const char* fim = inicio + pNumero.size();
    if (pNumero.find_first_of(".eE") == std::string_view::npos) {
        std::int64_t inteiro = 0;
        const auto [parou, erro] = std::from_chars(inicio, fim, inteiro);
        if (erro == std::errc{} && parou == fim) {
            return {TJsonToken::Integer, inteiro};
        }
    }
    // The reader has checked the number's form.
    double numero = 0;
    if (std::from_chars(inicio, fim, numero).ec == std::errc::result_out_of_range) {
        numero = GrandeDemais(pNumero) ? std::numeric_limits<double>::infinity() : 0.0;
        numero = pNumero.starts_with('-') ? -numero : numero;
    }
    return {TJsonToken::Float, numero};
}

// pTexto with every lone surrogate replaced by U+FFFD. The reader gives a lone low surrogate
// escape its three-byte form (ED B0..BF xx), which is no UTF-8; the text it reads is checked
// to be UTF-8, so these bytes can only come from such an escape. pBuffer holds the copy
// when one is needed.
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
            pBuffer.replace(i, 3, "\xEF\xBF\xBD");
            i += 2;
        }
    }
    return pBuffer;
}

// Whether pTexto may hold the escape of a low surrogate (\uDC00 to \uDFFF). Only then can a
// string that the reader gives hold a lone one, so only then are its strings looked through.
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

// A number of the response that the reader would refuse as too large for a double: its
// place among the response's numbers and its own text.
struct TNumeroOriginal {
    std::size_t FOrdem;
    std::string_view FTexto;
};

// The end of the number that begins at pInicio, or npos when the characters there are no
// JSON number. pGrande tells whether the reader may refuse it as too large for a double:
// more than 300 digits before the point, or an exponent above 300.
std::size_t FimDoNumero(std::string_view pTexto, std::size_t pInicio, bool& pGrande) {
    const auto n = pTexto.size();
    auto i = pInicio;
    if (i < n && pTexto[i] == '-') {
        ++i;
    }
    const auto inicioInteiro = i;
    if (i < n && pTexto[i] == '0') {
        ++i;
    } else if (i < n && Digito(pTexto[i])) {
        while (i < n && Digito(pTexto[i])) {
            ++i;
        }
    } else {
        return std::string_view::npos;
    }
    pGrande = i - inicioInteiro > 300;
    if (i < n && pTexto[i] == '.') {
        if (++i >= n || !Digito(pTexto[i])) {
            return std::string_view::npos;
        }
        while (i < n && Digito(pTexto[i])) {
            ++i;
        }
    }
    if (i < n && (pTexto[i] == 'e' || pTexto[i] == 'E')) {
        ++i;
        const bool negativo = i < n && pTexto[i] == '-';
        if (i < n && (pTexto[i] == '-' || pTexto[i] == '+')) {
            ++i;
        }
        if (i >= n || !Digito(pTexto[i])) {
            return std::string_view::npos;
        }
        long expoente = 0;
        for (; i < n && Digito(pTexto[i]); ++i) {
            expoente = std::min(expoente * 10 + (pTexto[i] - '0'), 1'000'000L);
        }
        pGrande = pGrande || (!negativo && expoente > 300);
    }
    return i;
}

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

// A copy of pJSON that the reader accepts whenever pJSON is one JSON value: a lone surrogate
// escape becomes \uFFFD, and a number that may be too large for a double becomes 1e000...
// of the same length, its own text going to pOriginais. Every other character stays, so
// positions in the copy are those of pJSON. Outside strings, only where pJSON is no JSON
// can this reading of it differ from the reader's, and the reader fails there on the copy
// as it would on pJSON.
std::string Reescrever(const std::string& pJSON, std::vector<TNumeroOriginal>& pOriginais) {
    std::string texto = pJSON;
    const auto n = texto.size();
    std::size_t ordem = 0;
    std::size_t i = 0;
    while (i < n) {
        const char c = texto[i];
        if (c == '"') {
            for (++i; i < n && texto[i] != '"';) {
                if (texto[i] != '\\') {
                    ++i;
                } else if (i + 1 >= n || texto[i + 1] != 'u') {
                    i += 2;
                } else {
                    const long codigo = Hex4(texto, i + 2);
                    const bool alto = codigo >= 0xD800 && codigo <= 0xDBFF;
                    if (alto && i + 12 <= n && texto[i + 6] == '\\' && texto[i + 7] == 'u' &&
                        Hex4(texto, i + 8) >= 0xDC00 && Hex4(texto, i + 8) <= 0xDFFF) {
                        i += 12; // a surrogate pair
                        continue;
                    }
                    if (codigo >= 0xD800 && codigo <= 0xDFFF) {
                        texto.replace(i + 2, 4, "FFFD");
                    }
                    i += 2;
                }
            }
            ++i;
        } else if (c == '-' || Digito(c)) {
            bool grande = false;
            const auto fim = FimDoNumero(texto, i, grande);
            if (fim == std::string_view::npos) {
                ++i; // no number: the reader fails here
                continue;
            }
            if (grande) {
                pOriginais.push_back({ordem, std::string_view(pJSON).substr(i, fim - i)});
                const auto inicio = c == '-' ? i + 1 : i;
                texto.replace(inicio, fim - inicio, "1e" + std::string(fim - inicio - 2, '0'));
            }
            ++ordem;
            i = fim;
        } else {
            ++i;
        }
    }
    return texto;
}

// Receives the tokens of the whole response from the JSON reader and hands those of the
// selected value to the binding pass: every token when the whole response is bound, else
// only those of element 0 of the first member's array.
class TSeletor : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, TSeletor> {
public:
    TSeletor(TPassagem& pPassagem, bool pPrimeiroElemento,
             const std::vector<TNumeroOriginal>& pOriginais, const rapidjson::StringStream& pFluxo,
             bool pSurrogatos)
        : FPassagem(pPassagem), FEstado(pPrimeiroElemento ? TEstado::Raiz : TEstado::Tudo),
          FOriginais(pOriginais), FProximoOriginal(FOriginais.begin()), FFluxo(pFluxo),
          FInicio(pFluxo.head_), FSurrogatos(pSurrogatos) {}

    bool Null() { return Evento(TJsonToken::Null, std::monostate{}); }
    bool Bool(bool b) { return Evento(TJsonToken::Boolean, b); }
    // Numbers read by the reader itself: a whole number that fits a signed 64-bit integer
    // comes as Int, Uint, Int64 or Uint64, and is an integer token unless it is above the
    // signed range; every other number comes as Double, and its float value is read here
    // from its own text, correctly rounded.
    bool Int(int i) { return Evento(TJsonToken::Integer, std::int64_t{i}); }
    bool Uint(unsigned u) { return Evento(TJsonToken::Integer, std::int64_t{u}); }
    bool Int64(std::int64_t i) { return Evento(TJsonToken::Integer, i); }
    bool Uint64(std::uint64_t u) {
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            // Exact, so rounded to the nearest double as its text would be.
            return Evento(TJsonToken::Float, static_cast<double>(u));
        }
        return Evento(TJsonToken::Integer, static_cast<std::int64_t>(u));
    }
    bool Double(double) {
        const auto [token, valor] = LerNumero(TextoDoNumero());
        return Evento(token, valor);
    }
    // Numbers as text, in the reading of a rewritten copy; a number that the text was
    // rewritten at is read from the response's own text.
    bool RawNumber(const char* s, rapidjson::SizeType n, bool) {
        std::string_view texto(s, n);
        if (FProximoOriginal != FOriginais.end() && FProximoOriginal->FOrdem == FNumeros) {
            texto = FProximoOriginal->FTexto;
            ++FProximoOriginal;
        }
        ++FNumeros;
        const auto [token, valor] = LerNumero(texto);
        return Evento(token, valor);
    }
    bool String(const char* s, rapidjson::SizeType n, bool) {
        return Evento(TJsonToken::String, Texto(s, n));
    }
    bool StartObject() { return Evento(TJsonToken::StartObject, std::monostate{}); }
    bool Key(const char* s, rapidjson::SizeType n, bool) {
        return Evento(TJsonToken::PropertyName, Texto(s, n));
    }
    bool EndObject(rapidjson::SizeType) { return Evento(TJsonToken::EndObject, std::monostate{}); }
    bool StartArray() { return Evento(TJsonToken::StartArray, std::monostate{}); }
    bool EndArray(rapidjson::SizeType) { return Evento(TJsonToken::EndArray, std::monostate{}); }

    // Whether the response's own value is an object or an array.
    bool RaizContainer() const { return FRaizContainer; }
    // Why the selection failed, empty when it did not.
    const std::string& FalhaSelecao() const { return FFalhaSelecao; }

private:
    enum class TEstado {
        Tudo,         // the whole response is bound
        Raiz,         // before the response's object
        Membro,       // before the first member's key
        ValorMembro,  // before the first member's value
        Elemento,     // before element 0 of its array
        Encaminhando, // inside element 0
        Fim           // element 0 has ended: the rest is only checked
    };

    bool Evento(TJsonToken pToken, const TJsonTokenValue& pValor) {
        if (!FRaizVista) {
            FRaizVista = true;
            FRaizContainer = pToken == TJsonToken::StartObject || pToken == TJsonToken::StartArray;
        }
        switch (FEstado) {
        case TEstado::Tudo:
            FPassagem.Token(pToken, pValor);
            break;
        case TEstado::Raiz:
            FEstado = TEstado::Membro;
            break;
        case TEstado::Membro:
            FEstado = TEstado::ValorMembro;
            break;
        case TEstado::ValorMembro:
            if (pToken == TJsonToken::StartArray) {
                FEstado = TEstado::Elemento;
            } else {
                Falhar(": o primeiro membro da resposta não é uma lista");
            }
            break;
        case TEstado::Elemento:
            if (pToken == TJsonToken::EndArray) {
                Falhar(": a lista do primeiro membro da resposta está vazia");
                break;
            }
            FEstado = TEstado::Encaminhando;
            [[fallthrough]];
        case TEstado::Encaminhando:
            FPassagem.Token(pToken, pValor);
            if (pToken == TJsonToken::StartObject || pToken == TJsonToken::StartArray) {
                ++FProfundidade;
            } else if (pToken == TJsonToken::EndObject || pToken == TJsonToken::EndArray) {
                --FProfundidade;
            }
            if (FProfundidade == 0) {
                FEstado = TEstado::Fim;
            }
            break;
        case TEstado::Fim:
            break;
        }
        return true;
    }

    void Falhar(const char* pCausa) {
        FFalhaSelecao = pCausa;
        FEstado = TEstado::Fim;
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
    TEstado FEstado;
    const std::vector<TNumeroOriginal>& FOriginais;
    std::vector<TNumeroOriginal>::const_iterator FProximoOriginal;
    std::size_t FNumeros = 0;              // numbers read so far
    const rapidjson::StringStream& FFluxo; // the reader's stream
    const char* FInicio;                   // the first character of the text it reads
    std::string FTexto;                    // a string with its lone surrogates replaced
    bool FSurrogatos;                      // whether strings may hold lone surrogates
    long FProfundidade = 0;
    bool FRaizVista = false;
    bool FRaizContainer = false;
    std::string FFalhaSelecao;
};

bool Branco(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The text is one JSON value: blanks may stand before it, and after it only when it is an
// object or an array.
void VerificarFimDoTexto(const std::string& pJSON, std::size_t pFimDoValor, bool pContainer) {
    const auto resto = std::string_view(pJSON).substr(pFimDoValor);
    if (!resto.empty() && (!pContainer || !std::all_of(resto.begin(), resto.end(), Branco))) {
        throw EConversorJSON(kErroLista + ": texto após o valor JSON, na posição " +
                             std::to_string(pFimDoValor));
    }
}

// --- dates ---------------------------------------------------------------------------------

// The characters from position pInicio (counted from 1) on, at most pTamanho of them, read as
// a whole number in decimal notation. A field that the end of the text cuts off entirely is
// no number.
int Campo(std::string_view pTexto, std::size_t pInicio, std::size_t pTamanho) {
    const auto campo =
        pInicio <= pTexto.size() ? pTexto.substr(pInicio - 1, pTamanho) : std::string_view{};
    int valor = 0;
    const auto [fim, erro] = std::from_chars(campo.data(), campo.data() + campo.size(), valor);
    if (campo.empty() || campo.front() == '-' || erro != std::errc{} ||
        fim != campo.data() + campo.size()) {
        throw EConversorJSON("'" + std::string(campo) + "' não é um número válido na data '" +
                             std::string(pTexto) + "'");
    }
    return valor;
}

TDateTime CodificarDataHora(std::string_view pTexto, int pAno, int pMes, int pDia, int pHora,
                            int pMinuto, int pSegundo) {
    using namespace std::chrono;
    const year_month_day data{year{pAno}, month{static_cast<unsigned>(pMes)},
                              day{static_cast<unsigned>(pDia)}};
    if (pAno < 1 || pAno > 9999 || pMes < 1 || pMes > 12 || pDia < 1 || pDia > 31 || !data.ok() ||
        pHora > 23 || pMinuto > 59 || pSegundo > 59) {
        throw EConversorJSON("'" + std::string(pTexto) + "' não é uma data e hora válida");
    }
    const double dias = (sys_days{data} - sys_days{year{1899} / December / 30}).count();
    const double fracao = (pHora * 3600.0 + pMinuto * 60.0 + pSegundo) / 86400.0;
    // Before the zero date the time of day still counts away from midnight.
    return dias >= 0 ? dias + fracao : dias - fracao;
}

// A count of days written as a decimal number with the locale's decimal separator:
// optional blanks, sign, digits, fraction and exponent.
TDateTime NumeroDeDias(std::string_view pTexto) {
    const char separador = *std::localeconv()->decimal_point;
    std::string normal;
    std::size_t i = 0;
    const auto n = pTexto.size();
    auto digitos = [&]() {
        std::size_t quantos = 0;
        while (i < n && pTexto[i] >= '0' && pTexto[i] <= '9') {
            normal += pTexto[i++];
            ++quantos;
        }
        return quantos;
    };
    while (i < n && pTexto[i] == ' ') {
        ++i;
    }
    if (i < n && (pTexto[i] == '+' || pTexto[i] == '-')) {
        if (pTexto[i] == '-') {
            normal += '-';
        }
        ++i;
    }
    auto mantissa = digitos();
    if (i < n && pTexto[i] == separador) {
        normal += '.';
        ++i;
        mantissa += digitos();
    }
    bool valido = mantissa > 0;
    if (valido && i < n && (pTexto[i] == 'e' || pTexto[i] == 'E')) {
        normal += 'e';
        ++i;
        if (i < n && (pTexto[i] == '+' || pTexto[i] == '-')) {
            normal += pTexto[i++];
        }
        valido = digitos() > 0;
    }
    while (i < n && pTexto[i] == ' ') {
        ++i;
    }
    valido = valido && i == n;
    double dias = 0;
    if (valido) {
        const auto [fim, erro] =
            std::from_chars(normal.data(), normal.data() + normal.size(), dias);
        valido = erro == std::errc{} && fim == normal.data() + normal.size();
    }
    if (!valido || !std::isfinite(dias)) {
        throw EConversorJSON("'" + std::string(pTexto) + "' não é uma data e hora válida");
    }
    return dias;
}

} // namespace

namespace {

// One binding of pTexto into pLista. The first reading is over the response itself, the
// reader converting its numbers. It returns false, having bound nothing for good, when the
// reader refused a number too large for a double or a lone surrogate escape: JSON that is
// valid, which the reader does not take. The second reading is over a copy rewritten so that
// the reader takes it (pOriginais: the numbers it rewrote), the numbers arriving as text.
bool Vincular(const TClassDescription& pClasse, const std::string& pTexto, bool pPrimeiroElemento,
              const std::vector<TNumeroOriginal>& pOriginais, bool pSegundaLeitura,
              TObjectListBase& pLista) {
    TPassagem passagem(pClasse, pLista);
    rapidjson::StringStream texto(pTexto.c_str());
    TSeletor seletor(passagem, pPrimeiroElemento, pOriginais, texto, TalvezSurrogatoBaixo(pTexto));

    // One forward pass over the whole text: the reader checks that it is one JSON value while
    // the selected value's tokens are bound. Iterative reading keeps deep nesting off the
    // call stack.
    constexpr unsigned kOpcoes = rapidjson::kParseIterativeFlag |
                                 rapidjson::kParseStopWhenDoneFlag |
                                 rapidjson::kParseValidateEncodingFlag;
    rapidjson::Reader leitor;
    const rapidjson::ParseResult lido =
        pSegundaLeitura
            ? leitor.Parse<kOpcoes | rapidjson::kParseNumbersAsStringsFlag>(texto, seletor)
            : leitor.Parse<kOpcoes>(texto, seletor);
    if (lido.IsError()) {
        if (!pSegundaLeitura &&
            (lido.Code() == rapidjson::kParseErrorNumberTooBig ||
             lido.Code() == rapidjson::kParseErrorStringUnicodeSurrogateInvalid)) {
            return false;
        }
        throw EConversorJSON(kErroLista + ": JSON inválido na posição " +
                             std::to_string(lido.Offset()) + " (" +
                             rapidjson::GetParseError_En(lido.Code()) + ")");
    }
    VerificarFimDoTexto(pTexto, texto.Tell(), seletor.RaizContainer());
    if (!seletor.FalhaSelecao().empty()) {
        throw EConversorJSON(kErroLista + seletor.FalhaSelecao());
    }
    if (passagem.Falhou()) {
        throw EConversorJSON(passagem.Mensagem());
    }
    return true;
}

} // namespace

void TConversorJSON::PreencherLista(const TClassDescription& pClasse, const std::string& pJSON,
                                    TObjectListBase& pLista) {
    const bool primeiroElemento = pJSON.starts_with(kPrefixoDados);
    if (Vincular(pClasse, pJSON, primeiroElemento, {}, false, pLista)) {
        return;
    }
    // The reader refused valid JSON. Bind again from the start, over a copy that it takes;
    // the numbers that the copy rewrites are still read from the response's own text. The
    // reader finds the same faults in numbers whether it converts them or not, so any other
    // fault is met in the copy as in the response.
    pLista.Clear();
    std::vector<TNumeroOriginal> originais;
    const std::string reescrito = Reescrever(pJSON, originais);
    Vincular(pClasse, reescrito, primeiroElemento, originais, true, pLista);
}

std::unique_ptr<TObject> TConversorJSON::CriarObjetoRTTI(const TClassDescription& pclass) {
    return pclass.Create();
}

void TConversorJSON::SetValorPropriedade(TObject& pObjeto, const TPropertyDescription* pPropriedade,
                                         const TJsonTokenValue& pValor, TJsonToken pToken) {
    if (pPropriedade == nullptr || !pPropriedade->Writable()) {
        return;
    }
    const TPropertyDescription& propriedade = *pPropriedade;
    const TPropertyKind tipo = propriedade.Kind();
    switch (pToken) {
    case TJsonToken::Integer: {
        const std::int64_t numero = std::get<std::int64_t>(pValor);
        if (tipo == TPropertyKind::Enumeration) {
            const auto& valores = propriedade.Enumeration().Values;
            if (numero < 0 || static_cast<std::uint64_t>(numero) >= valores.size()) {
                throw EConversorJSON(std::to_string(numero) + " não é um valor de " +
                                     propriedade.Enumeration().Name + " (propriedade " +
                                     propriedade.Name() + ")");
            }
            propriedade.Store(pObjeto, numero);
        } else if (tipo == TPropertyKind::Integer) {
            propriedade.Store(pObjeto, numero);
        } else if (tipo == TPropertyKind::Float || tipo == TPropertyKind::DateTime) {
            propriedade.Store(pObjeto, static_cast<double>(numero));
        } else {
            TipoIncompativel(propriedade, pToken);
        }
        break;
    }
    case TJsonToken::Float:
        if (tipo == TPropertyKind::Float || tipo == TPropertyKind::DateTime) {
            const double numero = std::get<double>(pValor);
            if (!std::isfinite(numero)) {
                throw EConversorJSON("Número fora do alcance: não cabe na propriedade " +
                                     propriedade.Name() + " (" + NomeTipo(tipo) + ")");
            }
            propriedade.Store(pObjeto, numero);
        } else {
            TipoIncompativel(propriedade, pToken);
        }
        break;
    case TJsonToken::Boolean:
        if (tipo == TPropertyKind::Enumeration &&
            &propriedade.Enumeration() == &TEnumDescription::Boolean()) {
            propriedade.Store(pObjeto, std::int64_t{std::get<bool>(pValor) ? 1 : 0});
        } else {
            TipoIncompativel(propriedade, pToken);
        }
        break;
    case TJsonToken::String: {
        // By reference: a copy of the whole view, read back at once, waits on the caller's
        // two separate stores of it.
        const std::string_view& texto = std::get<std::string_view>(pValor);
        switch (tipo) {
        case TPropertyKind::Text:
            propriedade.Store(pObjeto, std::string(texto));
            break;
        case TPropertyKind::DateTime:
            propriedade.Store(pObjeto, JsonToDate(texto));
            break;
        case TPropertyKind::Float:
            break; // a text is never stored into a number
        case TPropertyKind::Enumeration: {
            const auto& valores = propriedade.Enumeration().Values;
            const auto valor = std::find(valores.begin(), valores.end(), texto);
            if (valor == valores.end()) {
                throw EConversorJSON("'" + std::string(texto) + "' não é um valor de " +
                                     propriedade.Enumeration().Name + " (propriedade " +
                                     propriedade.Name() + ")");
            }
            propriedade.Store(pObjeto, std::int64_t{valor - valores.begin()});
            break;
        }
        default:
            TipoIncompativel(propriedade, pToken);
        }
        break;
    }
    default:
        break; // null and structure tokens store nothing
    }
}

TDateTime TConversorJSON::JsonToDate(std::string_view sStrDate) {
    if (sStrDate == "1899-12-30") {
        return 0;
    }
    if (sStrDate.find('T') != std::string_view::npos) {
        return CodificarDataHora(sStrDate, Campo(sStrDate, 1, 4), Campo(sStrDate, 6, 2),
                                 Campo(sStrDate, 9, 2), Campo(sStrDate, 12, 2),
                                 Campo(sStrDate, 15, 2), Campo(sStrDate, 18, 2));
    }
    if (sStrDate.find('/') != std::string_view::npos) {
        std::string texto(sStrDate);
        std::erase(texto, '\\');
        return CodificarDataHora(sStrDate, Campo(texto, 7, 4), Campo(texto, 4, 2),
                                 Campo(texto, 1, 2), Campo(texto, 12, 2), Campo(texto, 15, 2),
                                 Campo(texto, 18, 2));
    }
    return NumeroDeDias(sStrDate);
}

} // namespace ctavrin::binding
