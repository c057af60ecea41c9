/*
 * Tests the browse grids against temporary databases. Browse connects an operations query and a
 * titles query to one BrowseReader, and the titles query follows the operations query's current
 * row through a TDataSource that matches ID to ID. Each test fills a TempDatabase, points a
 * TConnection at it, opens both queries and waits with settleQueries before checking anything; the
 * parameterized tests run once with server access and once with embedded access. The checks cover
 * which operations and titles appear, drawee names, column captions, read-only cells, reloading on
 * reopen, open transactions, the failed signal when the schema is broken, and totals formatted for
 * the locale.
 */
#include "browse/browse_reader.h"
#include "browse/grids.h"
#include "database.h"
#include "database/connection.h"
#include "database/errors.h"
#include "settle.h"

#include <QLocale>
#include <QSignalSpy>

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
    // Members are built in declaration order, so reader exists before either query takes it and
    // Aditivos exists before dsAditivos points at it. The connection parameters and the master
    // link are set only after that.
    explicit Browse(TConnection& connection)
        : Aditivos(reader, aditivosGrid()), Titulos(reader, titulosGrid()), dsAditivos(&Aditivos) {
        reader.SetParams(connection.Params());
        Titulos.SetMaster(&dsAditivos, QStringLiteral("ID"), QStringLiteral("ID"));
    }
    // Opens the operations query before the titles query and then waits for both. A wait that does
    // not finish is recorded as a failure, but the test goes on.
    void AbreTabelas() {
        Aditivos.Open();
        Titulos.Open();
        EXPECT_TRUE(settleQueries({&Aditivos, &Titulos}));
    }
    void SetCurrentRow(int row) {
        Aditivos.SetCurrentRow(row);
        EXPECT_TRUE(settleQueries({&Aditivos, &Titulos}));
    }
    BrowseReader reader;
    TBrowseQuery Aditivos;
    TBrowseQuery Titulos;
    TDataSource dsAditivos;
};

// Waits for the query and then sorts the ID column, so the comparison does not depend on row
// order. With kRows the operations grid gives {10, 20}, and operation 30, whose status is 'L', is
// not among them.
std::vector<int> ids(const TBrowseQuery& query) {
    EXPECT_TRUE(settleQueries({&query}));
    std::vector<int> result;
    for (const QVariant& id : fieldValues(query, QStringLiteral("ID")))
        result.push_back(id.toInt());
    std::sort(result.begin(), result.end());
    return result;
}

class BrowseTest : public ::testing::TestWithParam<Access> {};

TEST_P(BrowseTest, PendingOperationsAndTheTitlesOfTheSelectedOne) {
    TempDatabase db(kRows);
    ASSERT_TRUE(db.Ok()) << db.Output().toStdString();
    TConnection connection;
    configureTestConnection(connection, GetParam(), db.Path());
    Browse browse(connection);

    // The grids' reader opens its connection by itself when the first query opens.
    browse.AbreTabelas();

    EXPECT_EQ(ids(browse.Aditivos), (std::vector<int>{10, 20}));
    ASSERT_EQ(browse.Aditivos.CurrentRow(), 0);
    const int first = browse.Aditivos.Value(0, QStringLiteral("ID")).toInt();
    const int second = browse.Aditivos.Value(1, QStringLiteral("ID")).toInt();
    // The row order of the operations is not fixed, so the test reads which ID stands in each row.
    // The titles of operation 20 include 202, whose drawee 999 is not in sacados.
    const auto titlesOf = [](int operation) {
        return operation == 10 ? std::vector<int>{101, 102} : std::vector<int>{201, 202, 203};
    };
    EXPECT_EQ(ids(browse.Titulos), titlesOf(first));

    // Moving in the operations grid shows the other operation's titles at once; the
    // title whose drawee is missing stays hidden.
    browse.SetCurrentRow(1);
    EXPECT_EQ(ids(browse.Titulos), titlesOf(second));
    browse.SetCurrentRow(0);
    EXPECT_EQ(ids(browse.Titulos), titlesOf(first));

    // The drawee's name comes with each title.
    browse.SetCurrentRow(browse.Aditivos.Value(0, QStringLiteral("ID")).toInt() == 10 ? 0 : 1);
    for (int row = 0; row < browse.Titulos.RecordCount(); ++row) {
        const int buyer = browse.Titulos.Value(row, QStringLiteral("BUYERS_ID")).toInt();
        EXPECT_EQ(browse.Titulos.Value(row, QStringLiteral("NOME")).toString(),
                  buyer == 1 ? QStringLiteral("Comercial Andrade")
                             : QStringLiteral("Têxtil Paraná"));
    }

    // Only the fields of the column table, in its order, under their captions (the field's
    // name without one), whatever else the statement returns; nothing is editable.
    for (const TBrowseQuery* query : {&browse.Aditivos, &browse.Titulos}) {
        // For each query, the column count must equal the field table's size, and each header must
        // be the field's DisplayLabel, or its FieldName when the label is empty.
        const std::vector<TFieldDef>& table = query->Fields();
        ASSERT_EQ(query->columnCount(), static_cast<int>(table.size()));
        for (size_t i = 0; i < table.size(); ++i)
            EXPECT_EQ(query->headerData(static_cast<int>(i), Qt::Horizontal).toString(),
                      table[i].DisplayLabel.isEmpty() ? table[i].FieldName : table[i].DisplayLabel);
    }
    // Needs at least one title row, and operation 10, selected above, has two.
    const QModelIndex cell = browse.Titulos.index(0, 0);
    EXPECT_FALSE(browse.Titulos.flags(cell).testFlag(Qt::ItemIsEditable));
    EXPECT_FALSE(browse.Titulos.setData(cell, 5));

    // Reopening shows what was recorded since.
    scalar(GetParam(), db.Path(),
           QStringLiteral(
               "insert into operacoes_aditivos (id, uuid, status) values (40, 'u40', 'P')"));
    // Row 40 is already in the database, but the open grid still shows only {10, 20}; it appears
    // only after AbreTabelas opens the queries again.
    EXPECT_EQ(ids(browse.Aditivos), (std::vector<int>{10, 20}));
    browse.AbreTabelas();
    EXPECT_EQ(ids(browse.Aditivos), (std::vector<int>{10, 20, 40}));
}

// The only operation has status 'L', and the only title belongs to it, so both queries open with
// no rows and there is no current row (-1).
TEST_P(BrowseTest, NoPendingOperationLeavesBothGridsEmpty) {
    TempDatabase db(QStringLiteral(
        "INSERT INTO sacados (codigo, nome) VALUES (1, 'A');\n"
        "INSERT INTO operacoes_aditivos (id, uuid, status) VALUES (30, 'u30', 'L');\n"
        "INSERT INTO operacoes_titulos (id, uuid, buyers_id, operations_id) VALUES (1, 'x', 1, "
        "30);\n"));
    ASSERT_TRUE(db.Ok()) << db.Output().toStdString();
    TConnection connection;
    configureTestConnection(connection, GetParam(), db.Path());
    Browse browse(connection);
    browse.AbreTabelas();
    EXPECT_TRUE(browse.Aditivos.Active());
    EXPECT_TRUE(browse.Titulos.Active());
    EXPECT_EQ(browse.Aditivos.RecordCount(), 0);
    EXPECT_EQ(browse.Aditivos.CurrentRow(), -1);
    EXPECT_EQ(browse.Titulos.RecordCount(), 0);
}

TEST_P(BrowseTest, LeavesNoTransactionOpen) {
    TempDatabase db(kRows);
    ASSERT_TRUE(db.Ok()) << db.Output().toStdString();
    TConnection connection;
    configureTestConnection(connection, GetParam(), db.Path());
    Browse browse(connection);
    browse.AbreTabelas();
    browse.SetCurrentRow(1);
    // The grids' reader is the one other user's attachment to this test's database.
    const QVariant attachments =
        scalar(GetParam(), db.Path(),
               QStringLiteral("select count(*) from mon$attachments where mon$system_flag = 0 and "
                              "mon$attachment_id <> current_connection"));
    ASSERT_EQ(attachments.toInt(), 1);
    const QVariant open = scalar(
        GetParam(), db.Path(),
        QStringLiteral("select count(*) from mon$transactions t join mon$attachments a on "
                       "a.mon$attachment_id = t.mon$attachment_id where a.mon$system_flag = 0 "
                       "and a.mon$attachment_id <> current_connection"));
    EXPECT_EQ(open.toInt(), 0);
}

INSTANTIATE_TEST_SUITE_P(Access, BrowseTest, ::testing::Values(Access::Server, Access::Embedded),
                         [](const auto& info) { return accessName(info.param); });

// A table or a column of a field list that is missing makes the reading fail with its name;
// the operations stay shown when the titles query fails, and a grid that failed holds no row.
TEST(BrowseFailure, MissingTableOrColumn) {
    // aditivosReads tells whether the operations query should still succeed after the change, and
    // cause is a fragment that the failure message must contain.
    struct Case {
        const char* name;
        const char* sql;
        bool aditivosReads;
        const char* cause;
    } cases[] = {
        {"missing column", "ALTER TABLE operacoes_aditivos DROP titles_total;", false,
         "Operações: campo 'TITLES_TOTAL' não encontrado"},
        {"missing drawees", "DROP TABLE sacados;", true, "SACADOS"},
        {"missing titles", "DROP TABLE operacoes_titulos;", true, "OPERACOES_TITULOS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The pending operation 10 is inserted before the case's statement breaks the schema, so
        // an operations query that succeeds shows exactly one row.
        TempDatabase db(QStringLiteral("INSERT INTO operacoes_aditivos (id, uuid, status) VALUES "
                                       "(10, 'u10', 'P');\n") +
                        QString::fromUtf8(c.sql));
        ASSERT_TRUE(db.Ok()) << db.Output().toStdString();
        TConnection connection;
        configureTestConnection(connection, Access::Embedded, db.Path());
        Browse browse(connection);
        QSignalSpy aditivos(&browse.Aditivos, &TBrowseQuery::failed);
        QSignalSpy titulos(&browse.Titulos, &TBrowseQuery::failed);
        browse.AbreTabelas();
        // Exactly one failed signal across both queries: either the operations query fails, or it
        // succeeds and the titles query fails. The message is the first argument of that signal's
        // first emission.
        ASSERT_EQ(aditivos.count() + titulos.count(), 1);
        const QString said = (aditivos.isEmpty() ? titulos : aditivos).front().front().toString();
        EXPECT_TRUE(said.contains(QString::fromUtf8(c.cause))) << said.toStdString();
        EXPECT_EQ(aditivos.isEmpty(), c.aditivosReads);
        EXPECT_EQ(browse.Aditivos.RecordCount(), c.aditivosReads ? 1 : 0);
        EXPECT_EQ(browse.Titulos.RecordCount(), 0);
    }
}

// The titles grid shows the formatted total of a row read from the database.
TEST(DisplayFormat, GridCellOfATitle) {
    TempDatabase db(kRows);
    ASSERT_TRUE(db.Ok()) << db.Output().toStdString();
    TConnection connection;
    configureTestConnection(connection, Access::Embedded, db.Path());
    Browse browse(connection);
    browse.AbreTabelas();
    browse.SetCurrentRow(browse.Aditivos.Value(0, QStringLiteral("ID")).toInt() == 10 ? 0 : 1);
    // The default locale is set to Brazilian Portuguese only while the cells are read, and the
    // previous default is put back before the comparison.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    ASSERT_TRUE(settleQueries({&browse.Aditivos, &browse.Titulos}));
    const int total = browse.Titulos.FieldIndex(QStringLiteral("TOTAL"));
    QStringList shown;
    for (int row = 0; row < browse.Titulos.RecordCount(); ++row)
        shown << browse.Titulos.data(browse.Titulos.index(row, total)).toString();
    QLocale::setDefault(saved);
    shown.sort();
    // Totals of 1234.5 and 266 show with a dot between thousands and a comma with two decimals.
    // The strings are sorted because the title rows come in no fixed order, and "1.234,50" sorts
    // before "266,00".
    EXPECT_EQ(shown, (QStringList{QStringLiteral("1.234,50"), QStringLiteral("266,00")}));
}

} // namespace
} // namespace ctavrin::test
