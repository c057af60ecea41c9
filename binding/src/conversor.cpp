#include "binding/conversor.h"

#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <clocale>
#include <cmath>
#include <limits>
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

// Receives the tokens of the whole response from the JSON reader and hands those of the
// selected value to the binding pass: every token when the whole response is bound, else
// only those of element 0 of the first member's array.
class TSeletor : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, TSeletor> {
public:
    TSeletor(TPassagem& pPassagem, bool pPrimeiroElemento)
        : FPassagem(pPassagem), FEstado(pPrimeiroElemento ? TEstado::Raiz : TEstado::Tudo) {}

    bool Null() { return Evento(TJsonToken::Null, std::monostate{}); }
    bool Bool(bool b) { return Evento(TJsonToken::Boolean, b); }
    bool Int(int i) { return Evento(TJsonToken::Integer, std::int64_t{i}); }
    bool Uint(unsigned u) { return Evento(TJsonToken::Integer, std::int64_t{u}); }
    bool Int64(std::int64_t i) { return Evento(TJsonToken::Integer, i); }
    bool Uint64(std::uint64_t u) {
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return Evento(TJsonToken::Float, static_cast<double>(u));
        }
        return Evento(TJsonToken::Integer, static_cast<std::int64_t>(u));
    }
    bool Double(double d) { return Evento(TJsonToken::Float, d); }
    bool String(const char* s, rapidjson::SizeType n, bool) {
        return Evento(TJsonToken::String, std::string_view(s, n));
    }
    bool StartObject() { return Evento(TJsonToken::StartObject, std::monostate{}); }
    bool Key(const char* s, rapidjson::SizeType n, bool) {
        return Evento(TJsonToken::PropertyName, std::string_view(s, n));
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

    TPassagem& FPassagem;
    TEstado FEstado;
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

void TConversorJSON::PreencherLista(const TClassDescription& pClasse, const std::string& pJSON,
                                    TObjectListBase& pLista) {
    TPassagem passagem(pClasse, pLista);
    TSeletor seletor(passagem, pJSON.starts_with(kPrefixoDados));

    // One forward pass over the whole text: the reader checks that it is one JSON value while
    // the selected value's tokens are bound. Iterative reading keeps deep nesting off the
    // call stack.
    constexpr unsigned kOpcoes =
        rapidjson::kParseIterativeFlag | rapidjson::kParseStopWhenDoneFlag |
        rapidjson::kParseValidateEncodingFlag | rapidjson::kParseFullPrecisionFlag;
    rapidjson::Reader leitor;
    rapidjson::StringStream texto(pJSON.c_str());
    const rapidjson::ParseResult lido = leitor.Parse<kOpcoes>(texto, seletor);
    if (lido.IsError()) {
        throw EConversorJSON(kErroLista + ": JSON inválido na posição " +
                             std::to_string(lido.Offset()) + " (" +
                             rapidjson::GetParseError_En(lido.Code()) + ")");
    }
    VerificarFimDoTexto(pJSON, texto.Tell(), seletor.RaizContainer());
    if (!seletor.FalhaSelecao().empty()) {
        throw EConversorJSON(kErroLista + seletor.FalhaSelecao());
    }
    if (passagem.Falhou()) {
        throw EConversorJSON(passagem.Mensagem());
    }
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
            propriedade.Store(pObjeto, std::get<double>(pValor));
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
        const std::string_view texto = std::get<std::string_view>(pValor);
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
