#include "binding/class_description.h"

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
                                           const TEnumDescription* pEnum)
    : FName(std::move(pName)), FKind(pKind), FLoad(pLoad), FStore(pStore), FClass(pClass),
      FEnum(pEnum) {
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
    : FName(std::move(pName)), FCreate(pCreate), FProperties(std::move(pProperties)) {}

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
