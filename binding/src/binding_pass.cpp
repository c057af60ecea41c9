#include "internal.h"

#include "common/text.h"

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

[[noreturn]] void TipoIncompativel(const TPropertyDescription& pPropriedade, const char* pValor) {
    throw EConversorJSON(std::string("Tipo incompatível: não é possível gravar ") + pValor +
                         " na propriedade " + pPropriedade.Name() + " (" +
                         NomeTipo(pPropriedade.Kind()) + ")");
}

[[noreturn]] void TipoIncompativel(const TPropertyDescription& pPropriedade, TJsonToken pToken) {
    TipoIncompativel(pPropriedade, NomeToken(pToken));
}

[[noreturn]] void ForaDoAlcance(const TPropertyDescription& pPropriedade) {
    throw EConversorJSON("Número fora do alcance: não cabe na propriedade " + pPropriedade.Name() +
                         " (" + NomeTipo(pPropriedade.Kind()) + ")");
}

// How a message names an object of the class pClasse, with its article: "do título", and
// one element of a list of them: "um título".
std::string NomeDoObjeto(const TClassDescription& pClasse, bool pUmElemento = false) {
    if (pClasse.Name() == "TJSONResult") {
        return pUmElemento ? "uma operação" : "da operação";
    }
    if (pClasse.Name() == "TItems") {
        return pUmElemento ? "um título" : "do título";
    }
    return (pUmElemento ? "um objeto " : "do objeto ") + pClasse.Name();
}

// The text of pObjeto's property id, when its class has one and it is filled.
std::string IdDe(const TObject& pObjeto, const TClassDescription& pClasse) {
    if (const auto* id = pClasse.FindProperty("id");
        id != nullptr && id->Kind() == TPropertyKind::Text) {
        const auto valor = id->Load(pObjeto);
        if (const auto* texto = std::get_if<std::string>(&valor)) {
            return *texto;
        }
    }
    return {};
}

bool ChaveId(const TClassDescription& pClasse, std::string_view pChave) {
    const auto* id = pClasse.FindProperty("id");
    return id != nullptr && pClasse.FindProperty(pChave) == id;
}

} // namespace

namespace interno {

const std::string kErroObjeto = "Erro ao construir objeto\r\n";
const std::string kErroClasse = "Erro ao tratar propriedades do tipo clase\r\n";
const std::string kErroLista = "Erro ao converter lista";
const std::string kConfira =
    " Confira o endereço do serviço nas configurações ou avise o responsável por ele.";

void TPassagem::Token(TJsonToken pToken, const TJsonTokenValue& pValor, bool pInteiro) {
    const bool abre = pToken == TJsonToken::StartObject || pToken == TJsonToken::StartArray;
    const bool fecha = pToken == TJsonToken::EndObject || pToken == TJsonToken::EndArray;
    if (abre) {
        ++FProfundidade;
    }
    if (FFalhou) {
        ProcurarIds(pToken, pValor);
    } else if (FPulando > 0) {
        if (abre) {
            ++FPulando;
        } else if (fecha) {
            --FPulando;
        }
    } else {
        try {
            if (FPilha.empty()) {
                LacoPrincipal(pToken);
            } else if (TQuadro& quadro = FPilha.back(); quadro.FAguardaValor) {
                PrimeiroToken(quadro, pToken);
            } else if (quadro.FLista) {
                construirJsonToObjetoLista(pToken);
            } else {
                construirJsonToObjeto(pToken, pValor, pInteiro);
            }
        } catch (const EFalhaNoObjeto& e) {
            Falhar(e.FAntes, e.FDepois);
        } catch (const std::exception& e) {
            Falhar(std::string(e.what()) + " ", {});
        }
    }
    if (fecha) {
        --FProfundidade;
    }
}

// The first token of the value of an object or object-list property.
void TPassagem::PrimeiroToken(TQuadro& pQuadro, TJsonToken pToken) {
    pQuadro.FAguardaValor = false;
    if (Escalar(pToken)) {
        // A scalar: the property keeps its new, empty instance and nothing further is read
        // into it.
        FPilha.pop_back();
        return;
    }
    if (!pQuadro.FLista) {
        if (pToken != TJsonToken::StartObject) {
            construirJsonToObjeto(pToken, std::monostate{}, false);
        }
        return; // the object's own start
    }
    if (pToken == TJsonToken::StartObject) {
        // An object where the list should stand: read as a list, it would take the next
        // operations as its elements.
        throw EFalhaNoObjeto("A lista \"" + pQuadro.FDono->Name() + "\" ",
                             " traz um objeto no lugar da lista: a resposta não foi gravada." +
                                 kConfira);
    }
    // The list's own start.
}

// The failure ends every filling on the stack; each adds its prefix, the outermost first.
// The objects of the place are noted, innermost first, with the ids they hold by now.
void TPassagem::Falhar(std::string pAntes, std::string pDepois) {
    FPrefixos.clear();
    FLugares.clear();
    for (auto quadro = FPilha.rbegin(); quadro != FPilha.rend(); ++quadro) {
        if (!quadro->FLista) {
            FPrefixos.insert(0, kErroObjeto);
            std::string nome = quadro->FDono != nullptr ? "de \"" + quadro->FDono->Name() + "\""
                                                        : NomeDoObjeto(*quadro->FClasse) + " nº " +
                                                              std::to_string(quadro->FIndice + 1);
            FLugares.push_back({quadro->FClasse, std::move(nome), quadro->FProfundidade,
                                IdDe(*quadro->FObjeto, *quadro->FClasse)});
        }
        if (quadro->FDono != nullptr) {
            FPrefixos.insert(0, kErroClasse);
        }
    }
    FAntes = std::move(pAntes);
    FDepois = std::move(pDepois);
    FFalhou = true;
    FPilha.clear();
    FPulando = 0;
}

// After a failure: the ids of the objects that the message names and that had none yet,
// each from its own keys, up to its end.
void TPassagem::ProcurarIds(TJsonToken pToken, const TJsonTokenValue& pValor) {
    for (TLugar& lugar : FLugares) {
        if (!lugar.FAberto || FProfundidade != lugar.FProfundidade) {
            lugar.FValorId = false;
            continue;
        }
        if (lugar.FValorId) {
            lugar.FValorId = false;
            if (pToken == TJsonToken::String) {
                lugar.FId = std::get<std::string_view>(pValor);
            }
        } else if (pToken == TJsonToken::PropertyName) {
            lugar.FValorId =
                lugar.FId.empty() && ChaveId(*lugar.FClasse, std::get<std::string_view>(pValor));
        } else if (pToken == TJsonToken::EndObject) {
            lugar.FAberto = false;
        }
    }
}

std::string TPassagem::Mensagem() const {
    std::string lugar;
    for (const TLugar& objeto : FLugares) {
        lugar += (lugar.empty() ? "" : " ") + objeto.FNome;
        if (!objeto.FId.empty()) {
            lugar += " (id " + printable(objeto.FId) + ")";
        }
    }
    if (lugar.empty()) {
        // Nothing to name: the text without the blank that would stand before the place.
        std::string antes = FAntes;
        if (!antes.empty() && antes.back() == ' ') {
            antes.pop_back();
        }
        return FPrefixos + antes + FDepois;
    }
    return FPrefixos + FAntes + lugar + FDepois;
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
        FPilha.push_back({bruto, &FClasse, nullptr, nullptr, FResultado.Count() - 1, FProfundidade,
                          false, false, false});
    }
}

// One token of an object's filling.
void TPassagem::construirJsonToObjeto(TJsonToken pToken, const TJsonTokenValue& pValor,
                                      bool pInteiro) {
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
            quadro.FPulaValor = true;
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
        // fits, a type mismatch; after the value of an object or object-list property, or
        // under a property that cannot be written, it is skipped whole. With no current
        // property (inside an array under a key of kind object), its tokens are read by this
        // filling.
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
            // No text column takes it, and whatever stood after it would be lost.
            throw EFalhaNoObjeto("O texto do campo \"" + quadro.FAtual->Name() + "\" ",
                                 " contém o caractere nulo (U+0000), que não pode ser gravado. "
                                 "Peça ao responsável pelo serviço que corrija o cadastro.");
        }
        TConversorJSON::SetValorPropriedade(*quadro.FObjeto, quadro.FAtual, pValor, pToken);
        break;
    case TJsonToken::Float:
        // A whole number beyond the range of a 64-bit integer comes as a float token; it is
        // named for what it is.
        if (pInteiro && quadro.FAtual != nullptr && quadro.FAtual->Writable()) {
            const TPropertyKind tipo = quadro.FAtual->Kind();
            if (tipo == TPropertyKind::Integer || tipo == TPropertyKind::Enumeration) {
                ForaDoAlcance(*quadro.FAtual);
            }
            if (tipo != TPropertyKind::Float && tipo != TPropertyKind::DateTime) {
                TipoIncompativel(*quadro.FAtual, TJsonToken::Integer);
            }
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
            FPilha.push_back({bruto, &classe.ElementClass(), nullptr, &pPropriedade, 0,
                              FProfundidade, true, true, false});
        } else {
            FPilha.push_back(
                {bruto, &classe, nullptr, &pPropriedade, 0, FProfundidade + 1, false, true, false});
        }
    } catch (const std::exception& e) {
        throw EConversorJSON(kErroClasse + e.what());
    }
}

// One token of a list's filling: each start-object becomes a new element, end-array ends
// the list, scalars are skipped. An array inside the list is no element: read as the list
// goes, its end would end the list and leave the elements after it out.
void TPassagem::construirJsonToObjetoLista(TJsonToken pToken) {
    TQuadro& quadro = FPilha.back();
    if (pToken == TJsonToken::StartObject) {
        const TClassDescription* elementoClasse = quadro.FClasse;
        auto elemento = Criar(*elementoClasse);
        TObject* bruto = elemento.get();
        auto& lista = static_cast<TObjectListBase&>(*quadro.FObjeto);
        lista.ClassInfo().Append(lista, bruto);
        static_cast<void>(elemento.release()); // the list owns it now
        FPilha.push_back({bruto, elementoClasse, nullptr, nullptr, lista.Count() - 1, FProfundidade,
                          false, false, false});
    } else if (pToken == TJsonToken::EndArray) {
        FPilha.pop_back();
    } else if (pToken == TJsonToken::StartArray) {
        throw EFalhaNoObjeto("A lista \"" + quadro.FDono->Name() + "\" ",
                             " traz uma lista no lugar de " + NomeDoObjeto(*quadro.FClasse, true) +
                                 ": a resposta não foi gravada." + kConfira);
    }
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
                ForaDoAlcance(propriedade);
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
                throw EConversorJSON("'" + printable(texto) + "' não é um valor de " +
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
