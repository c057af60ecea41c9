#include "binding/class_description.h"

#include <functional>

namespace ctavrin::binding {

namespace {

// Only the letters A-Z and a-z fold; every other character stays as it is.
char Minuscula(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool MesmoNome(std::string_view pNome, std::string_view pChave) {
    if (pNome.size() != pChave.size()) {
        return false;
    }
    for (std::size_t i = 0; i < pNome.size(); ++i) {
        if (pNome[i] != pChave[i] && Minuscula(pNome[i]) != Minuscula(pChave[i])) {
            return false;
        }
    }
    return true;
}

} // namespace

TObjectListBase::~TObjectListBase() {
    Clear();
}

void TObjectListBase::Clear() {
    if (!FOwnsObjects) {
        for (auto& elemento : FItems) {
            static_cast<void>(elemento.release());
        }
    }
    FItems.clear();
}

void TObjectListBase::AddObject(TObject* pElemento) {
    FItems.emplace_back(); // may throw: the caller still holds the element
    FItems.back().reset(pElemento);
}

const TEnumDescription& TEnumDescription::Boolean() {
    static const TEnumDescription descricao{"Boolean", {"False", "True"}};
    return descricao;
}

TPropertyDescription::TPropertyDescription(std::string pName, TPropertyKind pKind, TLoad pLoad,
                                           TStore pStore, TClassOf pClass,
                                           const TEnumDescription* pEnum, TStoreText pStoreText)
    : FName(std::move(pName)), FKind(pKind), FLoad(pLoad), FStore(pStore),
      FStoreText(pStore != nullptr && pKind == TPropertyKind::Text ? pStoreText : nullptr),
      FClass(pClass), FEnum(pEnum) {
    const bool objeto = pKind == TPropertyKind::Object || pKind == TPropertyKind::ObjectList;
    if (objeto != (pClass != nullptr) ||
        (pKind == TPropertyKind::Enumeration) != (pEnum != nullptr)) {
        throw std::logic_error("incomplete description of property " + FName);
    }
}

void TPropertyDescription::Store(TObject& pObjeto, TPropertyValue&& pValor) const {
    if (FStore == nullptr) {
        throw std::logic_error("property " + FName + " cannot be written");
    }
    FStore(pObjeto, std::move(pValor));
}

void TPropertyDescription::StoreText(TObject& pObjeto, std::string_view pTexto) const {
    if (FStoreText != nullptr) {
        FStoreText(pObjeto, pTexto);
    } else {
        Store(pObjeto, std::string(pTexto));
    }
}

const TEnumDescription& TPropertyDescription::Enumeration() const {
    if (FEnum == nullptr) {
        throw std::logic_error("property " + FName + " is no enumeration");
    }
    return *FEnum;
}

const TClassDescription& TPropertyDescription::PropertyClass() const {
    if (FClass == nullptr) {
        throw std::logic_error("property " + FName + " holds no object");
    }
    return FClass();
}

TClassDescription::TClassDescription(std::string pName, TCreate pCreate,
                                     std::vector<TPropertyDescription> pProperties)
    : FName(std::move(pName)), FCreate(pCreate), FProperties(std::move(pProperties)) {
    for (std::size_t i = 0; i < FProperties.size(); ++i) {
        for (std::size_t j = i + 1; j < FProperties.size(); ++j) {
            if (MesmoNome(FProperties[i].Name(), FProperties[j].Name())) {
                FNomesDistintos = false;
            }
        }
    }
}

TClassDescription::TClassDescription(std::string pName, TCreate pCreate, TClassOf pElement,
                                     TOwnElements pOwnElements, TAppend pAppend)
    : FName(std::move(pName)), FCreate(pCreate), FElement(pElement), FOwnElements(pOwnElements),
      FAppend(pAppend) {}

const TPropertyDescription* TClassDescription::FindProperty(std::string_view pKey) const {
    if (pKey.empty()) {
        return nullptr;
    }
    for (const TPropertyDescription& propriedade : FProperties) {
        if (MesmoNome(propriedade.Name(), pKey)) {
            return &propriedade;
        }
    }
    return nullptr;
}

const TPropertyDescription*
TClassDescription::FindProperty(std::string_view pKey,
                                const TPropertyDescription* pAnterior) const {
    if (FNomesDistintos && pAnterior != nullptr && !pKey.empty()) {
        const TPropertyDescription* proxima = pAnterior + 1;
        if (std::less_equal<>()(FProperties.data(), pAnterior) &&
            std::less<>()(proxima, FProperties.data() + FProperties.size()) &&
            MesmoNome(proxima->Name(), pKey)) {
            return proxima;
        }
    }
    return FindProperty(pKey);
}

const TClassDescription& TClassDescription::ElementClass() const {
    if (FElement == nullptr) {
        throw std::logic_error(FName + " is no list class");
    }
    return FElement();
}

void TClassDescription::OwnElements(TObject& pLista) const {
    if (FOwnElements == nullptr) {
        throw std::logic_error(FName + " is no list class");
    }
    FOwnElements(pLista);
}

void TClassDescription::Append(TObject& pLista, TObject* pElemento) const {
    if (FAppend == nullptr) {
        throw std::logic_error(FName + " is no list class");
    }
    FAppend(pLista, pElemento);
}

} // namespace ctavrin::binding
