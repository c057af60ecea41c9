/*
 * Describes bindable classes at run time: a class description holds a name, a factory and property
 * descriptions whose callbacks load and store values, or, for a list class, callbacks that give
 * the element class, take ownership and append. Property names match with ASCII letter case
 * folded. Each class records at construction whether two of its names clash, which decides whether
 * FindProperty may use the previous match as a hint. Object lists hold elements in unique pointers
 * and release, rather than delete, those they do not own.
 */
#include "binding/class_description.h"

#include <functional>

namespace ctavrin::binding {

namespace {

// Only the letters A-Z and a-z fold; every other character stays as it is.
char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Equal when the lengths match and each pair of characters is equal or folds to the same letter:
// "Status" matches "STATUS" but not "Statu".
bool sameName(std::string_view name, std::string_view key) {
    if (name.size() != key.size()) {
        return false;
    }
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] != key[i] && lowerAscii(name[i]) != lowerAscii(key[i])) {
            return false;
        }
    }
    return true;
}

} // namespace

TObjectListBase::~TObjectListBase() {
    Clear();
}

// A list that does not own its elements releases each pointer first, so clearing, also from the
// destructor, never deletes them.
void TObjectListBase::Clear() {
    if (!m_ownsObjects) {
        for (auto& element : m_items) {
            static_cast<void>(element.release());
        }
    }
    m_items.clear();
}

void TObjectListBase::AddObject(TObject* element) {
    m_items.emplace_back(); // may throw: the caller still holds the element
    m_items.back().reset(element);
}

const TEnumDescription& TEnumDescription::Boolean() {
    static const TEnumDescription description{"Boolean", {"False", "True"}};
    return description;
}

TPropertyDescription::TPropertyDescription(std::string name, TPropertyKind kind, TLoad load,
                                           TStore store, TClassOf classInfo,
                                           const TEnumDescription* enumeration,
                                           TStoreText storeText)
    : m_name(std::move(name)), m_kind(kind), m_load(load), m_store(store),
      m_storeText(store != nullptr && kind == TPropertyKind::Text ? storeText : nullptr),
      m_class(classInfo), m_enum(enumeration) {
    // Object and object-list properties need a class callback and only they may have one.
    // Enumeration properties need their enumeration and only they may have one. The text store
    // hook is kept only for a writable text property, so StoreText otherwise falls back to Store.
    const bool isObject = kind == TPropertyKind::Object || kind == TPropertyKind::ObjectList;
    if (isObject != (classInfo != nullptr) ||
        (kind == TPropertyKind::Enumeration) != (enumeration != nullptr)) {
        throw std::logic_error("incomplete description of property " + m_name);
    }
}

void TPropertyDescription::Store(TObject& object, TPropertyValue&& value) const {
    if (m_store == nullptr) {
        throw std::logic_error("property " + m_name + " cannot be written");
    }
    m_store(object, std::move(value));
}

void TPropertyDescription::StoreText(TObject& object, std::string_view text) const {
    if (m_storeText != nullptr) {
        m_storeText(object, text);
    } else {
        Store(object, std::string(text));
    }
}

const TEnumDescription& TPropertyDescription::Enumeration() const {
    if (m_enum == nullptr) {
        throw std::logic_error("property " + m_name + " is no enumeration");
    }
    return *m_enum;
}

const TClassDescription& TPropertyDescription::PropertyClass() const {
    if (m_class == nullptr) {
        throw std::logic_error("property " + m_name + " holds no object");
    }
    return m_class();
}

TClassDescription::TClassDescription(std::string name, TCreate create,
                                     std::vector<TPropertyDescription> properties)
    : m_name(std::move(name)), m_create(create), m_properties(std::move(properties)) {
    // Compares every pair once; a single clash such as "id" and "ID" turns off the hint of the
    // two-argument FindProperty for this class.
    for (std::size_t i = 0; i < m_properties.size(); ++i) {
        for (std::size_t j = i + 1; j < m_properties.size(); ++j) {
            if (sameName(m_properties[i].Name(), m_properties[j].Name())) {
                m_distinctNames = false;
            }
        }
    }
}

TClassDescription::TClassDescription(std::string name, TCreate create, TClassOf element,
                                     TOwnElements ownElements, TAppend append)
    : m_name(std::move(name)), m_create(create), m_element(element), m_ownElements(ownElements),
      m_append(append) {}

const TPropertyDescription* TClassDescription::FindProperty(std::string_view key) const {
    if (key.empty()) {
        return nullptr;
    }
    for (const TPropertyDescription& property : m_properties) {
        if (sameName(property.Name(), key)) {
            return &property;
        }
    }
    return nullptr;
}

const TPropertyDescription*
TClassDescription::FindProperty(std::string_view key, const TPropertyDescription* previous) const {
    // Fast path for keys in declaration order: after "id" matched property 0, key "nome" is tried
    // against property 1 alone. std::less gives a total order, so it can test that previous lies
    // in this class's array and has a successor. Otherwise, or on a miss, the whole list is
    // scanned.
    if (m_distinctNames && previous != nullptr && !key.empty()) {
        const TPropertyDescription* next = previous + 1;
        if (std::less_equal<>()(m_properties.data(), previous) &&
            std::less<>()(next, m_properties.data() + m_properties.size()) &&
            sameName(next->Name(), key)) {
            return next;
        }
    }
    return FindProperty(key);
}

const TClassDescription& TClassDescription::ElementClass() const {
    if (m_element == nullptr) {
        throw std::logic_error(m_name + " is no list class");
    }
    return m_element();
}

void TClassDescription::OwnElements(TObject& list) const {
    if (m_ownElements == nullptr) {
        throw std::logic_error(m_name + " is no list class");
    }
    m_ownElements(list);
}

void TClassDescription::Append(TObject& list, TObject* element) const {
    if (m_append == nullptr) {
        throw std::logic_error(m_name + " is no list class");
    }
    m_append(list, element);
}

} // namespace ctavrin::binding
