#include "browse/grids.h"
#include "database.h"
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
    explicit Browse(TConnection& connection)
        : Aditivos(connection, AditivosGrid()), Titulos(connection, TitulosGrid()),
          dsAditivos(&Aditivos) {
        Titulos.SetMaster(&dsAditivos, QStringLiteral("ID"), QStringLiteral("ID"));
    }
    void AbreTabelas() {
        Aditivos.Close();
        Aditivos.Open();
        Titulos.Close();
        Titulos.Open();
    }
    TBrowseQuery Aditivos;
    TBrowseQuery Titulos;
    TDataSource dsAditivos;
};

std::vector<int> ids(const TBrowseQuery& query) {
    std::vector<int> result;
    for (int row = 0; row < query.RecordCount(); ++row)
        result.push_back(query.Value(row, QStringLiteral("ID")).toInt());
    std::sort(result.begin(), result.end());
    return result;
}

class BrowseTest : public ::testing::TestWithParam<Access> {};

TEST_P(BrowseTest, PendingOperationsAndTheTitlesOfTheSelectedOne) {
    TempDatabase db(kRows);
    ASSERT_TRUE(db.Ok()) << db.Output().toStdString();
    TConnection connection;
    Configure(connection, GetParam(), db.Path());
    Browse browse(connection);

    // The connection opens by itself when the first query opens.
    ASSERT_FALSE(connection.Connected());
    browse.AbreTabelas();
    EXPECT_TRUE(connection.Connected());

    EXPECT_EQ(ids(browse.Aditivos), (std::vector<int>{10, 20}));
    ASSERT_EQ(browse.Aditivos.CurrentRow(), 0);
    const int first = browse.Aditivos.Value(0, QStringLiteral("ID")).toInt();
    const int second = browse.Aditivos.Value(1, QStringLiteral("ID")).toInt();
    const auto titlesOf = [](int operation) {
        return operation == 10 ? std::vector<int>{101, 102} : std::vector<int>{201, 202, 203};
    };
    EXPECT_EQ(ids(browse.Titulos), titlesOf(first));

    // Moving in the operations grid shows the other operation's titles at once; the
    // title whose drawee is missing stays hidden.
    browse.Aditivos.SetCurrentRow(1);
    EXPECT_EQ(ids(browse.Titulos), titlesOf(second));
    browse.Aditivos.SetCurrentRow(0);
    EXPECT_EQ(ids(browse.Titulos), titlesOf(first));

    // The drawee's name comes with each title.
    browse.Aditivos.SetCurrentRow(browse.Aditivos.Value(0, QStringLiteral("ID")).toInt() == 10 ? 0
                                                                                               : 1);
    for (int row = 0; row < browse.Titulos.RecordCount(); ++row) {
        const int buyer = browse.Titulos.Value(row, QStringLiteral("BUYERS_ID")).toInt();
        EXPECT_EQ(browse.Titulos.Value(row, QStringLiteral("NOME")).toString(),
                  buyer == 1 ? QStringLiteral("Comercial Andrade")
                             : QStringLiteral("Têxtil Paraná"));
    }

    // Only the fields of the column table, in its order, under their captions (the field's
    // name without one), whatever else the statement returns; nothing is editable.
    for (const TBrowseQuery* query : {&browse.Aditivos, &browse.Titulos}) {
        const std::vector<TFieldDef>& table = query->Fields();
        ASSERT_EQ(query->columnCount(), static_cast<int>(table.size()));
        for (size_t i = 0; i < table.size(); ++i)
            EXPECT_EQ(query->headerData(static_cast<int>(i), Qt::Horizontal).toString(),
                      table[i].DisplayLabel.isEmpty() ? table[i].FieldName : table[i].DisplayLabel);
    }
    const QModelIndex cell = browse.Titulos.index(0, 0);
    EXPECT_FALSE(browse.Titulos.flags(cell).testFlag(Qt::ItemIsEditable));
    EXPECT_FALSE(browse.Titulos.setData(cell, 5));

    // Reopening shows what was recorded since.
    Scalar(GetParam(), db.Path(),
           QStringLiteral(
               "insert into operacoes_aditivos (id, uuid, status) values (40, 'u40', 'P')"));
    EXPECT_EQ(ids(browse.Aditivos), (std::vector<int>{10, 20}));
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
    Configure(connection, GetParam(), db.Path());
    Browse browse(connection);
    browse.AbreTabelas();
    browse.Aditivos.SetCurrentRow(1);
    int attachment = 0;
    {
        QSqlQuery query(connection.Database());
        ASSERT_TRUE(query.exec(QStringLiteral("select current_connection from rdb$database")));
        ASSERT_TRUE(query.next());
        attachment = query.value(0).toInt();
    }
    const QVariant open =
        Scalar(GetParam(), db.Path(),
               QStringLiteral("select count(*) from mon$transactions where mon$attachment_id = %1")
                   .arg(attachment));
    EXPECT_EQ(open.toInt(), 0);
}

INSTANTIATE_TEST_SUITE_P(Access, BrowseTest, ::testing::Values(Access::Server, Access::Embedded),
                         [](const auto& info) { return AccessName(info.param); });

// A table or a column of a field list that is missing makes opening fail with its name;
// an operations query that opened stays open when the titles query fails.
TEST(BrowseFailure, MissingTableOrColumn) {
    struct Case {
        const char* name;
        const char* sql;
        bool aditivosOpens;
        const char* cause;
    } cases[] = {
        {"missing column", "ALTER TABLE operacoes_aditivos DROP titles_total;", false,
         "Aditivos: campo 'TITLES_TOTAL' não encontrado"},
        {"missing drawees", "DROP TABLE sacados;", true, "SACADOS"},
        {"missing titles", "DROP TABLE operacoes_titulos;", true, "OPERACOES_TITULOS"},
    };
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
            EXPECT_NE(std::string(e.what()).find(c.cause), std::string::npos) << e.what();
        }
        EXPECT_EQ(browse.Aditivos.Active(), c.aditivosOpens);
        EXPECT_FALSE(browse.Titulos.Active());
    }
}

// The titles grid shows the formatted total of a row read from the database.
TEST(DisplayFormat, GridCellOfATitle) {
    TempDatabase db(kRows);
    ASSERT_TRUE(db.Ok()) << db.Output().toStdString();
    TConnection connection;
    Configure(connection, Access::Embedded, db.Path());
    Browse browse(connection);
    browse.AbreTabelas();
    browse.Aditivos.SetCurrentRow(browse.Aditivos.Value(0, QStringLiteral("ID")).toInt() == 10 ? 0
                                                                                               : 1);
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    const int total = browse.Titulos.FieldIndex(QStringLiteral("TOTAL"));
    QStringList shown;
    for (int row = 0; row < browse.Titulos.RecordCount(); ++row)
        shown << browse.Titulos.data(browse.Titulos.index(row, total)).toString();
    QLocale::setDefault(saved);
    shown.sort();
    EXPECT_EQ(shown, (QStringList{QStringLiteral("1.234,50"), QStringLiteral("266,00")}));
}

} // namespace
} // namespace ctavrin::test
