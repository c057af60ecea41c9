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

enum class TColor { Red, Green, Blue };

inline const TEnumDescription& colorEnum() {
    static const TEnumDescription description{"TCor", {"Vermelho", "Verde", "Azul"}};
    return description;
}

class TProbe final : public TObject {
public:
    TProbe() { ++Alive; }
    ~TProbe() override { --Alive; }

    const std::string& id() const { return Fid; }
    void Setid(std::string value) { Fid = std::move(value); }

    static inline int Alive = 0;

    static const TClassDescription& ClassDescription() {
        static const TClassDescription description(
            "TSonda", []() -> std::unique_ptr<TObject> { return std::make_unique<TProbe>(); },
            {TextProperty<TProbe, &TProbe::id, &TProbe::Setid>("id")});
        return description;
    }
    const TClassDescription& ClassInfo() const override { return ClassDescription(); }

private:
    std::string Fid;
};

class TSample final : public TObject {
public:
    const std::string& text() const { return Ftext; }
    void Settext(std::string value) { Ftext = std::move(value); }
    std::int64_t integer() const { return Finteger; }
    void Setinteger(std::int64_t value) { Finteger = value; }
    double number() const { return Fnumber; }
    void Setnumber(double value) { Fnumber = value; }
    TDateTime moment() const { return Fmoment; }
    void Setmoment(TDateTime value) { Fmoment = value; }
    TColor color() const { return Fcolor; }
    void Setcolor(TColor value) { Fcolor = value; }
    bool active() const { return Factive; }
    void Setactive(bool value) { Factive = value; }
    const std::string& fixed() const { return Ffixed; }
    TSample* child() const { return Fchild.get(); }
    void Setchild(std::unique_ptr<TSample> value) { Fchild = std::move(value); }
    TObjectList<TProbe>* probes() const { return Fprobes.get(); }
    void Setprobes(std::unique_ptr<TObjectList<TProbe>> value) { Fprobes = std::move(value); }

    static const TClassDescription& ClassDescription() {
        static const TClassDescription description(
            "TAmostra", []() -> std::unique_ptr<TObject> { return std::make_unique<TSample>(); },
            {
                TextProperty<TSample, &TSample::text, &TSample::Settext>("texto"),
                IntegerProperty<TSample, &TSample::integer, &TSample::Setinteger>("inteiro"),
                NumberProperty<TSample, &TSample::number, &TSample::Setnumber>(
                    "numero", TPropertyKind::Float),
                NumberProperty<TSample, &TSample::moment, &TSample::Setmoment>(
                    "momento", TPropertyKind::DateTime),
                EnumerationProperty<TSample, TColor, &TSample::color, &TSample::Setcolor>(
                    "cor", colorEnum()),
                EnumerationProperty<TSample, bool, &TSample::active, &TSample::Setactive>(
                    "ativo", TEnumDescription::Boolean()),
                TPropertyDescription(
                    "fixo", TPropertyKind::Text,
                    [](const TObject& o) -> TPropertyReading {
                        return static_cast<const TSample&>(o).fixed();
                    },
                    nullptr),
                ObjectProperty<TSample, TSample, &TSample::child, &TSample::Setchild>(
                    "filho", TPropertyKind::Object),
                ObjectProperty<TSample, TObjectList<TProbe>, &TSample::probes, &TSample::Setprobes>(
                    "sondas", TPropertyKind::ObjectList),
            });
        return description;
    }
    const TClassDescription& ClassInfo() const override { return ClassDescription(); }

private:
    std::string Ftext;
    std::int64_t Finteger = -1;
    double Fnumber = -1;
    TDateTime Fmoment = -1;
    TColor Fcolor = TColor::Red;
    bool Factive = false;
    std::string Ffixed = "inicial";
    std::unique_ptr<TSample> Fchild;
    std::unique_ptr<TObjectList<TProbe>> Fprobes;
};

} // namespace ctavrin::binding::fixtures
