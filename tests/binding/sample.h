/*
 * Gives the binder tests two object types, each described by a table built once, on first call, in
 * a function-local static and returned both by the static ClassDescription and by ClassInfo, so
 * code that holds only a TObject reaches the same description. Sample has one property for each
 * kind its table names: text, integer, float, date-time, enumeration, boolean as enumeration, a
 * text with no setter, a nested Sample and a list of Probe. Each property pairs a key with the
 * member's getter and setter. Probe keeps a count, shared by all its instances, that rises in its
 * constructor and falls in its destructor.
 */
#pragma once
// A test-only class with a property of every kind the binder knows, and a list element that
// counts its living instances. Their descriptions keep the names the test texts use (the
// class "TAmostra", the keys "texto", "inteiro"…, the values "Vermelho"…), as the messages
// the tests expect name them.

#include "binding/class_description.h"

#include <cstdint>
#include <memory>
#include <string>

namespace ctavrin::binding::fixtures {

enum class Color { Red, Green, Blue };

// The names are listed in the order of Color's values, and the description is built once and then
// shared by every caller.
inline const TEnumDescription& colorEnum() {
    static const TEnumDescription description{"TCor", {"Vermelho", "Verde", "Azul"}};
    return description;
}

class Probe final : public TObject {
public:
    Probe() { ++Alive; }
    ~Probe() override { --Alive; }

    const std::string& id() const { return Fid; }
    void Setid(std::string value) { Fid = std::move(value); }

    // One counter for the whole program, not per object, so a test can compare it before and after
    // a reading to see that each Probe made was also destroyed.
    static inline int Alive = 0;

    // The factory returns a new Probe as a TObject, and the only property, "id", reads through id
    // and writes through Setid.
    static const TClassDescription& ClassDescription() {
        static const TClassDescription description(
            "TSonda", []() -> std::unique_ptr<TObject> { return std::make_unique<Probe>(); },
            {TextProperty<Probe, &Probe::id, &Probe::Setid>("id")});
        return description;
    }
    const TClassDescription& ClassInfo() const override { return ClassDescription(); }

private:
    std::string Fid;
};

class Sample final : public TObject {
public:
    const std::string& text() const { return Ftext; }
    void Settext(std::string value) { Ftext = std::move(value); }
    std::int64_t integer() const { return Finteger; }
    void Setinteger(std::int64_t value) { Finteger = value; }
    double number() const { return Fnumber; }
    void Setnumber(double value) { Fnumber = value; }
    TDateTime moment() const { return Fmoment; }
    void Setmoment(TDateTime value) { Fmoment = value; }
    Color color() const { return Fcolor; }
    void Setcolor(Color value) { Fcolor = value; }
    bool active() const { return Factive; }
    void Setactive(bool value) { Factive = value; }
    const std::string& fixed() const { return Ffixed; }
    // Null until Setchild runs; the Sample owns its child and destroys it with itself, so the
    // pointer returned must not outlive the Sample.
    Sample* child() const { return Fchild.get(); }
    void Setchild(std::unique_ptr<Sample> value) { Fchild = std::move(value); }
    TObjectList<Probe>* probes() const { return Fprobes.get(); }
    void Setprobes(std::unique_ptr<TObjectList<Probe>> value) { Fprobes = std::move(value); }

    static const TClassDescription& ClassDescription() {
        static const TClassDescription description(
            "TAmostra", []() -> std::unique_ptr<TObject> { return std::make_unique<Sample>(); },
            {
                TextProperty<Sample, &Sample::text, &Sample::Settext>("texto"),
                IntegerProperty<Sample, &Sample::integer, &Sample::Setinteger>("inteiro"),
                NumberProperty<Sample, &Sample::number, &Sample::Setnumber>("numero",
                                                                            TPropertyKind::Float),
                NumberProperty<Sample, &Sample::moment, &Sample::Setmoment>(
                    "momento", TPropertyKind::DateTime),
                EnumerationProperty<Sample, Color, &Sample::color, &Sample::Setcolor>("cor",
                                                                                      colorEnum()),
                EnumerationProperty<Sample, bool, &Sample::active, &Sample::Setactive>(
                    "ativo", TEnumDescription::Boolean()),
                TPropertyDescription(
                    "fixo", TPropertyKind::Text,
                    [](const TObject& o) -> TPropertyReading {
                        // The getter casts a plain TObject down to Sample, which holds only when
                        // this description is used on Sample objects; with a null setter and no
                        // Setfixed, "fixo" keeps "inicial".
                        return static_cast<const Sample&>(o).fixed();
                    },
                    nullptr),
                ObjectProperty<Sample, Sample, &Sample::child, &Sample::Setchild>(
                    "filho", TPropertyKind::Object),
                ObjectProperty<Sample, TObjectList<Probe>, &Sample::probes, &Sample::Setprobes>(
                    "sondas", TPropertyKind::ObjectList),
            });
        return description;
    }
    const TClassDescription& ClassInfo() const override { return ClassDescription(); }

private:
    std::string Ftext;
    // These are the values a new Sample holds until a setter writes, so a test can tell a written
    // field from one that was left alone.
    std::int64_t Finteger = -1;
    double Fnumber = -1;
    TDateTime Fmoment = -1;
    Color Fcolor = Color::Red;
    bool Factive = false;
    std::string Ffixed = "inicial";
    std::unique_ptr<Sample> Fchild;
    std::unique_ptr<TObjectList<Probe>> Fprobes;
};

} // namespace ctavrin::binding::fixtures
