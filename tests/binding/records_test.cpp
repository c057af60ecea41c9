// Records, lists and class descriptions.

#include "binding/records.h"
#include "sample.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ctavrin::binding {
namespace {

using fixtures::Probe;
using fixtures::Sample;

// Collects the property names in the order Properties() yields them, so the tests below check
// declared order and not just membership.
std::vector<std::string> propertyNames(const TClassDescription& classInfo) {
    std::vector<std::string> names;
    for (const auto& property : classInfo.Properties()) {
        names.push_back(property.Name());
    }
    return names;
}

// Each title property is plain text. The operation record differs only in "operations_titles",
// which is a list of titles. Every property of both classes must be writable.
TEST(Records, PropertiesInDeclaredOrderWithTheirKinds) {
    EXPECT_EQ(
        propertyNames(TItems::ClassDescription()),
        (std::vector<std::string>{
            "id",           "uuid",          "company_id",   "merchants_id",   "buyers_id",
            "additions_id", "operations_id", "total",        "balance",        "localization",
            "bank_number",  "bank_agency",   "bank_account", "our_number",     "days_compensation",
            "status",       "payment_date",  "due_date",     "published_date", "created_at",
            "updated_at",   "deleted_at",    "title_type",   "buyer"}));
    EXPECT_EQ(propertyNames(TJSONResult::ClassDescription()),
              (std::vector<std::string>{"id", "uuid", "company_id", "merchants_id", "additions_id",
                                        "titles_count", "titles_total", "status", "created_at",
                                        "updated_at", "deleted_at", "operations_titles"}));
    // The loop runs over the addresses of the two descriptions, so each test case sees the very
    // object that ClassDescription() returns.
    for (const auto* description :
         {&TItems::ClassDescription(), &TJSONResult::ClassDescription()}) {
        for (const auto& property : description->Properties()) {
            EXPECT_TRUE(property.Writable()) << property.Name();
            // Of the two classes, only "operations_titles" is expected to be an object list. All
            // others are text, including ids, amounts and dates.
            const auto expected = property.Name() == "operations_titles" ? TPropertyKind::ObjectList
                                                                         : TPropertyKind::Text;
            EXPECT_EQ(property.Kind(), expected) << property.Name();
        }
    }
    const auto* titles = TJSONResult::ClassDescription().FindProperty("operations_titles");
    // ASSERT stops the test here, so the dereferences below never touch a null pointer.
    ASSERT_NE(titles, nullptr);
    // The descriptions are compared by address. The test therefore requires each
    // ClassDescription() call to return the same shared instance. The list's element class leads
    // back to TItems, which links an operation to its titles.
    EXPECT_EQ(&titles->PropertyClass(), &TTitleList::ClassDescription());
    EXPECT_EQ(&TTitleList::ClassDescription().ElementClass(), &TItems::ClassDescription());
}

// A new record, created through its class description, holds the empty text in every text
// property and no title list.
TEST(Records, NewRecordIsEmpty) {
    for (const auto* description :
         {&TItems::ClassDescription(), &TJSONResult::ClassDescription()}) {
        const auto object = description->Create();
        // ASSERT_EQ leaves the whole test on failure, not just this loop pass. Later checks would
        // be meaningless for an object of the wrong class.
        ASSERT_EQ(&object->ClassInfo(), description);
        int texts = 0;
        for (const auto& property : description->Properties()) {
            // Load returns a variant. If it holds a different alternative, std::get throws, and
            // the test fails.
            const auto value = property.Load(*object);
            if (property.Kind() == TPropertyKind::Text) {
                EXPECT_EQ(std::get<std::string>(value), "") << property.Name();
                ++texts;
            } else {
                EXPECT_EQ(std::get<const TObject*>(value), nullptr) << property.Name();
            }
        }
        // TItems has 24 properties, all text, so all 24 count. TJSONResult has 12 properties, and
        // one of them is the title list, so 11 count.
        EXPECT_EQ(texts, description == &TItems::ClassDescription() ? 24 : 11);
    }
}

struct LookupCase {
    // The accessor is stored rather than its result. It is called in the test body, so the
    // description is fetched when the case runs, not when the value list is built.
    const TClassDescription& (*description)();
    std::string key;
    const char* found; // nullptr: no property
};

class Lookup : public testing::TestWithParam<LookupCase> {};

TEST_P(Lookup, ByJsonKey) {
    const auto& testCase = GetParam();
    const auto* property = testCase.description().FindProperty(testCase.key);
    if (testCase.found == nullptr) {
        // gtest evaluates the streamed message only when the check fails. In that case property is
        // non-null, so the dereference is reached only with a real property.
        EXPECT_EQ(property, nullptr) << property->Name();
    } else {
        ASSERT_NE(property, nullptr);
        EXPECT_EQ(property->Name(), testCase.found);
    }
}

// The keys here show that matching folds only A-Z case. There is no trimming, and an embedded NUL
// counts as a character: the three-byte "id\0" does not match "id". The non-ASCII key is split
// into two literals so that the 'd' is not read as part of the hex escape.
INSTANTIATE_TEST_SUITE_P(
    Records, Lookup,
    testing::Values(LookupCase{&TJSONResult::ClassDescription, "id", "id"},
                    LookupCase{&TJSONResult::ClassDescription, "ID", "id"},
                    LookupCase{&TJSONResult::ClassDescription, "Id", "id"},
                    LookupCase{&TJSONResult::ClassDescription, "iD", "id"},
                    LookupCase{&TItems::ClassDescription, "Days_Compensation", "days_compensation"},
                    LookupCase{&TJSONResult::ClassDescription, "OPERATIONS_TITLES",
                               "operations_titles"},
                    LookupCase{&TJSONResult::ClassDescription, " id", nullptr},
                    LookupCase{&TJSONResult::ClassDescription, "id ", nullptr},
                    LookupCase{&TJSONResult::ClassDescription, "i d", nullptr},
                    LookupCase{&TJSONResult::ClassDescription, "", nullptr},
                    LookupCase{&TItems::ClassDescription, "operations_titles", nullptr},
                    // Only A-Z fold: '_' is not '-' nor the character 32 places away from it.
                    LookupCase{&TItems::ClassDescription, "title-type", nullptr},
                    LookupCase{&TItems::ClassDescription, "title\x7ftype", nullptr},
                    LookupCase{&TItems::ClassDescription, std::string("id\0", 3), nullptr},
                    // Non-ASCII letters compare exactly ("İd" is not "id").
                    LookupCase{&TJSONResult::ClassDescription,
                               "\xC4\xB0"
                               "d",
                               nullptr}));

// The look-up that tries the property after the previous one first finds what the plain
// look-up finds: in order, out of order, and when two names match the same key (then only
// the first one in declared order).
TEST(Records, LookupFromThePreviousFirst) {
    // The load and store functions are stubs, since only look-up is exercised on this hand-built
    // description.
    const auto load = [](const TObject&) -> TPropertyReading { return std::string(); };
    const auto store = [](TObject&, TPropertyValue&&) {};
    // "id" and "ID" both match the key "Id", which lets the test check which duplicate wins.
    const TClassDescription repeated(
        "TRepetidos", nullptr,
        {TPropertyDescription("id", TPropertyKind::Text, load, store),
         TPropertyDescription("x", TPropertyKind::Text, load, store),
         TPropertyDescription("ID", TPropertyKind::Text, load, store)});
    const auto& props = repeated.Properties();
    // The search starts after props[1], but it must still return props[0], the first match in
    // declared order, rather than the later props[2].
    EXPECT_EQ(repeated.FindProperty("Id", &props[1]), &props[0]);
    EXPECT_EQ(repeated.FindProperty("x", &props[0]), &props[1]);
    EXPECT_EQ(repeated.FindProperty("y", &props[0]), nullptr);

    const auto& title = TItems::ClassDescription();
    const auto& fields = title.Properties();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        // Each field is tried with four hints: itself, the last field, the first field and no hint
        // at all. Every variant must land on the same field.
        for (const TPropertyDescription* previous :
             {&fields[i], &fields.back(), &fields.front(),
              static_cast<const TPropertyDescription*>(nullptr)}) {
            EXPECT_EQ(title.FindProperty(fields[i].Name(), previous), &fields[i]);
        }
        if (i + 1 < fields.size()) {
            // This is the common case, where the key is the property right after the previous one.
            EXPECT_EQ(title.FindProperty(fields[i + 1].Name(), &fields[i]), &fields[i + 1]);
        }
    }
    EXPECT_EQ(title.FindProperty("", &fields[0]), nullptr);
    // A hint into TItems does not make a key from another class match.
    EXPECT_EQ(title.FindProperty("operations_titles", &fields[5]), nullptr);
}

TEST(Records, TextStoredUnchanged) {
    TItems title;
    const auto* total = TItems::ClassDescription().FindProperty("total");
    ASSERT_NE(total, nullptr);
    // The value is stored exactly as given, with no trimming or number parsing, so the surrounding
    // spaces of " 12.50 " survive.
    total->Store(title, std::string(" 12.50 "));
    EXPECT_EQ(title.total(), " 12.50 ");
    // The setter and Load must round-trip UTF-8 text, quotes and a newline byte for byte.
    title.Setbuyer("Ação \"Ltda\"\n");
    EXPECT_EQ(std::get<std::string>(TItems::ClassDescription().FindProperty("buyer")->Load(title)),
              "Ação \"Ltda\"\n");
}

// The list class: created empty and not owning; made to own; appends in order; an owning
// list releases its elements, a list that does not own them leaves them alone.
TEST(Lists, ListClassDescription) {
    const auto& description = TObjectList<Probe>::ClassDescription();
    ASSERT_TRUE(description.IsList());
    EXPECT_EQ(&description.ElementClass(), &Probe::ClassDescription());
    EXPECT_FALSE(Probe::ClassDescription().IsList());

    // Alive counts the Probe objects currently in existence, as the checks below read it. It is
    // reset so that earlier tests do not skew the counts.
    Probe::Alive = 0;
    auto list = description.Create();
    // dynamic_cast to a reference throws std::bad_cast if Create built something other than a list
    // of Probe.
    auto& probes = dynamic_cast<TObjectList<Probe>&>(*list);
    EXPECT_FALSE(probes.OwnsObjects());
    EXPECT_EQ(probes.Count(), 0u);

    auto foreign = std::make_unique<Probe>();
    description.Append(probes, foreign.get());
    // Destroying a list that does not own its elements must leave the appended probe alive. The
    // probe is then freed through its own unique_ptr, bringing Alive back to 0.
    list.reset();
    EXPECT_EQ(Probe::Alive, 1); // not owned: still alive
    foreign.reset();

    list = description.Create();
    // OwnElements switches the fresh list to owning mode before any element is added.
    description.OwnElements(*list);
    auto& owned = static_cast<TObjectList<Probe>&>(*list);
    EXPECT_TRUE(owned.OwnsObjects());
    for (const char* id : {"a", "b", "c"}) {
        auto probe = std::make_unique<Probe>();
        probe->Setid(id);
        // release() hands each probe to the owning list, which becomes responsible for destroying
        // it.
        description.Append(owned, probe.release());
    }
    std::string ids;
    // Items() must keep append order: a, b, then c.
    for (Probe* probe : owned.Items()) {
        ids += probe->id();
    }
    EXPECT_EQ(ids, "abc");
    EXPECT_EQ(Probe::Alive, 3);
    // Destroying the owning list destroys all three probes.
    list.reset();
    EXPECT_EQ(Probe::Alive, 0);
}

TEST(Lists, ElementOfAnotherClassRefused) {
    auto list = TTitleList::ClassDescription().Create();
    TJSONResult operation;
    // A TJSONResult is not the element class of a title list, so Append throws logic_error and
    // leaves the list empty. The stack object is never taken over.
    EXPECT_THROW(TTitleList::ClassDescription().Append(*list, &operation), std::logic_error);
    EXPECT_EQ(static_cast<TTitleList&>(*list).Count(), 0u);
}

// A new list in place of the old one releases the old one with its elements.
TEST(Lists, NewListReleasesThePrevious) {
    Probe::Alive = 0;
    Sample sample;
    const auto* probes = Sample::ClassDescription().FindProperty("sondas");
    ASSERT_NE(probes, nullptr);
    auto first = probes->PropertyClass().Create();
    probes->PropertyClass().OwnElements(*first);
    probes->PropertyClass().Append(*first, new Probe);
    probes->PropertyClass().Append(*first, new Probe);
    // Store takes the unique_ptr, so the sample now holds the list and, through it, both probes.
    probes->Store(sample, std::move(first));
    EXPECT_EQ(sample.probes()->Count(), 2u);
    EXPECT_EQ(Probe::Alive, 2);

    // Storing a fresh empty list destroys the previous one. Because that list owned its elements,
    // both probes go with it, and Alive drops to 0.
    probes->Store(sample, probes->PropertyClass().Create());
    EXPECT_EQ(sample.probes()->Count(), 0u);
    EXPECT_EQ(Probe::Alive, 0);
}

TEST(Descriptions, SampleWithEveryKind) {
    const auto& description = Sample::ClassDescription();
    const std::vector<std::pair<const char*, TPropertyKind>> expected{
        {"texto", TPropertyKind::Text},        {"inteiro", TPropertyKind::Integer},
        {"numero", TPropertyKind::Float},      {"momento", TPropertyKind::DateTime},
        {"cor", TPropertyKind::Enumeration},   {"ativo", TPropertyKind::Enumeration},
        {"fixo", TPropertyKind::Text},         {"filho", TPropertyKind::Object},
        {"sondas", TPropertyKind::ObjectList},
    };
    ASSERT_EQ(description.Properties().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(description.Properties()[i].Name(), expected[i].first);
        EXPECT_EQ(description.Properties()[i].Kind(), expected[i].second);
    }
    // A read-only property still appears in the description, but Writable() reports false.
    EXPECT_FALSE(description.FindProperty("fixo")->Writable());
    // The "COR" look-up also exercises case folding. The enumeration values must keep their
    // declared order.
    EXPECT_EQ(description.FindProperty("COR")->Enumeration().Values,
              (std::vector<std::string>{"Vermelho", "Verde", "Azul"}));
    // The "filho" property is of the sample's own class, so the description refers to itself.
    EXPECT_EQ(&description.FindProperty("filho")->PropertyClass(), &description);
}

} // namespace
} // namespace ctavrin::binding
