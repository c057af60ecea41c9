#pragma once
// A test-only class with a property of every kind the binder knows, and a list element that
// counts its living instances.

#include "binding/class_description.h"

#include <cstdint>
#include <memory>
#include <string>

namespace ctavrin::binding::teste {

enum class TCor { Vermelho, Verde, Azul };

inline const TEnumDescription& EnumCor() {
    static const TEnumDescription descricao{"TCor", {"Vermelho", "Verde", "Azul"}};
    return descricao;
}

class TSonda final : public TObject {
public:
    TSonda() { ++Vivas; }
    ~TSonda() override { --Vivas; }

    const std::string& id() const { return Fid; }
    void Setid(std::string pValue) { Fid = std::move(pValue); }

    static inline int Vivas = 0;

    static const TClassDescription& ClassDescription() {
        static const TClassDescription descricao(
            "TSonda", []() -> std::unique_ptr<TObject> { return std::make_unique<TSonda>(); },
            {TextProperty<TSonda, &TSonda::id, &TSonda::Setid>("id")});
        return descricao;
    }
    const TClassDescription& ClassInfo() const override { return ClassDescription(); }

private:
    std::string Fid;
};

class TAmostra final : public TObject {
public:
    const std::string& texto() const { return Ftexto; }
    void Settexto(std::string pValue) { Ftexto = std::move(pValue); }
    std::int64_t inteiro() const { return Finteiro; }
    void Setinteiro(std::int64_t pValue) { Finteiro = pValue; }
    double numero() const { return Fnumero; }
    void Setnumero(double pValue) { Fnumero = pValue; }
    TDateTime momento() const { return Fmomento; }
    void Setmomento(TDateTime pValue) { Fmomento = pValue; }
    TCor cor() const { return Fcor; }
    void Setcor(TCor pValue) { Fcor = pValue; }
    bool ativo() const { return Fativo; }
    void Setativo(bool pValue) { Fativo = pValue; }
    const std::string& fixo() const { return Ffixo; }
    TAmostra* filho() const { return Ffilho.get(); }
    void Setfilho(std::unique_ptr<TAmostra> pValue) { Ffilho = std::move(pValue); }
    TObjectList<TSonda>* sondas() const { return Fsondas.get(); }
    void Setsondas(std::unique_ptr<TObjectList<TSonda>> pValue) { Fsondas = std::move(pValue); }

    static const TClassDescription& ClassDescription() {
        static const TClassDescription descricao(
            "TAmostra", []() -> std::unique_ptr<TObject> { return std::make_unique<TAmostra>(); },
            {
                TextProperty<TAmostra, &TAmostra::texto, &TAmostra::Settexto>("texto"),
                IntegerProperty<TAmostra, &TAmostra::inteiro, &TAmostra::Setinteiro>("inteiro"),
                NumberProperty<TAmostra, &TAmostra::numero, &TAmostra::Setnumero>(
                    "numero", TPropertyKind::Float),
                NumberProperty<TAmostra, &TAmostra::momento, &TAmostra::Setmomento>(
                    "momento", TPropertyKind::DateTime),
                EnumerationProperty<TAmostra, TCor, &TAmostra::cor, &TAmostra::Setcor>("cor",
                                                                                       EnumCor()),
                EnumerationProperty<TAmostra, bool, &TAmostra::ativo, &TAmostra::Setativo>(
                    "ativo", TEnumDescription::Boolean()),
                TPropertyDescription(
                    "fixo", TPropertyKind::Text,
                    [](const TObject& o) -> TPropertyReading {
                        return static_cast<const TAmostra&>(o).fixo();
                    },
                    nullptr),
                ObjectProperty<TAmostra, TAmostra, &TAmostra::filho, &TAmostra::Setfilho>(
                    "filho", TPropertyKind::Object),
                ObjectProperty<TAmostra, TObjectList<TSonda>, &TAmostra::sondas,
                               &TAmostra::Setsondas>("sondas", TPropertyKind::ObjectList),
            });
        return descricao;
    }
    const TClassDescription& ClassInfo() const override { return ClassDescription(); }

private:
    std::string Ftexto;
    std::int64_t Finteiro = -1;
    double Fnumero = -1;
    TDateTime Fmomento = -1;
    TCor Fcor = TCor::Vermelho;
    bool Fativo = false;
    std::string Ffixo = "inicial";
    std::unique_ptr<TAmostra> Ffilho;
    std::unique_ptr<TObjectList<TSonda>> Fsondas;
};

} // namespace ctavrin::binding::teste
