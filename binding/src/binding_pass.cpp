#include "internal.h"

#include "common/text.h"

#include <algorithm>
#include <cmath>

namespace ctavrin::binding {

namespace {

bool isScalar(JsonToken token) {
    switch (token) {
    case JsonToken::Integer:
    case JsonToken::Float:
    case JsonToken::String:
    case JsonToken::Boolean:
    case JsonToken::Null:
        return true;
    default:
        return false;
    }
}

bool isObjectOrList(const TPropertyDescription& property) {
    return property.Kind() == TPropertyKind::Object || property.Kind() == TPropertyKind::ObjectList;
}

const char* tokenName(JsonToken token) {
    switch (token) {
    case JsonToken::Integer:
        return "um número inteiro";
    case JsonToken::Float:
        return "um número com fração";
    case JsonToken::Boolean:
        return "um valor lógico";
    case JsonToken::String:
        return "um texto";
    case JsonToken::StartObject:
        return "um objeto";
    default:
        return "um valor";
    }
}

const char* kindName(TPropertyKind kind) {
    switch (kind) {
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

[[noreturn]] void typeMismatch(const TPropertyDescription& property, const char* value) {
    throw EConversorJSON(std::string("Tipo incompatível: não é possível gravar ") + value +
                         " na propriedade " + property.Name() + " (" + kindName(property.Kind()) +
                         ")");
}

[[noreturn]] void typeMismatch(const TPropertyDescription& property, JsonToken token) {
    typeMismatch(property, tokenName(token));
}

[[noreturn]] void outOfRange(const TPropertyDescription& property) {
    throw EConversorJSON("Número fora do alcance: não cabe na propriedade " + property.Name() +
                         " (" + kindName(property.Kind()) + ")");
}

// How a message names an object of the class `classInfo`, with its article: "do título", and
// one element of a list of them: "um título".
std::string objectName(const TClassDescription& classInfo, bool oneElement = false) {
    if (classInfo.Name() == "TJSONResult") {
        return oneElement ? "uma operação" : "da operação";
    }
    if (classInfo.Name() == "TItems") {
        return oneElement ? "um título" : "do título";
    }
    return (oneElement ? "um objeto " : "do objeto ") + classInfo.Name();
}

// The text of `object`'s property id, when its class has one and it is filled.
std::string idOf(const TObject& object, const TClassDescription& classInfo) {
    if (const auto* id = classInfo.FindProperty("id");
        id != nullptr && id->Kind() == TPropertyKind::Text) {
        const auto value = id->Load(object);
        if (const auto* text = std::get_if<std::string>(&value)) {
            return *text;
        }
    }
    return {};
}

bool isIdKey(const TClassDescription& classInfo, std::string_view key) {
    const auto* id = classInfo.FindProperty("id");
    return id != nullptr && classInfo.FindProperty(key) == id;
}

} // namespace

namespace internal {

const std::string kObjectError = "Erro ao construir objeto\r\n";
const std::string kClassError = "Erro ao tratar propriedades do tipo clase\r\n";
const std::string kListError = "Erro ao converter lista";
const std::string kCheckService =
    " Confira o endereço do serviço nas configurações ou avise o responsável por ele.";

void BindingPass::Token(JsonToken token, const TJsonTokenValue& value, bool whole) {
    const bool opens = token == JsonToken::StartObject || token == JsonToken::StartArray;
    const bool closes = token == JsonToken::EndObject || token == JsonToken::EndArray;
    if (opens) {
        ++m_depth;
    }
    if (m_failed) {
        SeekIds(token, value);
    } else if (m_skipping > 0) {
        if (opens) {
            ++m_skipping;
        } else if (closes) {
            --m_skipping;
        }
    } else {
        try {
            if (m_stack.empty()) {
                TopLevel(token);
            } else if (Frame& frame = m_stack.back(); frame.m_awaitsValue) {
                FirstToken(frame, token);
            } else if (frame.m_isList) {
                construirJsonToObjetoLista(token);
            } else {
                construirJsonToObjeto(token, value, whole);
            }
        } catch (const EObjectFailure& e) {
            Fail(e.m_before, e.m_after);
        } catch (const std::exception& e) {
            Fail(std::string(e.what()) + " ", {});
        }
    }
    if (closes) {
        --m_depth;
    }
}

// The first token of the value of an object or object-list property.
void BindingPass::FirstToken(Frame& frame, JsonToken token) {
    frame.m_awaitsValue = false;
    if (isScalar(token)) {
        // A scalar: the property keeps its new, empty instance and nothing further is read
        // into it.
        m_stack.pop_back();
        return;
    }
    if (!frame.m_isList) {
        if (token != JsonToken::StartObject) {
            construirJsonToObjeto(token, std::monostate{}, false);
        }
        return; // the object's own start
    }
    if (token == JsonToken::StartObject) {
        // An object where the list should stand: read as a list, it would take the next
        // operations as its elements.
        throw EObjectFailure("A lista \"" + frame.m_owner->Name() + "\" ",
                             " traz um objeto no lugar da lista: a resposta não foi gravada." +
                                 kCheckService);
    }
    // The list's own start.
}

// The failure ends every filling on the stack; each adds its prefix, the outermost first.
// The objects of the place are noted, innermost first, with the ids they hold by now.
void BindingPass::Fail(std::string before, std::string after) {
    m_prefixes.clear();
    m_places.clear();
    for (auto frame = m_stack.rbegin(); frame != m_stack.rend(); ++frame) {
        if (!frame->m_isList) {
            m_prefixes.insert(0, kObjectError);
            std::string name = frame->m_owner != nullptr ? "de \"" + frame->m_owner->Name() + "\""
                                                         : objectName(*frame->m_class) + " nº " +
                                                               std::to_string(frame->m_index + 1);
            m_places.push_back({frame->m_class, std::move(name), frame->m_depth,
                                idOf(*frame->m_object, *frame->m_class)});
        }
        if (frame->m_owner != nullptr) {
            m_prefixes.insert(0, kClassError);
        }
    }
    m_before = std::move(before);
    m_after = std::move(after);
    m_failed = true;
    m_stack.clear();
    m_skipping = 0;
}

// After a failure: the ids of the objects that the message names and that had none yet,
// each from its own keys, up to its end.
void BindingPass::SeekIds(JsonToken token, const TJsonTokenValue& value) {
    for (Place& place : m_places) {
        if (!place.m_open || m_depth != place.m_depth) {
            place.m_idValueNext = false;
            continue;
        }
        if (place.m_idValueNext) {
            place.m_idValueNext = false;
            if (token == JsonToken::String) {
                place.m_id = std::get<std::string_view>(value);
            }
        } else if (token == JsonToken::PropertyName) {
            place.m_idValueNext =
                place.m_id.empty() && isIdKey(*place.m_class, std::get<std::string_view>(value));
        } else if (token == JsonToken::EndObject) {
            place.m_open = false;
        }
    }
}

std::string BindingPass::Message() const {
    std::string place;
    for (const Place& object : m_places) {
        place += (place.empty() ? "" : " ") + object.m_name;
        if (!object.m_id.empty()) {
            place += " (id " + printable(object.m_id) + ")";
        }
    }
    if (place.empty()) {
        // Nothing to name: the text without the blank that would stand before the place.
        std::string before = m_before;
        if (!before.empty() && before.back() == ' ') {
            before.pop_back();
        }
        return m_prefixes + before + m_after;
    }
    return m_prefixes + m_before + place + m_after;
}

std::unique_ptr<TObject> BindingPass::Create(const TClassDescription& classInfo) {
    auto object = TConversorJSON::CriarObjetoRTTI(classInfo);
    object->ShareTexts(m_arena);
    return object;
}

// Top level of the selected value: each start-object becomes a record of the element
// class; every other token is skipped.
void BindingPass::TopLevel(JsonToken token) {
    if (token == JsonToken::StartObject) {
        auto record = Create(m_class);
        TObject* raw = record.get();
        m_result.ClassInfo().Append(m_result, raw);
        static_cast<void>(record.release()); // the result list owns it now
        m_stack.push_back(
            {raw, &m_class, nullptr, nullptr, m_result.Count() - 1, m_depth, false, false, false});
    }
}

// One token of an object's filling.
void BindingPass::construirJsonToObjeto(JsonToken token, const TJsonTokenValue& value, bool whole) {
    Frame& frame = m_stack.back();
    if (frame.m_skipValue) {
        frame.m_skipValue = false;
        if (token == JsonToken::StartObject || token == JsonToken::StartArray) {
            m_skipping = 1;
            return;
        }
    }
    switch (token) {
    case JsonToken::PropertyName: {
        const auto key = std::get<std::string_view>(value);
        frame.m_current = frame.m_class->FindProperty(key, frame.m_current);
        if (frame.m_current == nullptr) {
            frame.m_skipValue = true;
        } else if (isObjectOrList(*frame.m_current)) {
            TratarPropriedadeClasse(*frame.m_object, *frame.m_current);
        }
        break;
    }
    case JsonToken::EndObject:
        m_stack.pop_back();
        break;
    case JsonToken::StartObject:
        // An object where the current property's own value has already been read or can
        // take none: under a key of a scalar kind (or inside an array under it), no object
        // fits, a type mismatch; after the value of an object or object-list property, or
        // under a property that cannot be written, it is skipped whole. With no current
        // property (inside an array under a key of kind object), its tokens are read by this
        // filling.
        if (frame.m_current != nullptr) {
            if (!frame.m_current->Writable() || isObjectOrList(*frame.m_current)) {
                m_skipping = 1;
                break;
            }
            typeMismatch(*frame.m_current, token);
        }
        break;
    case JsonToken::String:
        if (frame.m_current != nullptr && frame.m_current->Kind() == TPropertyKind::Text &&
            frame.m_current->Writable() &&
            std::get<std::string_view>(value).find('\0') != std::string_view::npos) {
            // No text column takes it, and whatever stood after it would be lost.
            throw EObjectFailure("O texto do campo \"" + frame.m_current->Name() + "\" ",
                                 " contém o caractere nulo (U+0000), que não pode ser gravado. "
                                 "Peça ao responsável pelo serviço que corrija o cadastro.");
        }
        TConversorJSON::SetValorPropriedade(*frame.m_object, frame.m_current, value, token);
        break;
    case JsonToken::Float:
        // A whole number beyond the range of a 64-bit integer comes as a float token; it is
        // named for what it is.
        if (whole && frame.m_current != nullptr && frame.m_current->Writable()) {
            const TPropertyKind kind = frame.m_current->Kind();
            if (kind == TPropertyKind::Integer || kind == TPropertyKind::Enumeration) {
                outOfRange(*frame.m_current);
            }
            if (kind != TPropertyKind::Float && kind != TPropertyKind::DateTime) {
                typeMismatch(*frame.m_current, JsonToken::Integer);
            }
        }
        TConversorJSON::SetValorPropriedade(*frame.m_object, frame.m_current, value, token);
        break;
    default:
        TConversorJSON::SetValorPropriedade(*frame.m_object, frame.m_current, value, token);
        break;
    }
}

// Gives the property a new instance of its class, in place of what it held, before any
// token of its value is read; the value's tokens then fill that instance.
void BindingPass::TratarPropriedadeClasse(TObject& object, const TPropertyDescription& property) {
    try {
        const TClassDescription& description = property.PropertyClass();
        auto instance = Create(description);
        TObject* raw = instance.get();
        property.Store(object, std::move(instance));
        if (property.Kind() == TPropertyKind::ObjectList) {
            // construirJsonToObjetoLista begins: the list owns its elements.
            description.OwnElements(*raw);
            m_stack.push_back({raw, &description.ElementClass(), nullptr, &property, 0, m_depth,
                               true, true, false});
        } else {
            m_stack.push_back(
                {raw, &description, nullptr, &property, 0, m_depth + 1, false, true, false});
        }
    } catch (const std::exception& e) {
        throw EConversorJSON(kClassError + e.what());
    }
}

// One token of a list's filling: each start-object becomes a new element, end-array ends
// the list, scalars are skipped. An array inside the list is no element: read as the list
// goes, its end would end the list and leave the elements after it out.
void BindingPass::construirJsonToObjetoLista(JsonToken token) {
    Frame& frame = m_stack.back();
    if (token == JsonToken::StartObject) {
        const TClassDescription* elementClass = frame.m_class;
        auto element = Create(*elementClass);
        TObject* raw = element.get();
        auto& list = static_cast<TObjectListBase&>(*frame.m_object);
        list.ClassInfo().Append(list, raw);
        static_cast<void>(element.release()); // the list owns it now
        m_stack.push_back(
            {raw, elementClass, nullptr, nullptr, list.Count() - 1, m_depth, false, false, false});
    } else if (token == JsonToken::EndArray) {
        m_stack.pop_back();
    } else if (token == JsonToken::StartArray) {
        throw EObjectFailure("A lista \"" + frame.m_owner->Name() + "\" ",
                             " traz uma lista no lugar de " + objectName(*frame.m_class, true) +
                                 ": a resposta não foi gravada." + kCheckService);
    }
}

} // namespace internal

std::unique_ptr<TObject> TConversorJSON::CriarObjetoRTTI(const TClassDescription& pclass) {
    return pclass.Create();
}

void TConversorJSON::SetValorPropriedade(TObject& object, const TPropertyDescription* described,
                                         const TJsonTokenValue& value, JsonToken token) {
    if (described == nullptr || !described->Writable()) {
        return;
    }
    const TPropertyDescription& property = *described;
    const TPropertyKind kind = property.Kind();
    switch (token) {
    case JsonToken::Integer: {
        const std::int64_t number = std::get<std::int64_t>(value);
        if (kind == TPropertyKind::Enumeration) {
            const auto& values = property.Enumeration().Values;
            if (number < 0 || static_cast<std::uint64_t>(number) >= values.size()) {
                throw EConversorJSON(std::to_string(number) + " não é um valor de " +
                                     property.Enumeration().Name + " (propriedade " +
                                     property.Name() + ")");
            }
            property.Store(object, number);
        } else if (kind == TPropertyKind::Integer) {
            property.Store(object, number);
        } else if (kind == TPropertyKind::Float || kind == TPropertyKind::DateTime) {
            property.Store(object, static_cast<double>(number));
        } else {
            typeMismatch(property, token);
        }
        break;
    }
    case JsonToken::Float:
        if (kind == TPropertyKind::Float || kind == TPropertyKind::DateTime) {
            const double number = std::get<double>(value);
            if (!std::isfinite(number)) {
                outOfRange(property);
            }
            property.Store(object, number);
        } else {
            typeMismatch(property, token);
        }
        break;
    case JsonToken::Boolean:
        if (kind == TPropertyKind::Enumeration &&
            &property.Enumeration() == &TEnumDescription::Boolean()) {
            property.Store(object, std::int64_t{std::get<bool>(value) ? 1 : 0});
        } else {
            typeMismatch(property, token);
        }
        break;
    case JsonToken::String: {
        // By reference: a copy of the whole view, read back at once, waits on the caller's
        // two separate stores of it.
        const std::string_view& text = std::get<std::string_view>(value);
        switch (kind) {
        case TPropertyKind::Text:
            property.StoreText(object, text);
            break;
        case TPropertyKind::DateTime:
            property.Store(object, JsonToDate(text));
            break;
        case TPropertyKind::Float:
            break; // a text is never stored into a number
        case TPropertyKind::Enumeration: {
            const auto& values = property.Enumeration().Values;
            const auto found = std::find(values.begin(), values.end(), text);
            if (found == values.end()) {
                throw EConversorJSON("'" + printable(text) + "' não é um valor de " +
                                     property.Enumeration().Name + " (propriedade " +
                                     property.Name() + ")");
            }
            property.Store(object, std::int64_t{found - values.begin()});
            break;
        }
        default:
            typeMismatch(property, token);
        }
        break;
    }
    default:
        break; // null and structure tokens store nothing
    }
}

} // namespace ctavrin::binding
