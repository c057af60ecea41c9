/*
 * Tests the read-only browse of pending operations and their titles over a temporary database, for
 * both server and embedded access. A small Browse struct wires two TBrowseQuery objects the way
 * the window does: the titles query is slaved through dsAditivos to the current operation row.
 * AbreTabelas must run before rows are read, and each row move on Aditivos reloads Titulos. Other
 * tests cover failures that name the missing table or column, Brazilian money formatting under any
 * default locale, and TGridColumns picking and retitling a subset of fields.
 */
#include "database.h"
#include "reception/browse.h"
#include "reception/connection.h"
#include "reception/errors.h"

#include <QLocale>
#include <QSqlQuery>

#include <gtest/gtest.h>

namespace ctavrin::test {
namespace {

// Two pending operations and a settled one; operation 20 has a title whose drawee is
// not in sacados, which shows all the same, without a name.
const QString kRows = QStringLiteral(R"(
INSERT INTO sacados (codigo, nome) VALUES (1, 'Comercial Andrade');
INSERT INTO sacados (codigo, nome) VALUES (2, 'Têxtil Paraná');
INSERT INTO operacoes_aditivos (id, uuid, titles_count, titles_total, status) VALUES (10, 'u10', 2, 1500.5, 'P');
INSERT INTO operacoes_aditivos (id, uuid, titles_count, titles_total, status) VALUES (20, 'u20', 3, 99, 'P');
INSERT INTO operacoes_aditivos (id, uuid, titles_count, titles_total, status) VALUES (30, 'u30', 1, 7, 'L');
INSERT INTO operacoes_titulos (id, uuid, buyers_id, operations_id, total) VALUES (101, 't101', 1, 10, 1234.5);
INSERT INTO operacoes_titulos (id, uuid, buyers_id, operations_id, total) VALUES (102, 't102', 2, 10, 266);
INSERT INTO operacoes_titulos (id, uuid, buyers_id, operations_id, total) VALUES (201, 't201', 2, 20, 50);
INSERT INTO operacoes_titulos (id, uuid, buyers_id, operations_id, total) VALUES (202, 't202', 999, 20, 40);
INSERT INTO operacoes_titulos (id, uuid, buyers_id, operations_id, total) VALUES (203, 't203', 1, 20, 9);
INSERT INTO operacoes_titulos (id, uuid, buyers_id, operations_id, total) VALUES (301, 't301', 1, 30, 7);
)");

// The browse side as the window builds it.
struct Browse {
    // Both queries share one connection; Aditivos must be built before dsAditivos takes its
    // address, and member declaration order (Aditivos, Titulos, dsAditivos) keeps that true.
    explicit Browse(TConnection& connection)
        : Aditivos(connection, QStringLiteral("Aditivos"), AditivosSQL, AditivosFields()),
          Titulos(connection, QStringLiteral("Titulos"), TitulosSQL, TitulosFields()),
          dsAditivos(&Aditivos) {
        // Makes Titulos a detail of the current Aditivos row, keyed on ID, so SetCurrentRow on
        // Aditivos changes which titles Titulos holds.
        Titulos.SetMaster(&dsAditivos, QStringLiteral("ID"), QStringLiteral("ID"));
    }
    // Reopens the master first so the detail opens against a current operation row; if Aditivos
    // throws, Titulos is left untouched and inactive.
    void AbreTabelas() {
        Aditivos.Close();
        Aditivos.Open();
        Titulos.Close();
        Titulos.Open();
    }
    // Operations query; only pending rows are expected to appear.
    TBrowseQuery Aditivos;
    TBrowseQuery Titulos;
    // The link that Titulos watches for master row changes.
    TDataSource dsAditivos;
};

// Reads the ID column of every loaded row.
std::vector<int> ids(const TBrowseQuery& query) {
    std::vector<int> result;
    for (int row = 0; row < query.RecordCount(); ++row)
        result.push_back(query.Value(row, QStringLiteral("ID")).toInt());
    // Sorted so the checks do not depend on the order rows come back in.
    std::sort(result.begin(), result.end());
    return result;
}

// Each test runs once per Access value, named by AccessName.
class BrowseTest : public ::testing::TestWithParam<Access> {};

TEST_P(BrowseTest, PendingOperationsAndTheTitlesOfTheSelectedOne) {
    // Seeds kRows; db.Ok false means the seed script failed, and its output is shown.
    TempDatabase db(kRows);
    ASSERT_TRUE(db.Ok()) << db.Output().toStdString();
    TConnection connection;
    // Points the connection at the seeded file through the access mode under test, without opening
    // it.
    Configure(connection, GetParam(), db.Path());
    Browse browse(connection);

    // The connection opens by itself when the first query opens.
    ASSERT_FALSE(connection.Connected());
    // Opening Aditivos is what connects, so no explicit Open is needed.
    browse.AbreTabelas();
    EXPECT_TRUE(connection.Connected());

    // Operation 30 has status 'L' and is left out; 10 and 20 are 'P'.
    EXPECT_EQ(ids(browse.Aditivos), (std::vector<int>{10, 20}));
    ASSERT_EQ(browse.Aditivos.CurrentRow(), 0);
    // The query's row order is not assumed, so the test reads which operation sits in each row.
    const int first = browse.Aditivos.Value(0, QStringLiteral("ID")).toInt();
    const int second = browse.Aditivos.Value(1, QStringLiteral("ID")).toInt();
    // Expected title ids per operation from kRows; operation 20 includes 202, whose buyers_id 999
    // has no drawee row.
    const auto titlesOf = [](int operation) {
        return operation == 10 ? std::vector<int>{101, 102} : std::vector<int>{201, 202, 203};
    };
    // Row 0 is current right after opening, so Titulos already holds its titles.
    EXPECT_EQ(ids(browse.Titulos), titlesOf(first));

    // Moving in the operations grid shows the other operation's titles at once; the
    // title whose drawee is missing stays hidden.
    browse.Aditivos.SetCurrentRow(1);
    // No reopen between moves: the row change alone reloads the detail.
    EXPECT_EQ(ids(browse.Titulos), titlesOf(second));
    browse.Aditivos.SetCurrentRow(0);
    EXPECT_EQ(ids(browse.Titulos), titlesOf(first));

    // The drawee's name comes with each title.
    browse.Aditivos.SetCurrentRow(browse.Aditivos.Value(0, QStringLiteral("ID")).toInt() == 10 ? 0
                                                                                               : 1);
    // The chosen operation is 10, whose titles have buyers 1 and 2 only, so the two-way name check
    // covers every row.
    for (int row = 0; row < browse.Titulos.RecordCount(); ++row) {
        const int buyer = browse.Titulos.Value(row, QStringLiteral("BUYERS_ID")).toInt();
        EXPECT_EQ(browse.Titulos.Value(row, QStringLiteral("NOME")).toString(),
                  buyer == 1 ? QStringLiteral("Comercial Andrade")
                             : QStringLiteral("Têxtil Paraná"));
    }

    // Only the fixed fields, in order, under their labels; nothing is editable.
    ASSERT_EQ(browse.Titulos.columnCount(), 18);
    // Headers come from field labels: column 0 is ID shown as "Título", column 17 is NOME shown as
    // "Nome Sacado".
    EXPECT_EQ(browse.Titulos.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Título"));
    EXPECT_EQ(browse.Titulos.headerData(1, Qt::Horizontal).toString(), QStringLiteral("UUID"));
    EXPECT_EQ(browse.Titulos.headerData(17, Qt::Horizontal).toString(),
              QStringLiteral("Nome Sacado"));
    EXPECT_EQ(browse.Aditivos.headerData(5, Qt::Horizontal).toString(), QStringLiteral("Títulos"));
    const QModelIndex cell = browse.Titulos.index(0, 0);
    EXPECT_FALSE(browse.Titulos.flags(cell).testFlag(Qt::ItemIsEditable));
    // setData returns false and the flags lack ItemIsEditable, so the grid cannot write back.
    EXPECT_FALSE(browse.Titulos.setData(cell, 5));

    // Reopening shows what was recorded since.
    Scalar(GetParam(), db.Path(),
           QStringLiteral(
               "insert into operacoes_aditivos (id, uuid, status) values (40, 'u40', 'P')"));
    // A row inserted through a separate connection is not seen until the query is reopened; loaded
    // rows stay as read.
    EXPECT_EQ(ids(browse.Aditivos), (std::vector<int>{10, 20}));
    // Reopen re-reads; row 40 appears although its counts and totals are null.
    browse.AbreTabelas();
    EXPECT_EQ(ids(browse.Aditivos), (std::vector<int>{10, 20, 40}));
}

TEST_P(BrowseTest, NoPendingOperationLeavesBothGridsEmpty) {
    TempDatabase db(QStringLiteral(
        "INSERT INTO sacados (codigo, nome) VALUES (1, 'A');\n"
        "INSERT INTO operacoes_aditivos (id, uuid, status) VALUES (30, 'u30', 'L');\n"
        "INSERT INTO operacoes_titulos (id, uuid, buyers_id, operations_id) VALUES (1, 'x', 1, "
        "30);\n"));
    ASSERT_TRUE(db.Ok()) << db.Output().toStdString();
    TConnection connection;
    Configure(connection, GetParam(), db.Path());
    Browse browse(connection);
    browse.AbreTabelas();
    // An empty result still leaves both queries active.
    EXPECT_TRUE(browse.Aditivos.Active());
    EXPECT_TRUE(browse.Titulos.Active());
    EXPECT_EQ(browse.Aditivos.RecordCount(), 0);
    // No rows means no current row, so the detail has no master key and loads nothing.
    EXPECT_EQ(browse.Aditivos.CurrentRow(), -1);
    EXPECT_EQ(browse.Titulos.RecordCount(), 0);
}

// Checks that opening and moving rows do not leave a transaction running on the browse's
// attachment.
TEST_P(BrowseTest, LeavesNoTransactionOpen) {
    TempDatabase db(kRows);
    ASSERT_TRUE(db.Ok()) << db.Output().toStdString();
    TConnection connection;
    Configure(connection, GetParam(), db.Path());
    Browse browse(connection);
    browse.AbreTabelas();
    browse.Aditivos.SetCurrentRow(1);
    int attachment = 0;
    {
        QSqlQuery query(connection.Database());
        // Finds this connection's attachment id so a second connection can look it up.
        ASSERT_TRUE(query.exec(QStringLiteral("select current_connection from rdb$database")));
        ASSERT_TRUE(query.next());
        attachment = query.value(0).toInt();
    }
    // Counted from another connection through the monitoring table, so the probe itself does not
    // count.
    const QVariant open =
        Scalar(GetParam(), db.Path(),
               QStringLiteral("select count(*) from mon$transactions where mon$attachment_id = %1")
                   .arg(attachment));
    // Zero means every read committed or rolled back its transaction.
    EXPECT_EQ(open.toInt(), 0);
}

// Each test runs against a server and against the embedded engine.
INSTANTIATE_TEST_SUITE_P(Access, BrowseTest, ::testing::Values(Access::Server, Access::Embedded),
                         [](const auto& info) { return AccessName(info.param); });

// A table or a column of a field list that is missing makes opening fail with its name;
// an operations query that opened stays open when the titles query fails.
TEST(BrowseFailure, MissingTableOrColumn) {
    // sql damages the schema; aditivosOpens says whether the master still opens; cause is text the
    // error must contain.
    struct Case {
        const char* name;
        const char* sql;
        // Dropping a titles-side table still lets operations open; dropping an operations column
        // fails the master itself.
        bool aditivosOpens;
        const char* cause;
    } cases[] = {
        {"missing column", "ALTER TABLE operacoes_aditivos DROP titles_total;", false,
         "Aditivos: campo 'TITLES_TOTAL' não encontrado"},
        {"missing drawees", "DROP TABLE sacados;", true, "SACADOS"},
        {"missing titles", "DROP TABLE operacoes_titulos;", true, "OPERACOES_TITULOS"},
    };
    // Embedded only: the case is about schema, not transport.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDatabase db(QString::fromUtf8(c.sql));
        ASSERT_TRUE(db.Ok()) << db.Output().toStdString();
        TConnection connection;
        Configure(connection, Access::Embedded, db.Path());
        Browse browse(connection);
        try {
            browse.AbreTabelas();
            ADD_FAILURE() << "opened";
        } catch (const Error& e) {
            // Matched as a substring, so the full message may carry more text around the cause.
            EXPECT_NE(std::string(e.what()).find(c.cause), std::string::npos) << e.what();
        }
        // A failed Titulos open leaves an already opened Aditivos active.
        EXPECT_EQ(browse.Aditivos.Active(), c.aditivosOpens);
        EXPECT_FALSE(browse.Titulos.Active());
    }
}

// ",0.00": thousands grouping and two decimals, Brazilian separators whatever the
// process's locale.
TEST(DisplayFormat, MoneyIsBrazilianInEveryLocale) {
    // The process default locale varies while the expected text stays Brazilian.
    struct Case {
        QLocale locale;
        QVariant value;
        const char* shown;
    } cases[] = {
        {QLocale(QLocale::Portuguese, QLocale::Brazil), 1234.5, "1.234,50"},
        {QLocale(QLocale::Portuguese, QLocale::Brazil), 1234567.891, "1.234.567,89"},
        {QLocale(QLocale::Portuguese, QLocale::Brazil), 0.0, "0,00"},
        {QLocale(QLocale::Portuguese, QLocale::Brazil), -5.005, "-5,00"},
        {QLocale::c(), 1234.5, "1.234,50"},
        {QLocale(QLocale::English, QLocale::UnitedStates), 5340.0, "5.340,00"},
        {QLocale(QLocale::Portuguese, QLocale::Brazil), QVariant(QMetaType(QMetaType::Double)), ""},
    };
    // Keeps the default locale so it can be restored and later tests are not affected.
    const QLocale saved;
    // Field 7 of the titles list is TOTAL; the assert guards the index.
    const TFieldDef total = TitulosFields()[7];
    ASSERT_EQ(total.FieldName, QStringLiteral("TOTAL"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale.name().toStdString() + " " + c.value.toString().toStdString());
        // Display text must ignore this default: C and US locales still give "1.234,50" and
        // "5.340,00".
        QLocale::setDefault(c.locale);
        EXPECT_EQ(TBrowseQuery::DisplayText(total, c.value), QString::fromUtf8(c.shown));
    }
    // Restored after the loop; an assertion failure inside the loop would skip this, but only
    // EXPECTs run there.
    QLocale::setDefault(saved);
}

// The titles grid shows the formatted total of a row read from the database.
TEST(DisplayFormat, GridCellOfATitle) {
    TempDatabase db(kRows);
    ASSERT_TRUE(db.Ok()) << db.Output().toStdString();
    TConnection connection;
    Configure(connection, Access::Embedded, db.Path());
    Browse browse(connection);
    browse.AbreTabelas();
    // Selects operation 10 wherever it sits, so the totals are 1234.5 and 266.
    browse.Aditivos.SetCurrentRow(browse.Aditivos.Value(0, QStringLiteral("ID")).toInt() == 10 ? 0
                                                                                               : 1);
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    QStringList shown;
    // Column 7 is TOTAL; data() returns the formatted display text.
    for (int row = 0; row < browse.Titulos.RecordCount(); ++row)
        shown << browse.Titulos.data(browse.Titulos.index(row, 7)).toString();
    QLocale::setDefault(saved);
    // Sorted since row order is not assumed.
    shown.sort();
    // 1234.5 gains a thousands dot and two decimals; 266 becomes 266,00.
    EXPECT_EQ(shown, (QStringList{QStringLiteral("1.234,50"), QStringLiteral("266,00")}));
}

// A grid's columns: a subset of the fields in the grid's order, titled by the fields'
// labels unless the column sets its own.
TEST(GridColumns, SubsetInGridOrderWithOwnTitle) {
    TempDatabase db(kRows);
    ASSERT_TRUE(db.Ok()) << db.Output().toStdString();
    TConnection connection;
    Configure(connection, Access::Embedded, db.Path());
    Browse browse(connection);
    // Each entry is a field name and an optional title; an empty title falls back to the field's
    // label.
    TGridColumns grid({{QStringLiteral("ID"), {}},
                       {QStringLiteral("NOME"), {}},
                       {QStringLiteral("OUR_NUMBER"), QStringLiteral("Num.Título")},
                       {QStringLiteral("BALANCE"), {}}});
    // Attached before opening, so the proxy must follow the model's reset when AbreTabelas loads
    // rows.
    grid.setSourceModel(&browse.Titulos);
    browse.AbreTabelas();
    ASSERT_EQ(grid.columnCount(), 4);
    EXPECT_EQ(grid.rowCount(), browse.Titulos.RecordCount());
    EXPECT_EQ(grid.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Título"));
    EXPECT_EQ(grid.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Nome Sacado"));
    EXPECT_EQ(grid.headerData(2, Qt::Horizontal).toString(), QStringLiteral("Num.Título"));
    // BALANCE has no title of its own, and its header is expected to read as the bare field name.
    EXPECT_EQ(grid.headerData(3, Qt::Horizontal).toString(), QStringLiteral("BALANCE"));
    EXPECT_EQ(grid.data(grid.index(0, 1)).toString(),
              browse.Titulos.Value(0, QStringLiteral("NOME")).toString());
    EXPECT_FALSE(grid.flags(grid.index(0, 0)).testFlag(Qt::ItemIsEditable));
}

} // namespace
} // namespace ctavrin::test
