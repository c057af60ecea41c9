// What the reception run writes, row by row: the values of one response with every
// awkward operation in it, decimals under several locales, and an operation split over
// several statements that fails in the middle of its titles.
#include "e2e_support.h"

#include "database/errors.h"
#include "reception/run.h"
#include "reception/writer.h"
#include "service/service_client.h"

#include <QLocale>

#include <clocale>

namespace ctavrin::e2e {
namespace {

using testing::Reply;
using Table = std::vector<QStringList>;

// Query for one operation's row. The columns are in the same order as operationRow builds them,
// and %1 takes the case id.
const QString kOperationColumns =
    QStringLiteral("select id, uuid, titles_count, titles_total, status, created_at, tax_document "
                   "from operacoes_aditivos where id = %1");
// For id 201 this reads titles 20100 through 20199 in id order. So title 20199 of the repeated
// operation 201 would show up here if it had been written.
const QString kTitleColumns = QStringLiteral(
    "select id, additions_id, operations_id, total, balance, localization, our_number, "
    "bank_account, tax_document from operacoes_titulos where id between %1 * 100 and "
    "%1 * 100 + 99 order by id");

// A title row as kTitleColumns reads it, with the values of Title() where not given.
QStringList titleRow(int id, QString additions = {}, QString operations = {},
                     QString balance = QStringLiteral("1500.25")) {
    // The operation's id is the title id with its last two digits dropped. For example, 20503
    // gives 205, and the default additions_id is 20503 / 100 % 1000 = 205. The total column is
    // always "1500.25"; only balance can be set.
    const QString op = QString::number(id / 100);
    return {QString::number(id),
            additions.isNull() ? QString::number(id / 100 % 1000) : additions,
            operations.isNull() ? op : operations,
            QStringLiteral("1500.25"),
            balance,
            QStringLiteral("Carteira"),
            QStringLiteral("00001"),
            QStringLiteral("12345-6"),
            QStringLiteral("11.222.333/0001-81")};
}

// The row the cases expect for an operation left as sampleOperation gives it. Only the id and
// titles_count vary; uuid follows the id as "op-<id>".
QStringList operationRow(int id, const QString& titlesCount) {
    return {
        QString::number(id), QStringLiteral("op-%1").arg(id), titlesCount, QStringLiteral("3000.5"),
        QStringLiteral("P"), "2026-11-01 08:00:00",           kTaxNumber};
}

// One operation id per case; its titles are numbered id * 100 + n.
struct RowCase {
    // Passed to SCOPED_TRACE, so a failing comparison names its case.
    const char* name;
    int id;
    std::vector<Operation> operations; // as they stand in the response
    Table operationRows;               // what operacoes_aditivos holds for the id afterwards
    Table titleRows;                   // and operacoes_titulos for its titles
};

// Each case uses its own id, so its rows can be checked apart from the other cases after a single
// run.
std::vector<RowCase> rowCases() {
    // Same id as the first 201 but a different uuid, and one title numbered 20199. The expected
    // rows show uuid "op-201" and no 20199, which proves that the second copy was skipped
    // entirely.
    Operation again = sampleOperation(201, 1).set("uuid", "op-201-again").set("titles_count", "1");
    (*again.titles)[0].set("id", "20199");
    // Each title empties a different numeric field. The expected rows put "0" in that one column
    // and leave the other defaults.
    Operation lenient = sampleOperation(205, 3);
    (*lenient.titles)[0].set("additions_id", "");
    (*lenient.titles)[1].set("operations_id", "");
    (*lenient.titles)[2].set("balance", "");
    // Leading and trailing blanks and mixed case. The expected rows hold the texts exactly as
    // sent.
    Operation blanks =
        sampleOperation(206, 1).set("uuid", "  Op 206 ").set("created_at", " 2026-11-01 ");
    (*blanks.titles)[0]
        .set("localization", "  cObRança Simples ")
        .set("our_number", " 12 ")
        .set("bank_account", "  0001-X  ")
        .set("buyer", " 444.555.666-19 ");
    // The titles list is reset, not just emptied, so the response carries no list at all for this
    // operation.
    Operation noList = sampleOperation(204, 0);
    noList.titles.reset();

    // The response lists the operations in this order. Case 207's row is inserted by the test
    // before the run, not by the response.
    return {
        {"the same id twice: the first is written with its titles, the second skipped",
         201,
         {sampleOperation(201, 2), again},
         {operationRow(201, "2")},
         {titleRow(20101), titleRow(20102)}},
        {"an empty title list: the operation alone",
         202,
         {sampleOperation(202, 0)},
         {operationRow(202, "0")},
         {}},
        {"titles_count says 5, the list holds 3",
         203,
         {sampleOperation(203, 3).set("titles_count", "5")},
         {operationRow(203, "5")},
         {titleRow(20301), titleRow(20302), titleRow(20303)}},
        {"no title list at all: the operation alone", 204, {noList}, {operationRow(204, "0")}, {}},
        {"empty lenient values give 0",
         205,
         {lenient},
         {operationRow(205, "3")},
         {titleRow(20501, "0"), titleRow(20502, {}, "0"), titleRow(20503, {}, {}, "0")}},
        {"texts keep their blanks and their case",
         206,
         {blanks},
         {{"206", "  Op 206 ", "1", "3000.5", "P", " 2026-11-01 ", kTaxNumber}},
         {{"20601", "206", "206", "1500.25", "1500.25", "  cObRança Simples ", " 12 ", "  0001-X  ",
           " 444.555.666-19 "}}},
        {"an operation recorded before keeps its row and gets no titles",
         207,
         {sampleOperation(207, 2)},
         {{"207", "recorded before", "9", "", "L", "", ""}},
         {}},
    };
}

TEST_F(WindowFixture, OneResponseWithEveryAwkwardOperation) {
    const std::vector<RowCase> cases = rowCases();
    std::vector<Operation> response;
    // 2 operations for case 201 plus one for each of the other six cases: 8 in the response,
    // matching summary.operations.
    for (const RowCase& k : cases)
        response.insert(response.end(), k.operations.begin(), k.operations.end());
    answer(kTaxNumber.toStdString(), {Reply::json(operationsResponse(response))});
    // Leaves titles_total, created_at and tax_document empty. Case 207 expects them still empty,
    // so the pre-existing row was not overwritten.
    execute("insert into operacoes_aditivos (id, uuid, titles_count, status) "
            "values (207, 'recorded before', 9, 'L')");
    auto form = open();
    press(*form, kFullMode);
    // The per-case row checks only make sense after a run that reported no error.
    ASSERT_TRUE(dialogs->errors.isEmpty()) << dialogs->errors.join('|').toStdString();

    for (const RowCase& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(queryRows(db.Path(), kOperationColumns.arg(k.id)), k.operationRows);
        EXPECT_EQ(queryRows(db.Path(), kTitleColumns.arg(k.id)), k.titleRows);
    }
    const auto& summary = form->lastReception();
    // Written: the first 201 and 202 through 206, which is 6. Already recorded: the second 201 and
    // 207, which is 2. Titles: 2+0+3+0+3+1 = 9.
    EXPECT_EQ(summary.operations, 8);
    EXPECT_EQ(summary.written, 6);
    EXPECT_EQ(summary.alreadyRecorded, 2);
    EXPECT_EQ(summary.titles, 9);
    // Counts the whole table, so no title landed outside the id ranges the cases read.
    EXPECT_EQ(selectCount(db.Path(), "select count(*) from operacoes_titulos"), 9);
}

// The suite runs over UTF8 databases and again over WIN1252 ones (CTAVRIN_TEST_CHARSET):
// the database is the one asked for, and accented texts come back as they were sent.
TEST_F(WindowFixture, TextsComeBackWhateverTheDatabasesCharacterSet) {
    // UTF8 when the variable is unset, so a plain run expects a UTF8 database.
    const QString asked = qEnvironmentVariable("CTAVRIN_TEST_CHARSET", QStringLiteral("UTF8"));
    // The character set name is stored padded to a fixed width, so it is trimmed before comparing.
    EXPECT_EQ(queryRows(db.Path(), "select trim(rdb$character_set_name) from rdb$database"),
              Table{{asked}});
    Operation op = sampleOperation(401, 1).set("uuid", "Operação nº 401 — € ç ÀÉÎÕÜ");
    (*op.titles)[0].set("localization", "Cobrança «Simples» ß");
    answer(kTaxNumber.toStdString(), {Reply::json(operationsResponse({op}))});
    auto form = open();
    press(*form, kFullMode);
    ASSERT_TRUE(dialogs->errors.isEmpty()) << dialogs->errors.join('|').toStdString();
    EXPECT_EQ(queryRows(db.Path(), "select uuid from operacoes_aditivos where id = 401"),
              Table{{QStringLiteral("Operação nº 401 — € ç ÀÉÎÕÜ")}});
    EXPECT_EQ(queryRows(db.Path(), "select localization from operacoes_titulos where id = 40101"),
              Table{{QStringLiteral("Cobrança «Simples» ß")}});
}

// A character that the database's character set has no place for (Ł is not in WIN1252):
// over WIN1252 the run names it, its field, title and operation, and writes nothing of that
// operation; over UTF8 it is written like any other.
TEST_F(WindowFixture, ACharacterTheDatabaseCannotHoldIsNamed) {
    // Only the exact value WIN1252 takes the refusal path; an unset variable runs the UTF8 branch.
    const bool win1252 = qEnvironmentVariable("CTAVRIN_TEST_CHARSET") == QLatin1String("WIN1252");
    Operation op = sampleOperation(402, 2);
    (*op.titles)[1].set("localization", "Łódź");
    // 403 comes before 402 in the response. The expected result (only 403 in operacoes_aditivos)
    // shows that 403 is kept while 402 is dropped as a whole, its good first title included.
    answer(kTaxNumber.toStdString(),
           {Reply::json(operationsResponse({sampleOperation(403, 1), op}))});
    auto form = open();
    press(*form, kFullMode);
    if (!win1252) {
        ASSERT_TRUE(dialogs->errors.isEmpty()) << dialogs->errors.join('|').toStdString();
        EXPECT_EQ(
            queryRows(db.Path(), "select localization from operacoes_titulos where id = 40202"),
            Table{{QStringLiteral("Łódź")}});
        return;
    }
    // Exactly one error box: one message covers the whole failed operation.
    ASSERT_EQ(dialogs->errors.size(), 1);
    const QString error = dialogs->errors.front();
    EXPECT_TRUE(error.contains(QStringLiteral(
        "O caractere U+0141 (Ł) do campo localization do título 40202 da operação 402 não existe "
        "no conjunto de caracteres WIN1252 do banco de dados e não pode ser gravado.")))
        << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("transliterate")))
        << "the engine's text as the cause";
    EXPECT_EQ(queryRows(db.Path(), "select id from operacoes_aditivos order by id"),
              Table{{"403"}});
    EXPECT_EQ(
        selectCount(db.Path(), "select count(*) from operacoes_titulos where operations_id = 402"),
        0);
}

// The service writes decimals with a point. Whatever the decimal separator of the
// process's locale, "1234.56" is stored as 1234.56 and a balance never turns into 0.
TEST_F(WindowFixture, DecimalsAreReadTheSameUnderEveryLocale) {
    struct Case {
        const char* name;
        QLocale locale;
        const char* cLocale; // LC_NUMERIC of the C library
    } const cases[] = {
        {"C", QLocale::c(), "C"},
        {"en_US", QLocale(QLocale::English, QLocale::UnitedStates), "C.UTF-8"},
        {"pt_BR", QLocale(QLocale::Portuguese, QLocale::Brazil), "C.UTF-8"},
        {"de_DE", QLocale(QLocale::German, QLocale::Germany), "C"},
    };
    // A default-constructed QLocale holds the process's current default, which is restored after
    // the loop.
    const QLocale savedLocale;
    // One window serves all four cases; the errors are cleared after each press so every case
    // starts empty.
    auto form = open();
    int id = 300;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Qt's default locale and the C library's LC_NUMERIC are set independently. In Qt, pt_BR
        // and de_DE use a comma as the decimal separator, while "1234.56" keeps its point.
        QLocale::setDefault(k.locale);
        std::setlocale(LC_NUMERIC, k.cLocale);
        // Ids 301 to 304, one operation per locale, so each query reads only its own case's rows.
        ++id;
        Operation op = sampleOperation(id, 2).set("titles_total", "1234.56");
        (*op.titles)[0].set("total", "1234.56").set("balance", "0.5");
        (*op.titles)[1].set("total", "1234").set("balance", "-12.75");
        answer(kTaxNumber.toStdString(), {Reply::json(operationsResponse({op}))});
        press(*form, kFullMode);
        EXPECT_TRUE(dialogs->errors.isEmpty()) << dialogs->errors.join('|').toStdString();
        dialogs->errors.clear();
        const auto titlesTotal =
            queryRows(db.Path(), QStringLiteral("select titles_total from operacoes_aditivos where "
                                                "id = %1")
                                     .arg(id));
        ASSERT_EQ(titlesTotal.size(), 1u);
        // An exact comparison: the stored text must parse to the same double as the literal
        // 1234.56.
        EXPECT_EQ(titlesTotal.front().front().toDouble(), 1234.56);
        const auto titles = queryRows(db.Path(), QStringLiteral("select total, balance from "
                                                                "operacoes_titulos where "
                                                                "operations_id = %1 order by id")
                                                     .arg(id));
        ASSERT_EQ(titles.size(), 2u);
        EXPECT_EQ(titles[0][0].toDouble(), 1234.56);
        EXPECT_EQ(titles[0][1].toDouble(), 0.5);
        // "1234" with no decimals must be stored as 1234, not dropped or misread.
        EXPECT_EQ(titles[1][0].toDouble(), 1234.0);
        EXPECT_EQ(titles[1][1].toDouble(), -12.75);
    }
    // Puts back the C numeric locale and Qt's saved default so later tests are unaffected.
    std::setlocale(LC_NUMERIC, "C");
    QLocale::setDefault(savedLocale);
}

// Records the run's plain messages.
struct RecordingObserver : reception::RunObserver {
    std::vector<std::string> messages;
    // Keeps every plain message; the split test expects none after its good run.
    void showMessage(const std::string& text) override { messages.push_back(text); }
};

// An operation written in several statements (one per row here) under a savepoint: the
// engine's refusal of the third title takes back the operation row and the first two
// titles, whether the operations share one transaction or each has its own.
class SplitWriteTest : public WindowFixture, public ::testing::WithParamInterface<int> {};

// Names the instances Group1 and Group250. With 250, all three operations share one transaction;
// with 1, each has its own.
INSTANTIATE_TEST_SUITE_P(OperationsPerTransaction, SplitWriteTest, ::testing::Values(1, 250),
                         [](const auto& info) { return "Group" + std::to_string(info.param); });

TEST_P(SplitWriteTest, FailureOnTheThirdTitleLeavesNoTraceOfItsOperation) {
    // 2, 4 and 1 titles, numbered 10101–10102, 10201–10204 and 10301.
    const std::vector<Operation> good{sampleOperation(101, 2), sampleOperation(102, 4),
                                      sampleOperation(103, 1)};
    // Operation 102's third title is given id 10201, the same as its first, so the engine refuses
    // that row after the operation row and two titles are already in.
    std::vector<Operation> spoiled = good;
    (*spoiled[1].titles)[2].set("id", "10201");
    // The first Execute gets the spoiled response, the second the good one.
    answer(kTaxNumber.toStdString(),
           {Reply::json(operationsResponse(spoiled)), Reply::json(operationsResponse(good))});

    DirectRun direct(db.Path());
    // A limit of one character leaves room for only one row per statement. That is what makes the
    // operation's write span several statements.
    direct.AddRegistros.Writer().MaxStatementChars = 1;
    reception::ReceptionRun& run = direct.run;
    run.operationsPerTransaction = GetParam();
    service::ServiceClient client;
    const service::Settings settings{service.baseUrl(), "robo@example.com", "segredo"};
    // Fetches the key through the real client from the test service and hands back the response
    // body as raw text.
    auto fetch = [&](const std::string& key) {
        client.getOperacoes(settings, key);
        return client.RESTResponse1.Content;
    };
    RecordingObserver observer;

    // The refusal reaches the caller as an exception. Operation 103 comes after the failing one
    // and is never written.
    EXPECT_THROW(run.Execute(kTaxNumber.toStdString(), fetch, observer), std::exception);
    // The failure leaves no open transaction on the connection.
    EXPECT_FALSE(direct.Tavrin.InTransaction());
    // 101, written before the failure, survives under both groupings; only 102's rows are taken
    // back.
    EXPECT_EQ(queryRows(db.Path(), "select id from operacoes_aditivos"), Table{{"101"}});
    EXPECT_EQ(queryRows(db.Path(), "select id from operacoes_titulos order by id"),
              (Table{{"10101"}, {"10102"}}));

    // Run again with the good response: 101 is already recorded, while 102 and 103 are written,
    // giving written 2 and alreadyRecorded 1.
    const reception::RunSummary summary = run.Execute(kTaxNumber.toStdString(), fetch, observer);
    EXPECT_GE(direct.AddRegistros.Writer().LastStatementCount(), 2)
        << "rows went in separate statements";
    EXPECT_EQ(summary.written, 2);
    EXPECT_EQ(summary.alreadyRecorded, 1);
    EXPECT_EQ(queryRows(db.Path(), "select id from operacoes_titulos where operations_id = 102 "
                                   "order by id"),
              (Table{{"10201"}, {"10202"}, {"10203"}, {"10204"}}));
    EXPECT_EQ(selectCount(db.Path(), "select count(*) from operacoes_aditivos"), 3);
    // The recovered run raises no message to the observer.
    EXPECT_TRUE(observer.messages.empty());
}

} // namespace
} // namespace ctavrin::e2e
