// Records, lists and class descriptions.

#include "binding/records.h"
#include "sample.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ctavrin::binding {
namespace {

using teste::TAmostra;
using teste::TSonda;

std::vector<std::string> Nomes(const TClassDescription& pClasse) {
    std::vector<std::string> nomes;
    for (const auto& propriedade : pClasse.Properties()) {
        nomes.push_back(propriedade.Name());
    }
    return nomes;
}

TEST(Registros, PropriedadesNaOrdemDeclaradaComSeusTipos) {
    EXPECT_EQ(
        Nomes(TItems::ClassDescription()),
        (std::vector<std::string>{
            "id",           "uuid",          "company_id",   "merchants_id",   "buyers_id",
            "additions_id", "operations_id", "total",        "balance",        "localization",
            "bank_number",  "bank_agency",   "bank_account", "our_number",     "days_compensation",
            "status",       "payment_date",  "due_date",     "published_date", "created_at",
            "updated_at",   "deleted_at",    "title_type",   "buyer"}));
    EXPECT_EQ(Nomes(TJSONResult::ClassDescription()),
              (std::vector<std::string>{"id", "uuid", "company_id", "merchants_id", "additions_id",
                                        "titles_count", "titles_total", "status", "created_at",
                                        "updated_at", "deleted_at", "operations_titles"}));
    for (const auto* classe : {&TItems::ClassDescription(), &TJSONResult::ClassDescription()}) {
        for (const auto& propriedade : classe->Properties()) {
            EXPECT_TRUE(propriedade.Writable()) << propriedade.Name();
            const auto esperado = propriedade.Name() == "operations_titles"
                                      ? TPropertyKind::ObjectList
                                      : TPropertyKind::Text;
            EXPECT_EQ(propriedade.Kind(), esperado) << propriedade.Name();
        }
    }
    const auto* titulos = TJSONResult::ClassDescription().FindProperty("operations_titles");
    ASSERT_NE(titulos, nullptr);
    EXPECT_EQ(&titulos->PropertyClass(), &TTitleList::ClassDescription());
    EXPECT_EQ(&TTitleList::ClassDescription().ElementClass(), &TItems::ClassDescription());
}

// A new record, created through its class description, holds the empty text in every text
// property and no title list.
TEST(Registros, NovoRegistroVazio) {
    for (const auto* classe : {&TItems::ClassDescription(), &TJSONResult::ClassDescription()}) {
        const auto objeto = classe->Create();
        ASSERT_EQ(&objeto->ClassInfo(), classe);
        int textos = 0;
        for (const auto& propriedade : classe->Properties()) {
            const auto valor = propriedade.Load(*objeto);
            if (propriedade.Kind() == TPropertyKind::Text) {
                EXPECT_EQ(std::get<std::string>(valor), "") << propriedade.Name();
                ++textos;
            } else {
                EXPECT_EQ(std::get<const TObject*>(valor), nullptr) << propriedade.Name();
            }
        }
        EXPECT_EQ(textos, classe == &TItems::ClassDescription() ? 24 : 11);
    }
}

struct TCasoBusca {
    const TClassDescription& (*classe)();
    std::string chave;
    const char* encontra; // nullptr: no property
};

class Busca : public testing::TestWithParam<TCasoBusca> {};

TEST_P(Busca, PorChaveJSON) {
    const auto& caso = GetParam();
    const auto* propriedade = caso.classe().FindProperty(caso.chave);
    if (caso.encontra == nullptr) {
        EXPECT_EQ(propriedade, nullptr) << propriedade->Name();
    } else {
        ASSERT_NE(propriedade, nullptr);
        EXPECT_EQ(propriedade->Name(), caso.encontra);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Registros, Busca,
    testing::Values(TCasoBusca{&TJSONResult::ClassDescription, "id", "id"},
                    TCasoBusca{&TJSONResult::ClassDescription, "ID", "id"},
                    TCasoBusca{&TJSONResult::ClassDescription, "Id", "id"},
                    TCasoBusca{&TJSONResult::ClassDescription, "iD", "id"},
                    TCasoBusca{&TItems::ClassDescription, "Days_Compensation", "days_compensation"},
                    TCasoBusca{&TJSONResult::ClassDescription, "OPERATIONS_TITLES",
                               "operations_titles"},
                    TCasoBusca{&TJSONResult::ClassDescription, " id", nullptr},
                    TCasoBusca{&TJSONResult::ClassDescription, "id ", nullptr},
                    TCasoBusca{&TJSONResult::ClassDescription, "i d", nullptr},
                    TCasoBusca{&TJSONResult::ClassDescription, "", nullptr},
                    TCasoBusca{&TItems::ClassDescription, "operations_titles", nullptr},
                    // Only A-Z fold: '_' is not '-' nor the character 32 places away from it.
                    TCasoBusca{&TItems::ClassDescription, "title-type", nullptr},
                    TCasoBusca{&TItems::ClassDescription, "title\x7ftype", nullptr},
                    TCasoBusca{&TItems::ClassDescription, std::string("id\0", 3), nullptr},
                    // Non-ASCII letters compare exactly ("İd" is not "id").
                    TCasoBusca{&TJSONResult::ClassDescription,
                               "\xC4\xB0"
                               "d",
                               nullptr}));

// The look-up that tries the property after the previous one first finds what the plain
// look-up finds: in order, out of order, and when two names match the same key (then only
// the first one in declared order).
TEST(Registros, BuscaAPartirDaAnterior) {
    const auto ler = [](const TObject&) -> TPropertyReading { return std::string(); };
    const auto gravar = [](TObject&, TPropertyValue&&) {};
    const TClassDescription repetidos(
        "TRepetidos", nullptr,
        {TPropertyDescription("id", TPropertyKind::Text, ler, gravar),
         TPropertyDescription("x", TPropertyKind::Text, ler, gravar),
         TPropertyDescription("ID", TPropertyKind::Text, ler, gravar)});
    const auto& props = repetidos.Properties();
    EXPECT_EQ(repetidos.FindProperty("Id", &props[1]), &props[0]);
    EXPECT_EQ(repetidos.FindProperty("x", &props[0]), &props[1]);
    EXPECT_EQ(repetidos.FindProperty("y", &props[0]), nullptr);

    const auto& titulo = TItems::ClassDescription();
    const auto& campos = titulo.Properties();
    for (std::size_t i = 0; i < campos.size(); ++i) {
        for (const TPropertyDescription* anterior :
             {&campos[i], &campos.back(), &campos.front(),
              static_cast<const TPropertyDescription*>(nullptr)}) {
            EXPECT_EQ(titulo.FindProperty(campos[i].Name(), anterior), &campos[i]);
        }
        if (i + 1 < campos.size()) {
            EXPECT_EQ(titulo.FindProperty(campos[i + 1].Name(), &campos[i]), &campos[i + 1]);
        }
    }
    EXPECT_EQ(titulo.FindProperty("", &campos[0]), nullptr);
    EXPECT_EQ(titulo.FindProperty("operations_titles", &campos[5]), nullptr);
}

TEST(Registros, TextoGuardadoSemAlteracao) {
    TItems titulo;
    const auto* total = TItems::ClassDescription().FindProperty("total");
    ASSERT_NE(total, nullptr);
    total->Store(titulo, std::string(" 12.50 "));
    EXPECT_EQ(titulo.total(), " 12.50 ");
    titulo.Setbuyer("Ação \"Ltda\"\n");
    EXPECT_EQ(std::get<std::string>(TItems::ClassDescription().FindProperty("buyer")->Load(titulo)),
              "Ação \"Ltda\"\n");
}

// The list class: created empty and not owning; made to own; appends in order; an owning
// list releases its elements, a list that does not own them leaves them alone.
TEST(Listas, DescricaoDaClasseDeLista) {
    const auto& classe = TObjectList<TSonda>::ClassDescription();
    ASSERT_TRUE(classe.IsList());
    EXPECT_EQ(&classe.ElementClass(), &TSonda::ClassDescription());
    EXPECT_FALSE(TSonda::ClassDescription().IsList());

    TSonda::Vivas = 0;
    auto lista = classe.Create();
    auto& sondas = dynamic_cast<TObjectList<TSonda>&>(*lista);
    EXPECT_FALSE(sondas.OwnsObjects());
    EXPECT_EQ(sondas.Count(), 0u);

    auto alheia = std::make_unique<TSonda>();
    classe.Append(sondas, alheia.get());
    lista.reset();
    EXPECT_EQ(TSonda::Vivas, 1); // not owned: still alive
    alheia.reset();

    lista = classe.Create();
    classe.OwnElements(*lista);
    auto& proprias = static_cast<TObjectList<TSonda>&>(*lista);
    EXPECT_TRUE(proprias.OwnsObjects());
    for (const char* id : {"a", "b", "c"}) {
        auto sonda = std::make_unique<TSonda>();
        sonda->Setid(id);
        classe.Append(proprias, sonda.release());
    }
    std::string ids;
    for (TSonda* sonda : proprias.Items()) {
        ids += sonda->id();
    }
    EXPECT_EQ(ids, "abc");
    EXPECT_EQ(TSonda::Vivas, 3);
    lista.reset();
    EXPECT_EQ(TSonda::Vivas, 0);
}

TEST(Listas, ElementoDeOutraClasseRecusado) {
    auto lista = TTitleList::ClassDescription().Create();
    TJSONResult operacao;
    EXPECT_THROW(TTitleList::ClassDescription().Append(*lista, &operacao), std::logic_error);
    EXPECT_EQ(static_cast<TTitleList&>(*lista).Count(), 0u);
}

// A new list in place of the old one releases the old one with its elements.
TEST(Listas, NovaListaLiberaAAnterior) {
    TSonda::Vivas = 0;
    TAmostra amostra;
    const auto* sondas = TAmostra::ClassDescription().FindProperty("sondas");
    ASSERT_NE(sondas, nullptr);
    auto primeira = sondas->PropertyClass().Create();
    sondas->PropertyClass().OwnElements(*primeira);
    sondas->PropertyClass().Append(*primeira, new TSonda);
    sondas->PropertyClass().Append(*primeira, new TSonda);
    sondas->Store(amostra, std::move(primeira));
    EXPECT_EQ(amostra.sondas()->Count(), 2u);
    EXPECT_EQ(TSonda::Vivas, 2);

    sondas->Store(amostra, sondas->PropertyClass().Create());
    EXPECT_EQ(amostra.sondas()->Count(), 0u);
    EXPECT_EQ(TSonda::Vivas, 0);
}

TEST(Descricoes, AmostraComTodosOsTipos) {
    const auto& classe = TAmostra::ClassDescription();
    const std::vector<std::pair<const char*, TPropertyKind>> esperado{
        {"texto", TPropertyKind::Text},        {"inteiro", TPropertyKind::Integer},
        {"numero", TPropertyKind::Float},      {"momento", TPropertyKind::DateTime},
        {"cor", TPropertyKind::Enumeration},   {"ativo", TPropertyKind::Enumeration},
        {"fixo", TPropertyKind::Text},         {"filho", TPropertyKind::Object},
        {"sondas", TPropertyKind::ObjectList},
    };
    ASSERT_EQ(classe.Properties().size(), esperado.size());
    for (std::size_t i = 0; i < esperado.size(); ++i) {
        EXPECT_EQ(classe.Properties()[i].Name(), esperado[i].first);
        EXPECT_EQ(classe.Properties()[i].Kind(), esperado[i].second);
    }
    EXPECT_FALSE(classe.FindProperty("fixo")->Writable());
    EXPECT_EQ(classe.FindProperty("COR")->Enumeration().Values,
              (std::vector<std::string>{"Vermelho", "Verde", "Azul"}));
    EXPECT_EQ(&classe.FindProperty("filho")->PropertyClass(), &classe);
}

} // namespace
} // namespace ctavrin::binding
