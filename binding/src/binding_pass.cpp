#include "internal.h"

#include "common/text.h"

#include <algorithm>
#include <cmath>

namespace ctavrin::binding {

namespace {

bool isScalar(TJsonToken pToken) {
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

bool isObjectOrList(const TPropertyDescription& pPropriedade) {
    return pPropriedade.Kind() == TPropertyKind::Object ||
           pPropriedade.Kind() == TPropertyKind::ObjectList;
}

const char* tokenName(TJsonToken pToken) {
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

const char* kindName(TPropertyKind pKind) {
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

[[noreturn]] void typeMismatch(const TPropertyDescription& pPropriedade, const char* pValor) {
    throw EConversorJSON(std::string("Tipo incompatível: não é possível gravar ") + pValor +
                         " na propriedade " + pPropriedade.Name() + " (" +
                         kindName(pPropriedade.Kind()) + ")");
}

[[noreturn]] void typeMismatch(const TPropertyDescription& pPropriedade, TJsonToken pToken) {
    typeMismatch(pPropriedade, tokenName(pToken));
}

[[noreturn]] void outOfRange(const TPropertyDescription& pPropriedade) {
    throw EConversorJSON("Número fora do alcance: não cabe na propriedade " + pPropriedade.Name() +
                         " (" + kindName(pPropriedade.Kind()) + ")");
}

// How a message names an object of the class pClass, with its article: "do título", and
// one element of a list of them: "um título".
std::string objectName(const TClassDescription& pClass, bool pOneElement = false) {
    if (pClass.Name() == "TJSONResult") {
        return pOneElement ? "uma operação" : "da operação";
    }
    if (pClass.Name() == "TItems") {
        return pOneElement ? "um título" : "do título";
    }
    return (pOneElement ? "um objeto " : "do objeto ") + pClass.Name();
}

// The text of pObjeto's property id, when its class has one and it is filled.
std::string idOf(const TObject& pObjeto, const TClassDescription& pClass) {
    if (const auto* id = pClass.FindProperty("id");
        id != nullptr && id->Kind() == TPropertyKind::Text) {
        const auto value = id->Load(pObjeto);
        if (const auto* text = std::get_if<std::string>(&value)) {
            return *text;
        }
    }
    return {};
}

bool isIdKey(const TClassDescription& pClass, std::string_view pKey) {
    const auto* id = pClass.FindProperty("id");
    return id != nullptr && pClass.FindProperty(pKey) == id;
}

} // namespace

namespace internal {

const std::string kObjectError = "Erro ao construir objeto\r\n";
const std::string kClassError = "Erro ao tratar propriedades do tipo clase\r\n";
const std::string kListError = "Erro ao converter lista";
const std::string kCheckService =
    " Confira o endereço do serviço nas configurações ou avise o responsável por ele.";

void TBindingPass::Token(TJsonToken pToken, const TJsonTokenValue& pValor, bool pWhole) {
    const bool opens = pToken == TJsonToken::StartObject || pToken == TJsonToken::StartArray;
    const bool closes = pToken == TJsonToken::EndObject || pToken == TJsonToken::EndArray;
    if (opens) {
        ++FDepth;
    }
    if (FFailed) {
        SeekIds(pToken, pValor);
    } else if (FSkipping > 0) {
        if (opens) {
            ++FSkipping;
        } else if (closes) {
            --FSkipping;
        }
    } else {
        try {
            if (FStack.empty()) {
                TopLevel(pToken);
            } else if (TFrame& frame = FStack.back(); frame.FAwaitsValue) {
                FirstToken(frame, pToken);
            } else if (frame.FIsList) {
                construirJsonToObjetoLista(pToken);
            } else {
                construirJsonToObjeto(pToken, pValor, pWhole);
            }
        } catch (const EObjectFailure& e) {
            Fail(e.FBefore, e.FAfter);
        } catch (const std::exception& e) {
            Fail(std::string(e.what()) + " ", {});
        }
    }
    if (closes) {
        --FDepth;
    }
}

// The first token of the value of an object or object-list property.
void TBindingPass::FirstToken(TFrame& pFrame, TJsonToken pToken) {
    pFrame.FAwaitsValue = false;
    if (isScalar(pToken)) {
        // A scalar: the property keeps its new, empty instance and nothing further is read
        // into it.
        FStack.pop_back();
        return;
    }
    if (!pFrame.FIsList) {
        if (pToken != TJsonToken::StartObject) {
            construirJsonToObjeto(pToken, std::monostate{}, false);
        }
        return; // the object's own start
    }
    if (pToken == TJsonToken::StartObject) {
        // An object where the list should stand: read as a list, it would take the next
        // operations as its elements.
        throw EObjectFailure("A lista \"" + pFrame.FOwner->Name() + "\" ",
                             " traz um objeto no lugar da lista: a resposta não foi gravada." +
                                 kCheckService);
    }
    // The list's own start.
}

// The failure ends every filling on the stack; each adds its prefix, the outermost first.
// The objects of the place are noted, innermost first, with the ids they hold by now.
void TBindingPass::Fail(std::string pBefore, std::string pAfter) {
    FPrefixes.clear();
    FPlaces.clear();
    for (auto frame = FStack.rbegin(); frame != FStack.rend(); ++frame) {
        if (!frame->FIsList) {
            FPrefixes.insert(0, kObjectError);
            std::string name = frame->FOwner != nullptr ? "de \"" + frame->FOwner->Name() + "\""
                                                        : objectName(*frame->FClass) + " nº " +
                                                              std::to_string(frame->FIndex + 1);
            FPlaces.push_back({frame->FClass, std::move(name), frame->FDepth,
                               idOf(*frame->FObject, *frame->FClass)});
        }
        if (frame->FOwner != nullptr) {
            FPrefixes.insert(0, kClassError);
        }
    }
    FBefore = std::move(pBefore);
    FAfter = std::move(pAfter);
    FFailed = true;
    FStack.clear();
    FSkipping = 0;
}

// After a failure: the ids of the objects that the message names and that had none yet,
// each from its own keys, up to its end.
void TBindingPass::SeekIds(TJsonToken pToken, const TJsonTokenValue& pValor) {
    for (TPlace& place : FPlaces) {
        if (!place.FOpen || FDepth != place.FDepth) {
            place.FIdValueNext = false;
            continue;
        }
        if (place.FIdValueNext) {
            place.FIdValueNext = false;
            if (pToken == TJsonToken::String) {
                place.FId = std::get<std::string_view>(pValor);
            }
        } else if (pToken == TJsonToken::PropertyName) {
            place.FIdValueNext =
                place.FId.empty() && isIdKey(*place.FClass, std::get<std::string_view>(pValor));
        } else if (pToken == TJsonToken::EndObject) {
            place.FOpen = false;
        }
    }
}

std::string TBindingPass::Message() const {
    std::string place;
    for (const TPlace& object : FPlaces) {
        place += (place.empty() ? "" : " ") + object.FName;
        if (!object.FId.empty()) {
            place += " (id " + printable(object.FId) + ")";
        }
    }
    if (place.empty()) {
        // Nothing to name: the text without the blank that would stand before the place.
        std::string before = FBefore;
        if (!before.empty() && before.back() == ' ') {
            before.pop_back();
        }
        return FPrefixes + before + FAfter;
    }
    return FPrefixes + FBefore + place + FAfter;
}

std::unique_ptr<TObject> TBindingPass::Create(const TClassDescription& pClass) {
    auto object = TConversorJSON::CriarObjetoRTTI(pClass);
    object->ShareTexts(FArena);
    return object;
}

// Top level of the selected value: each start-object becomes a record of the element
// class; every other token is skipped.
void TBindingPass::TopLevel(TJsonToken pToken) {
    if (pToken == TJsonToken::StartObject) {
        auto record = Create(FClass);
        TObject* raw = record.get();
        FResult.ClassInfo().Append(FResult, raw);
        static_cast<void>(record.release()); // the result list owns it now
        FStack.push_back(
            {raw, &FClass, nullptr, nullptr, FResult.Count() - 1, FDepth, false, false, false});
    }
}

// One token of an object's filling.
void TBindingPass::construirJsonToObjeto(TJsonToken pToken, const TJsonTokenValue& pValor,
                                         bool pWhole) {
    TFrame& frame = FStack.back();
    if (frame.FSkipValue) {
        frame.FSkipValue = false;
        if (pToken == TJsonToken::StartObject || pToken == TJsonToken::StartArray) {
            FSkipping = 1;
            return;
        }
    }
    switch (pToken) {
    case TJsonToken::PropertyName: {
        const auto key = std::get<std::string_view>(pValor);
        frame.FCurrent = frame.FClass->FindProperty(key, frame.FCurrent);
        if (frame.FCurrent == nullptr) {
            frame.FSkipValue = true;
        } else if (isObjectOrList(*frame.FCurrent)) {
            TratarPropriedadeClasse(*frame.FObject, *frame.FCurrent);
        }
        break;
    }
    case TJsonToken::EndObject:
        FStack.pop_back();
        break;
    case TJsonToken::StartObject:
        // An object where the current property's own value has already been read or can
        // take none: under a key of a scalar kind (or inside an array under it), no object
        // fits, a type mismatch; after the value of an object or object-list property, or
        // under a property that cannot be written, it is skipped whole. With no current
        // property (inside an array under a key of kind object), its tokens are read by this
        // filling.
        if (frame.FCurrent != nullptr) {
            if (!frame.FCurrent->Writable() || isObjectOrList(*frame.FCurrent)) {
                FSkipping = 1;
                break;
            }
            typeMismatch(*frame.FCurrent, pToken);
        }
        break;
    case TJsonToken::String:
        if (frame.FCurrent != nullptr && frame.FCurrent->Kind() == TPropertyKind::Text &&
            frame.FCurrent->Writable() &&
            std::get<std::string_view>(pValor).find('\0') != std::string_view::npos) {
            // No text column takes it, and whatever stood after it would be lost.
            throw EObjectFailure("O texto do campo \"" + frame.FCurrent->Name() + "\" ",
                                 " contém o caractere nulo (U+0000), que não pode ser gravado. "
                                 "Peça ao responsável pelo serviço que corrija o cadastro.");
        }
        TConversorJSON::SetValorPropriedade(*frame.FObject, frame.FCurrent, pValor, pToken);
        break;
    case TJsonToken::Float:
        // A whole number beyond the range of a 64-bit integer comes as a float token; it is
        // named for what it is.
        if (pWhole && frame.FCurrent != nullptr && frame.FCurrent->Writable()) {
            const TPropertyKind kind = frame.FCurrent->Kind();
            if (kind == TPropertyKind::Integer || kind == TPropertyKind::Enumeration) {
                outOfRange(*frame.FCurrent);
            }
            if (kind != TPropertyKind::Float && kind != TPropertyKind::DateTime) {
                typeMismatch(*frame.FCurrent, TJsonToken::Integer);
            }
        }
        TConversorJSON::SetValorPropriedade(*frame.FObject, frame.FCurrent, pValor, pToken);
        break;
    default:
        TConversorJSON::SetValorPropriedade(*frame.FObject, frame.FCurrent, pValor, pToken);
        break;
    }
}

// Gives the property a new instance of its class, in place of what it held, before any
// token of its value is read; the value's tokens then fill that instance.
void TBindingPass::TratarPropriedadeClasse(TObject& pObjeto,
                                           const TPropertyDescription& pPropriedade) {
    try {
        const TClassDescription& description = pPropriedade.PropertyClass();
        auto instance = Create(description);
        TObject* raw = instance.get();
        pPropriedade.Store(pObjeto, std::move(instance));
        if (pPropriedade.Kind() == TPropertyKind::ObjectList) {
            // construirJsonToObjetoLista begins: the list owns its elements.
            description.OwnElements(*raw);
            FStack.push_back({raw, &description.ElementClass(), nullptr, &pPropriedade, 0, FDepth,
                              true, true, false});
        } else {
            FStack.push_back(
                {raw, &description, nullptr, &pPropriedade, 0, FDepth + 1, false, true, false});
        }
    } catch (const std::exception& e) {
        throw EConversorJSON(kClassError + e.what());
    }
}

// One token of a list's filling: each start-object becomes a new element, end-array ends
// the list, scalars are skipped. An array inside the list is no element: read as the list
// goes, its end would end the list and leave the elements after it out.
void TBindingPass::construirJsonToObjetoLista(TJsonToken pToken) {
    TFrame& frame = FStack.back();
    if (pToken == TJsonToken::StartObject) {
        const TClassDescription* elementClass = frame.FClass;
        auto element = Create(*elementClass);
        TObject* raw = element.get();
        auto& list = static_cast<TObjectListBase&>(*frame.FObject);
        list.ClassInfo().Append(list, raw);
        static_cast<void>(element.release()); // the list owns it now
        FStack.push_back(
            {raw, elementClass, nullptr, nullptr, list.Count() - 1, FDepth, false, false, false});
    } else if (pToken == TJsonToken::EndArray) {
        FStack.pop_back();
    } else if (pToken == TJsonToken::StartArray) {
        throw EObjectFailure("A lista \"" + frame.FOwner->Name() + "\" ",
                             " traz uma lista no lugar de " + objectName(*frame.FClass, true) +
                                 ": a resposta não foi gravada." + kCheckService);
    }
}

} // namespace internal

std::unique_ptr<TObject> TConversorJSON::CriarObjetoRTTI(const TClassDescription& pclass) {
    return pclass.Create();
}

void TConversorJSON::SetValorPropriedade(TObject& pObjeto, const TPropertyDescription* pPropriedade,
                                         const TJsonTokenValue& pValor, TJsonToken pToken) {
    if (pPropriedade == nullptr || !pPropriedade->Writable()) {
        return;
    }
    const TPropertyDescription& property = *pPropriedade;
    const TPropertyKind kind = property.Kind();
    switch (pToken) {
    case TJsonToken::Integer: {
        const std::int64_t number = std::get<std::int64_t>(pValor);
        if (kind == TPropertyKind::Enumeration) {
            const auto& values = property.Enumeration().Values;
            if (number < 0 || static_cast<std::uint64_t>(number) >= values.size()) {
                throw EConversorJSON(std::to_string(number) + " não é um valor de " +
                                     property.Enumeration().Name + " (propriedade " +
                                     property.Name() + ")");
            }
            property.Store(pObjeto, number);
        } else if (kind == TPropertyKind::Integer) {
            property.Store(pObjeto, number);
        } else if (kind == TPropertyKind::Float || kind == TPropertyKind::DateTime) {
            property.Store(pObjeto, static_cast<double>(number));
        } else {
            typeMismatch(property, pToken);
        }
        break;
    }
    case TJsonToken::Float:
        if (kind == TPropertyKind::Float || kind == TPropertyKind::DateTime) {
            const double number = std::get<double>(pValor);
            if (!std::isfinite(number)) {
                outOfRange(property);
            }
            property.Store(pObjeto, number);
        } else {
            typeMismatch(property, pToken);
        }
        break;
    case TJsonToken::Boolean:
        if (kind == TPropertyKind::Enumeration &&
            &property.Enumeration() == &TEnumDescription::Boolean()) {
            property.Store(pObjeto, std::int64_t{std::get<bool>(pValor) ? 1 : 0});
        } else {
            typeMismatch(property, pToken);
        }
        break;
    case TJsonToken::String: {
        // By reference: a copy of the whole view, read back at once, waits on the caller's
        // two separate stores of it.
        const std::string_view& text = std::get<std::string_view>(pValor);
        switch (kind) {
        case TPropertyKind::Text:
            property.StoreText(pObjeto, text);
            break;
        case TPropertyKind::DateTime:
            property.Store(pObjeto, JsonToDate(text));
            break;
        case TPropertyKind::Float:
            break; // a text is never stored into a number
        case TPropertyKind::Enumeration: {
            const auto& values = property.Enumeration().Values;
            const auto value = std::find(values.begin(), values.end(), text);
            if (value == values.end()) {
                throw EConversorJSON("'" + printable(text) + "' não é um valor de " +
                                     property.Enumeration().Name + " (propriedade " +
                                     property.Name() + ")");
            }
            property.Store(pObjeto, std::int64_t{value - values.begin()});
            break;
        }
        default:
            typeMismatch(property, pToken);
        }
        break;
    }
    default:
        break; // null and structure tokens store nothing
    }
}

} // namespace ctavrin::binding
