// One reading of the operations response, through the real run into the database: each
// response below is sent as it is, pretty-printed (two-space indent, CR LF line ends) and
// after a leading blank, and the three give the same rows, or the same error and no row.
#include "e2e_support.h"
#include "json_forms.h"

#include "reception/run.h"
#include "reception/writer.h"
#include "service/service_client.h"

namespace ctavrin::e2e {
namespace {

using testing::Reply;
using Table = std::vector<QStringList>;

struct FormCase {
    const char* name;
    std::string response;
    std::vector<int> written; // the operations in the database afterwards
    int titles = 0;           // and how many titles
    std::string error;        // a part of the run's error; empty when it completes
};

// Operation 5xx with two titles.
Operation op(int id) {
    return sampleOperation(id, 2);
}

std::string data(const std::string& elements) {
    return R"({"data":[)" + elements + R"(],"status":200})";
}

std::vector<FormCase> formCases() {
    const std::string evil = R"({"id":"9999","uuid":"evil","status":"X"})";
    Operation dataAfter = op(501);
    dataAfter.fields.setJson("data", evil);
    Operation dataFirst = op(502);
    Record first;
    first.setJson("DATA", evil);
    for (const auto& field : dataFirst.fields.fields)
        first.fields.push_back(field);
    dataFirst.fields = first;
    Operation dataInTitle = op(503);
    (*dataInTitle.titles)[0].setJson("data",
                                     R"({"id":"666","total":"0","buyer":"evil","balance":"1"})");
    Operation dataArray = op(504);
    dataArray.fields.setJson("Data", R"([{"id":"9998"},[{"id":"9997"}]])");
    Operation nested = op(510);
    nested.titlesJson = "[[" + jsonOf(sampleTitle(51001, 510)) + "," +
                        jsonOf(sampleTitle(51002, 510)) + "]," + jsonOf(sampleTitle(51003, 510)) +
                        "]";

    return {
        {"a key data inside operations and titles changes nothing",
         "{\"data\":[[" + jsonOf(dataAfter) + "," + jsonOf(dataFirst) + "," + jsonOf(dataInTitle) +
             "," + jsonOf(dataArray) + "]]}",
         {501, 502, 503, 504},
         8,
         ""},
        {"operations directly under data",
         data(jsonOf(op(505)) + "," + jsonOf(op(506))),
         {505, 506},
         4,
         ""},
        {"operations in arrays and directly",
         data("[" + jsonOf(op(507)) + "]," + jsonOf(op(508)) + ",[],[" + jsonOf(op(509)) + "]"),
         {507, 508, 509},
         6,
         ""},
        {"an empty list under data", R"({"data":[]})", {}, 0, "está vazia"},
        {"an empty array of operations", R"({"data":[[]]})", {}, 0, ""},
        {"a title list holding arrays",
         data("[" + jsonOf(op(511)) + "," + jsonOf(nested) + "]"),
         {},
         0,
         "A lista \"operations_titles\" da operação nº 2 (id 510) traz uma lista no lugar de um "
         "título"},
        {"a number in the wrong place names its operation",
         data("[" + jsonOf(op(512)) +
              R"(,{"id":"513","titles_count":123456789012345678901234567890}])"),
         {},
         0,
         "gravar um número inteiro na propriedade titles_count (texto) da operação nº 2 (id 513)"},
    };
}

// The run's outcome for one response: its error, or the number of operations it wrote, and
// every row of both tables.
struct Outcome {
    std::string error;
    int written = 0;
    Table operations;
    Table titles;
    bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& o, std::ostream* os) {
    *os << "error \"" << o.error << "\", " << o.written << " written, " << o.operations.size()
        << " operation rows, " << o.titles.size() << " title rows";
}

class ResponseFormsTest : public WindowFixture {
protected:
    Outcome receive(const std::string& response) {
        execute("delete from operacoes_titulos");
        execute("delete from operacoes_aditivos");
        answer(kTaxNumber.toStdString(), {Reply::json(response)});
        DirectRun direct(db.Path());
        service::ServiceClient client;
        const service::Settings settings{service.baseUrl(), "robo@example.com", "segredo"};
        auto fetch = [&](const std::string& taxNumber) {
            client.getOperacoes(settings, taxNumber);
            return client.RESTResponse1.Content;
        };
        struct : reception::RunObserver {
            void showMessage(const std::string&) override {}
        } observer;
        Outcome outcome;
        try {
            outcome.written = direct.run.Execute(kTaxNumber.toStdString(), fetch, observer).written;
        } catch (const std::exception& e) {
            outcome.error = e.what();
        }
        outcome.operations = queryRows(db.Path(), "select * from operacoes_aditivos order by id");
        outcome.titles = queryRows(db.Path(), "select * from operacoes_titulos order by id");
        return outcome;
    }
};

TEST_F(ResponseFormsTest, EveryFormWritesTheSameRows) {
    for (const FormCase& k : formCases()) {
        SCOPED_TRACE(k.name);
        const Outcome asIs = receive(k.response);
        if (k.error.empty())
            EXPECT_EQ(asIs.error, "");
        else
            EXPECT_NE(asIs.error.find(k.error), std::string::npos) << asIs.error;
        std::vector<int> written;
        for (const QStringList& row : asIs.operations)
            written.push_back(row.front().toInt());
        EXPECT_EQ(written, k.written);
        EXPECT_EQ(static_cast<int>(asIs.titles.size()), k.titles);
        EXPECT_EQ(asIs.written, static_cast<int>(k.written.size()));
        for (const test::JsonForm form : {test::JsonForm::Pretty, test::JsonForm::LeadingBlank}) {
            SCOPED_TRACE(test::formName(form));
            EXPECT_EQ(receive(test::writtenAs(k.response, form)), asIs);
        }
    }
}

// What a key data inside an operation or a title held reached no row: each row holds the
// values of its own record.
TEST_F(ResponseFormsTest, AKeyDataRewritesNoRecord) {
    const FormCase k = formCases().front();
    ASSERT_EQ(receive(k.response).error, "");
    EXPECT_EQ(queryRows(db.Path(), "select id, uuid, status from operacoes_aditivos order by id"),
              (Table{{"501", "op-501", "P"},
                     {"502", "op-502", "P"},
                     {"503", "op-503", "P"},
                     {"504", "op-504", "P"}}));
    EXPECT_EQ(queryRows(db.Path(), "select id, total, balance from operacoes_titulos "
                                   "where operations_id = 503 order by id"),
              (Table{{"50301", "1500.25", "1500.25"}, {"50302", "1500.25", "1500.25"}}));
}

} // namespace
} // namespace ctavrin::e2e
