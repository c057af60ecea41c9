#include "interno.h"

#include <algorithm>
#include <cmath>

namespace ctavrin::binding {

namespace {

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

bool ObjetoOuLista(const TPropertyDescription& pPropriedade) {
    return pPropriedade.Kind() == TPropertyKind::Object ||
           pPropriedade.Kind() == TPropertyKind::ObjectList;
}

// A key named data in any letter case: the value under it is read by the frame of the
// object that holds it, token by token, as whole-text responses ({ "data": [[...]] } with a
// blank, or pretty-printed) need.
bool ChaveDados(std::string_view pChave) {
    constexpr std::string_view kDados = "data";
    return pChave.size() == kDados.size() &&
           std::equal(pChave.begin(), pChave.end(), kDados.begin(),
                      [](char a, char b) { return (a | 0x20) == b; });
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
    case TJsonToken::StartObject:
        return "um objeto";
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

} // namespace

namespace interno {

const std::string kErroObjeto = "Erro ao construir objeto\r\n";
const std::string kErroClasse = "Erro ao tratar propriedades do tipo clase\r\n";
const std::string kErroLista = "Erro ao converter lista";

void TPassagem::Token(TJsonToken pToken, const TJsonTokenValue& pValor) {
    if (FFalhou) {
        return;
    }
    if (FPulando > 0) {
        if (pToken == TJsonToken::StartObject || pToken == TJsonToken::StartArray) {
            ++FPulando;
        } else if (pToken == TJsonToken::EndObject || pToken == TJsonToken::EndArray) {
            --FPulando;
        }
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

// The error leaves every filling on the stack, innermost first; each adds its prefix.
void TPassagem::Falhar(std::string pMensagem) {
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

std::unique_ptr<TObject> TPassagem::Criar(const TClassDescription& pClasse) {
    auto objeto = TConversorJSON::CriarObjetoRTTI(pClasse);
    objeto->CompartilharTextos(FArena);
    return objeto;
}

// Top level of the selected value: each start-object becomes a record of the element
// class; every other token is skipped.
void TPassagem::LacoPrincipal(TJsonToken pToken) {
    if (pToken == TJsonToken::StartObject) {
        auto registro = Criar(FClasse);
        TObject* bruto = registro.get();
        FResultado.ClassInfo().Append(FResultado, bruto);
        static_cast<void>(registro.release()); // the result list owns it now
        FPilha.push_back(
            {bruto, &FClasse, nullptr, FResultado.Count() - 1, false, false, false, false});
    }
}

// One token of an object's filling.
void TPassagem::construirJsonToObjeto(TJsonToken pToken, const TJsonTokenValue& pValor) {
    TQuadro& quadro = FPilha.back();
    if (quadro.FPulaValor) {
        quadro.FPulaValor = false;
        if (pToken == TJsonToken::StartObject || pToken == TJsonToken::StartArray) {
            FPulando = 1;
            return;
        }
    }
    switch (pToken) {
    case TJsonToken::PropertyName: {
        const auto chave = std::get<std::string_view>(pValor);
        quadro.FAtual = quadro.FClasse->FindProperty(chave, quadro.FAtual);
        if (quadro.FAtual == nullptr) {
            quadro.FPulaValor = !ChaveDados(chave);
        } else if (ObjetoOuLista(*quadro.FAtual)) {
            TratarPropriedadeClasse(*quadro.FObjeto, *quadro.FAtual);
        }
        break;
    }
    case TJsonToken::EndObject:
        FPilha.pop_back();
        break;
    case TJsonToken::StartObject:
        // An object where the current property's own value has already been read or can
        // take none: under a key of a scalar kind (or inside an array under it), no object
        // fits, a type mismatch; after the value of an object or object-list property
        // (nested arrays of titles), or under a property that cannot be written, it is
        // skipped whole. With no current property (under a key named data, or at the start),
        // its tokens are read by this filling.
        if (quadro.FAtual != nullptr) {
            if (!quadro.FAtual->Writable() || ObjetoOuLista(*quadro.FAtual)) {
                FPulando = 1;
                break;
            }
            TipoIncompativel(*quadro.FAtual, pToken);
        }
        break;
    case TJsonToken::String:
        if (quadro.FAtual != nullptr && quadro.FAtual->Kind() == TPropertyKind::Text &&
            quadro.FAtual->Writable() &&
            std::get<std::string_view>(pValor).find('\0') != std::string_view::npos) {
            CaractereNulo(*quadro.FAtual);
        }
        TConversorJSON::SetValorPropriedade(*quadro.FObjeto, quadro.FAtual, pValor, pToken);
        break;
    default:
        TConversorJSON::SetValorPropriedade(*quadro.FObjeto, quadro.FAtual, pValor, pToken);
        break;
    }
}

// Gives the property a new instance of its class, in place of what it held, before any
// token of its value is read; the value's tokens then fill that instance.
void TPassagem::TratarPropriedadeClasse(TObject& pObjeto,
                                        const TPropertyDescription& pPropriedade) {
    try {
        const TClassDescription& classe = pPropriedade.PropertyClass();
        auto novo = Criar(classe);
        TObject* bruto = novo.get();
        pPropriedade.Store(pObjeto, std::move(novo));
        if (pPropriedade.Kind() == TPropertyKind::ObjectList) {
            // construirJsonToObjetoLista begins: the list owns its elements.
            classe.OwnElements(*bruto);
            FPilha.push_back({bruto, &classe.ElementClass(), nullptr, 0, true, true, true, false});
        } else {
            FPilha.push_back({bruto, &classe, nullptr, 0, false, true, true, false});
        }
    } catch (const std::exception& e) {
        throw EConversorJSON(kErroClasse + e.what());
    }
}

// One token of a list's filling: each start-object becomes a new element, end-array ends
// the list, every other token is skipped.
void TPassagem::construirJsonToObjetoLista(TJsonToken pToken) {
    TQuadro& quadro = FPilha.back();
    if (pToken == TJsonToken::StartObject) {
        const TClassDescription* elementoClasse = quadro.FClasse;
        auto elemento = Criar(*elementoClasse);
        TObject* bruto = elemento.get();
        auto& lista = static_cast<TObjectListBase&>(*quadro.FObjeto);
        lista.ClassInfo().Append(lista, bruto);
        static_cast<void>(elemento.release()); // the list owns it now
        FPilha.push_back(
            {bruto, elementoClasse, nullptr, lista.Count() - 1, false, false, false, false});
    } else if (pToken == TJsonToken::EndArray) {
        FPilha.pop_back();
    }
}

namespace {

// How a message names an object of the class pClasse, with its article: "do título".
std::string NomeDoObjeto(const TClassDescription& pClasse) {
    if (pClasse.Name() == "TJSONResult") {
        return "da operação";
    }
    if (pClasse.Name() == "TItems") {
        return "do título";
    }
    return "do objeto " + pClasse.Name();
}

} // namespace

// A text with the character U+0000 is refused: no text column takes it, and whatever
// stood after it would be lost. The message names the field and every object around it,
// innermost first, each by its place in its list and its id when it has one by now.
void TPassagem::CaractereNulo(const TPropertyDescription& pPropriedade) const {
    std::string onde = "o campo \"" + pPropriedade.Name() + "\"";
    for (auto quadro = FPilha.rbegin(); quadro != FPilha.rend(); ++quadro) {
        if (quadro->FLista) {
            continue;
        }
        onde += " " + NomeDoObjeto(*quadro->FClasse) + " nº " + std::to_string(quadro->FIndice + 1);
        if (const auto* id = quadro->FClasse->FindProperty("id");
            id != nullptr && id->Kind() == TPropertyKind::Text) {
            const auto valor = id->Load(*quadro->FObjeto);
            if (const auto* texto = std::get_if<std::string>(&valor); texto && !texto->empty()) {
                onde += " (id " + *texto + ")";
            }
        }
    }
    throw EConversorJSON("O texto d" + onde +
                         " contém o caractere nulo (U+0000), que não pode ser gravado. "
                         "Peça ao responsável pelo serviço que corrija o cadastro.");
}

} // namespace interno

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
            propriedade.StoreText(pObjeto, texto);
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

} // namespace ctavrin::binding
