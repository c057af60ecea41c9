#pragma once
// Root object class, owning object lists and the class descriptions through which the
// JSON binder creates and fills objects of classes it does not otherwise know.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace ctavrin::binding {

class TTextArena;
class TClassDescription;

// A date and time as a count of days since 30 December 1899 at midnight; the time of day is
// the fraction of a day.
using TDateTime = double;

// Root of every class that the binder fills.
class TObject {
public:
    TObject() = default;
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;
    virtual ~TObject() = default;

    // The description of the object's own class.
    virtual const TClassDescription& ClassInfo() const = 0;

    // Offers the arena of texts that the binder shares among the objects of one reading.
    // Objects that keep their texts elsewhere ignore it.
    virtual void ShareTexts(const std::shared_ptr<TTextArena>& pArena) {
        static_cast<void>(pArena);
    }
};

// A list of objects. A list created with no arguments does not own its elements; once
// SetOwnsObjects(true) is called, releasing the list releases every element in it.
class TObjectListBase : public TObject {
public:
    ~TObjectListBase() override;

    bool OwnsObjects() const { return FOwnsObjects; }
    void SetOwnsObjects(bool pOwns) { FOwnsObjects = pOwns; }

    std::size_t Count() const { return FItems.size(); }
    TObject* Item(std::size_t pIndex) const { return FItems.at(pIndex).get(); }

    // Empties the list; an owning list releases its elements, one that does not own them
    // leaves them to their owner.
    void Clear();

protected:
    // Appends pElement. When this throws, nothing was appended and the caller still holds
    // the element.
    void AddObject(TObject* pElement);

    // Every element sits in a unique_ptr; a list that does not own its elements gives them
    // up (release) instead of deleting them.
    std::vector<std::unique_ptr<TObject>> FItems;

private:
    bool FOwnsObjects = false;
};

// A list of objects of class T (T derives from TObject and has a static ClassDescription()).
template <class T> class TObjectList final : public TObjectListBase {
public:
    T* operator[](std::size_t pIndex) const { return static_cast<T*>(Item(pIndex)); }

    // The elements in order, as T*: for (T* element : list.Items()).
    class TElements {
    public:
        class iterator {
        public:
            using iterator_category = std::forward_iterator_tag;
            using value_type = T*;
            using difference_type = std::ptrdiff_t;
            using pointer = T**;
            using reference = T*;

            iterator() = default;
            explicit iterator(std::vector<std::unique_ptr<TObject>>::const_iterator pPosition)
                : FPosition(pPosition) {}
            T* operator*() const { return static_cast<T*>(FPosition->get()); }
            iterator& operator++() {
                ++FPosition;
                return *this;
            }
            iterator operator++(int) {
                iterator before = *this;
                ++FPosition;
                return before;
            }
            bool operator==(const iterator&) const = default;

        private:
            std::vector<std::unique_ptr<TObject>>::const_iterator FPosition;
        };

        explicit TElements(const std::vector<std::unique_ptr<TObject>>& pItems) : FList(pItems) {}
        iterator begin() const { return iterator(FList.begin()); }
        iterator end() const { return iterator(FList.end()); }
        std::size_t size() const { return FList.size(); }

    private:
        const std::vector<std::unique_ptr<TObject>>& FList;
    };
    TElements Items() const { return TElements(FItems); }

    // Appends pElement; an owning list takes it over.
    void Add(T* pElement) { AddObject(pElement); }

    static const TClassDescription& ClassDescription();
    const TClassDescription& ClassInfo() const override { return ClassDescription(); }
};

// The kind of a property, as the binder sees it.
enum class TPropertyKind { Text, Integer, Float, DateTime, Enumeration, Object, ObjectList };

// The names of an enumeration's values, in ordinal order.
struct TEnumDescription {
    std::string Name;
    std::vector<std::string> Values;

    // The enumeration of false and true (ordinals 0 and 1).
    static const TEnumDescription& Boolean();
};

// A value to store into a property: text for Text; a whole number for Integer and for the
// ordinal of an Enumeration; a number for Float and DateTime; a new instance of the
// property's class for Object and ObjectList.
using TPropertyValue = std::variant<std::string, std::int64_t, double, std::unique_ptr<TObject>>;

// A property's current value, in the same forms; Object and ObjectList give the instance the
// property holds (nullptr when none), still owned by the object.
using TPropertyReading = std::variant<std::string, std::int64_t, double, const TObject*>;

class TPropertyDescription {
public:
    using TLoad = TPropertyReading (*)(const TObject&);
    using TStore = void (*)(TObject&, TPropertyValue&&);
    using TStoreText = void (*)(TObject&, std::string_view);
    using TClassOf = const TClassDescription& (*)();

    // pStore == nullptr makes a property that cannot be written. pStoreText, for a writable
    // Text property, stores a text without making a std::string of it first.
    TPropertyDescription(std::string pName, TPropertyKind pKind, TLoad pLoad, TStore pStore,
                         TClassOf pClass = nullptr, const TEnumDescription* pEnum = nullptr,
                         TStoreText pStoreText = nullptr);

    const std::string& Name() const { return FName; }
    TPropertyKind Kind() const { return FKind; }
    bool Writable() const { return FStore != nullptr; }

    // Stores pValor into the property of pObjeto, in place of what it held (an object held
    // before is released). The value's form must be the one of the property's kind.
    void Store(TObject& pObjeto, TPropertyValue&& pValor) const;
    // Text: stores pText as Store does with the same text.
    void StoreText(TObject& pObjeto, std::string_view pText) const;
    TPropertyReading Load(const TObject& pObjeto) const { return FLoad(pObjeto); }

    // Enumeration: the names of its values, in order.
    const TEnumDescription& Enumeration() const;
    // Object and ObjectList: the class description of the property's class.
    const TClassDescription& PropertyClass() const;

private:
    std::string FName;
    TPropertyKind FKind;
    TLoad FLoad;
    TStore FStore;
    TStoreText FStoreText;
    TClassOf FClass;
    const TEnumDescription* FEnum;
};

class TClassDescription {
public:
    using TCreate = std::unique_ptr<TObject> (*)();
    using TClassOf = TPropertyDescription::TClassOf;
    using TOwnElements = void (*)(TObject&);
    using TAppend = void (*)(TObject&, TObject*);

    // A record class: created with no arguments, with its properties in declared order.
    TClassDescription(std::string pName, TCreate pCreate,
                      std::vector<TPropertyDescription> pProperties);
    // A list class of the element class pElement.
    TClassDescription(std::string pName, TCreate pCreate, TClassOf pElement,
                      TOwnElements pOwnElements, TAppend pAppend);

    const std::string& Name() const { return FName; }

    // A new instance: a record with every property in its initial state, or an empty list
    // that does not yet own its elements.
    std::unique_ptr<TObject> Create() const { return FCreate(); }

    const std::vector<TPropertyDescription>& Properties() const { return FProperties; }

    // The first property, in declared order, whose name equals pKey; the letters A-Z and a-z
    // compare without regard to case, every other character exactly. nullptr when none
    // matches (the empty key matches none).
    const TPropertyDescription* FindProperty(std::string_view pKey) const;
    // The same property, trying first the one declared after pPrevious (a property of this
    // class, or nullptr): objects usually give their keys in declared order.
    const TPropertyDescription* FindProperty(std::string_view pKey,
                                             const TPropertyDescription* pPrevious) const;

    bool IsList() const { return FElement != nullptr; }
    // List classes only.
    const TClassDescription& ElementClass() const;
    void OwnElements(TObject& pList) const;
    // Appends pElement to pList; when this throws, the caller still holds the element.
    void Append(TObject& pList, TObject* pElement) const;

private:
    std::string FName;
    TCreate FCreate;
    std::vector<TPropertyDescription> FProperties;
    // No two names match the same key, so any match is the first one.
    bool FDistinctNames = true;
    TClassOf FElement = nullptr;
    TOwnElements FOwnElements = nullptr;
    TAppend FAppend = nullptr;
};

// Builders of property descriptions from a class's reader and setter. Get and Set are
// pointers to member functions of C.

// Set takes a std::string or a std::string_view; Get returns either.
template <class C, auto Get, auto Set> TPropertyDescription TextProperty(std::string pName) {
    return {std::move(pName),
            TPropertyKind::Text,
            [](const TObject& o) -> TPropertyReading {
                return std::string((static_cast<const C&>(o).*Get)());
            },
            [](TObject& o, TPropertyValue&& v) {
                (static_cast<C&>(o).*Set)(std::get<std::string>(std::move(v)));
            },
            nullptr,
            nullptr,
            [](TObject& o, std::string_view t) {
                if constexpr (std::is_invocable_v<decltype(Set), C&, std::string_view>) {
                    (static_cast<C&>(o).*Set)(t);
                } else {
                    (static_cast<C&>(o).*Set)(std::string(t));
                }
            }};
}

template <class C, auto Get, auto Set> TPropertyDescription IntegerProperty(std::string pName) {
    return {std::move(pName), TPropertyKind::Integer,
            [](const TObject& o) -> TPropertyReading {
                return std::int64_t{(static_cast<const C&>(o).*Get)()};
            },
            [](TObject& o, TPropertyValue&& v) {
                (static_cast<C&>(o).*Set)(std::get<std::int64_t>(v));
            }};
}

// Kind Float or DateTime.
template <class C, auto Get, auto Set>
TPropertyDescription NumberProperty(std::string pName, TPropertyKind pKind) {
    return {std::move(pName), pKind,
            [](const TObject& o) -> TPropertyReading {
                return double{(static_cast<const C&>(o).*Get)()};
            },
            [](TObject& o, TPropertyValue&& v) { (static_cast<C&>(o).*Set)(std::get<double>(v)); }};
}

// E is the enumeration's C++ type (an enum or bool); ordinals are its underlying values.
template <class C, class E, auto Get, auto Set>
TPropertyDescription EnumerationProperty(std::string pName, const TEnumDescription& pEnum) {
    return {std::move(pName),
            TPropertyKind::Enumeration,
            [](const TObject& o) -> TPropertyReading {
                return static_cast<std::int64_t>((static_cast<const C&>(o).*Get)());
            },
            [](TObject& o, TPropertyValue&& v) {
                (static_cast<C&>(o).*Set)(static_cast<E>(std::get<std::int64_t>(v)));
            },
            nullptr,
            &pEnum};
}

// P is the property's class; Get returns P*, Set takes std::unique_ptr<P>. pKind is Object
// or ObjectList.
template <class C, class P, auto Get, auto Set>
TPropertyDescription ObjectProperty(std::string pName, TPropertyKind pKind) {
    return {std::move(pName), pKind,
            [](const TObject& o) -> TPropertyReading {
                return static_cast<const TObject*>((static_cast<const C&>(o).*Get)());
            },
            [](TObject& o, TPropertyValue&& v) {
                auto& instance = std::get<std::unique_ptr<TObject>>(v);
                if (instance != nullptr && dynamic_cast<P*>(instance.get()) == nullptr) {
                    throw std::logic_error("object of another class for property of class " +
                                           P::ClassDescription().Name());
                }
                (static_cast<C&>(o).*Set)(std::unique_ptr<P>(static_cast<P*>(instance.release())));
            },
            &P::ClassDescription};
}

template <class T> const TClassDescription& TObjectList<T>::ClassDescription() {
    static const TClassDescription description(
        "TObjectList<" + T::ClassDescription().Name() + ">",
        []() -> std::unique_ptr<TObject> { return std::make_unique<TObjectList<T>>(); },
        &T::ClassDescription,
        [](TObject& l) { static_cast<TObjectList<T>&>(l).SetOwnsObjects(true); },
        [](TObject& l, TObject* e) {
            auto* element = dynamic_cast<T*>(e);
            if (element == nullptr) {
                throw std::logic_error("element of another class for " + ClassDescription().Name());
            }
            static_cast<TObjectList<T>&>(l).Add(element);
        });
    return description;
}

} // namespace ctavrin::binding
