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

class TextArena;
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
    virtual void ShareTexts(const std::shared_ptr<TextArena>& arena) { static_cast<void>(arena); }
};

// A list of objects. A list created with no arguments does not own its elements; once
// SetOwnsObjects(true) is called, releasing the list releases every element in it.
class TObjectListBase : public TObject {
public:
    ~TObjectListBase() override;

    bool OwnsObjects() const { return m_ownsObjects; }
    void SetOwnsObjects(bool owns) { m_ownsObjects = owns; }

    std::size_t Count() const { return m_items.size(); }
    TObject* Item(std::size_t index) const { return m_items.at(index).get(); }

    // Empties the list; an owning list releases its elements, one that does not own them
    // leaves them to their owner.
    void Clear();

protected:
    // Appends `element`. When this throws, nothing was appended and the caller still holds
    // the element.
    void AddObject(TObject* element);

    // Every element sits in a unique_ptr; a list that does not own its elements gives them
    // up (release) instead of deleting them.
    std::vector<std::unique_ptr<TObject>> m_items;

private:
    bool m_ownsObjects = false;
};

// A list of objects of class T (T derives from TObject and has a static ClassDescription()).
template <class T> class TObjectList final : public TObjectListBase {
public:
    T* operator[](std::size_t index) const { return static_cast<T*>(Item(index)); }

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
            explicit iterator(std::vector<std::unique_ptr<TObject>>::const_iterator position)
                : m_position(position) {}
            T* operator*() const { return static_cast<T*>(m_position->get()); }
            iterator& operator++() {
                ++m_position;
                return *this;
            }
            iterator operator++(int) {
                iterator before = *this;
                ++m_position;
                return before;
            }
            bool operator==(const iterator&) const = default;

        private:
            std::vector<std::unique_ptr<TObject>>::const_iterator m_position;
        };

        explicit TElements(const std::vector<std::unique_ptr<TObject>>& items) : m_list(items) {}
        iterator begin() const { return iterator(m_list.begin()); }
        iterator end() const { return iterator(m_list.end()); }
        std::size_t size() const { return m_list.size(); }

    private:
        const std::vector<std::unique_ptr<TObject>>& m_list;
    };
    TElements Items() const { return TElements(m_items); }

    // Appends `element`; an owning list takes it over.
    void Add(T* element) { AddObject(element); }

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

    // `store` == nullptr makes a property that cannot be written. `storeText`, for a writable
    // Text property, stores a text without making a std::string of it first.
    TPropertyDescription(std::string name, TPropertyKind kind, TLoad load, TStore store,
                         TClassOf classInfo = nullptr,
                         const TEnumDescription* enumeration = nullptr,
                         TStoreText storeText = nullptr);

    const std::string& Name() const { return m_name; }
    TPropertyKind Kind() const { return m_kind; }
    bool Writable() const { return m_store != nullptr; }

    // Stores `value` into the property of `object`, in place of what it held (an object held
    // before is released). The value's form must be the one of the property's kind.
    void Store(TObject& object, TPropertyValue&& value) const;
    // Text: stores `text` as Store does with the same text.
    void StoreText(TObject& object, std::string_view text) const;
    TPropertyReading Load(const TObject& object) const { return m_load(object); }

    // Enumeration: the names of its values, in order.
    const TEnumDescription& Enumeration() const;
    // Object and ObjectList: the class description of the property's class.
    const TClassDescription& PropertyClass() const;

private:
    std::string m_name;
    TPropertyKind m_kind;
    TLoad m_load;
    TStore m_store;
    TStoreText m_storeText;
    TClassOf m_class;
    const TEnumDescription* m_enum;
};

class TClassDescription {
public:
    using TCreate = std::unique_ptr<TObject> (*)();
    using TClassOf = TPropertyDescription::TClassOf;
    using TOwnElements = void (*)(TObject&);
    using TAppend = void (*)(TObject&, TObject*);

    // A record class: created with no arguments, with its properties in declared order.
    TClassDescription(std::string name, TCreate create,
                      std::vector<TPropertyDescription> properties);
    // A list class whose elements are of the class `element`.
    TClassDescription(std::string name, TCreate create, TClassOf element, TOwnElements ownElements,
                      TAppend append);

    const std::string& Name() const { return m_name; }

    // A new instance: a record with every property in its initial state, or an empty list
    // that does not yet own its elements.
    std::unique_ptr<TObject> Create() const { return m_create(); }

    const std::vector<TPropertyDescription>& Properties() const { return m_properties; }

    // The first property, in declared order, whose name equals `key`; the letters A-Z and a-z
    // compare without regard to case, every other character exactly. nullptr when none
    // matches (the empty key matches none).
    const TPropertyDescription* FindProperty(std::string_view key) const;
    // The same property, trying first the one declared after `previous` (a property of this
    // class, or nullptr): objects usually give their keys in declared order.
    const TPropertyDescription* FindProperty(std::string_view key,
                                             const TPropertyDescription* previous) const;

    bool IsList() const { return m_element != nullptr; }
    // List classes only.
    const TClassDescription& ElementClass() const;
    void OwnElements(TObject& list) const;
    // Appends `element` to `list`; when this throws, the caller still holds the element.
    void Append(TObject& list, TObject* element) const;

private:
    std::string m_name;
    TCreate m_create;
    std::vector<TPropertyDescription> m_properties;
    // No two names match the same key, so any match is the first one.
    bool m_distinctNames = true;
    TClassOf m_element = nullptr;
    TOwnElements m_ownElements = nullptr;
    TAppend m_append = nullptr;
};

// Builders of property descriptions from a class's reader and setter. Get and Set are
// pointers to member functions of C.

// Set takes a std::string or a std::string_view; Get returns either.
template <class C, auto Get, auto Set> TPropertyDescription TextProperty(std::string name) {
    return {std::move(name),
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

template <class C, auto Get, auto Set> TPropertyDescription IntegerProperty(std::string name) {
    return {std::move(name), TPropertyKind::Integer,
            [](const TObject& o) -> TPropertyReading {
                return std::int64_t{(static_cast<const C&>(o).*Get)()};
            },
            [](TObject& o, TPropertyValue&& v) {
                (static_cast<C&>(o).*Set)(std::get<std::int64_t>(v));
            }};
}

// Kind Float or DateTime.
template <class C, auto Get, auto Set>
TPropertyDescription NumberProperty(std::string name, TPropertyKind kind) {
    return {std::move(name), kind,
            [](const TObject& o) -> TPropertyReading {
                return double{(static_cast<const C&>(o).*Get)()};
            },
            [](TObject& o, TPropertyValue&& v) { (static_cast<C&>(o).*Set)(std::get<double>(v)); }};
}

// E is the enumeration's C++ type (an enum or bool); ordinals are its underlying values.
template <class C, class E, auto Get, auto Set>
TPropertyDescription EnumerationProperty(std::string name, const TEnumDescription& enumeration) {
    return {std::move(name),
            TPropertyKind::Enumeration,
            [](const TObject& o) -> TPropertyReading {
                return static_cast<std::int64_t>((static_cast<const C&>(o).*Get)());
            },
            [](TObject& o, TPropertyValue&& v) {
                (static_cast<C&>(o).*Set)(static_cast<E>(std::get<std::int64_t>(v)));
            },
            nullptr,
            &enumeration};
}

// P is the property's class; Get returns P*, Set takes std::unique_ptr<P>. `kind` is Object
// or ObjectList.
template <class C, class P, auto Get, auto Set>
TPropertyDescription ObjectProperty(std::string name, TPropertyKind kind) {
    return {std::move(name), kind,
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
