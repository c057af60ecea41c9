#include "binding/class_description.h"

#include <functional>

namespace ctavrin::binding {

namespace {

// Only the letters A-Z and a-z fold; every other character stays as it is.
char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool sameName(std::string_view pName, std::string_view pKey) {
    if (pName.size() != pKey.size()) {
        return false;
    }
    for (std::size_t i = 0; i < pName.size(); ++i) {
        if (pName[i] != pKey[i] && lowerAscii(pName[i]) != lowerAscii(pKey[i])) {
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
        for (auto& element : FItems) {
            static_cast<void>(element.release());
        }
    }
    FItems.clear();
}

void TObjectListBase::AddObject(TObject* pElement) {
    FItems.emplace_back(); // may throw: the caller still holds the element
    FItems.back().reset(pElement);
}

const TEnumDescription& TEnumDescription::Boolean() {
    static const TEnumDescription description{"Boolean", {"False", "True"}};
    return description;
}

TPropertyDescription::TPropertyDescription(std::string pName, TPropertyKind pKind, TLoad pLoad,
                                           TStore pStore, TClassOf pClass,
                                           const TEnumDescription* pEnum, TStoreText pStoreText)
    : FName(std::move(pName)), FKind(pKind), FLoad(pLoad), FStore(pStore),
      FStoreText(pStore != nullptr && pKind == TPropertyKind::Text ? pStoreText : nullptr),
      FClass(pClass), FEnum(pEnum) {
    const bool isObject = pKind == TPropertyKind::Object || pKind == TPropertyKind::ObjectList;
    if (isObject != (pClass != nullptr) ||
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

void TPropertyDescription::StoreText(TObject& pObjeto, std::string_view pText) const {
    if (FStoreText != nullptr) {
        FStoreText(pObjeto, pText);
    } else {
        Store(pObjeto, std::string(pText));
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
            if (sameName(FProperties[i].Name(), FProperties[j].Name())) {
                FDistinctNames = false;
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
    for (const TPropertyDescription& property : FProperties) {
        if (sameName(property.Name(), pKey)) {
            return &property;
        }
    }
    return nullptr;
}

const TPropertyDescription*
TClassDescription::FindProperty(std::string_view pKey,
                                const TPropertyDescription* pPrevious) const {
    if (FDistinctNames && pPrevious != nullptr && !pKey.empty()) {
        const TPropertyDescription* next = pPrevious + 1;
        if (std::less_equal<>()(FProperties.data(), pPrevious) &&
            std::less<>()(next, FProperties.data() + FProperties.size()) &&
            sameName(next->Name(), pKey)) {
            return next;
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

void TClassDescription::OwnElements(TObject& pList) const {
    if (FOwnElements == nullptr) {
        throw std::logic_error(FName + " is no list class");
    }
    FOwnElements(pList);
}

void TClassDescription::Append(TObject& pList, TObject* pElement) const {
    if (FAppend == nullptr) {
        throw std::logic_error(FName + " is no list class");
    }
    FAppend(pList, pElement);
}

} // namespace ctavrin::binding
