// A backlog longer than a page: the browse queries read their rows a page at a time, in the
// order the database gives them.
#include "browse/browse_reader.h"
#include "browse/grid_columns.h"
#include "browse/grids.h"
#include "database.h"
#include "database/connection.h"
#include "database/errors.h"
#include "settle.h"

#include <QSet>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace ctavrin::test {
namespace {

// More pending operations than two pages hold, numbered 1 to kOperations, inserted in a
// shuffled order; three assignors among them, so that most of them tie on "Cedente". The
// operation 7 has two titles, one with a number kept as text and one without a number.
constexpr int kOperations = TBrowseQuery::kPageRows * 2 + 50;

QString backlog() {
    return QStringLiteral(R"(
EXECUTE BLOCK AS
DECLARE i INTEGER = 0;
DECLARE id INTEGER;
BEGIN
  WHILE (i < %1) DO BEGIN
    id = MOD(i * 7, %1) + 1;
    INSERT INTO operacoes_aditivos (id, uuid, titles_count, status, tax_document)
      VALUES (:id, 'u' || :id, 0, 'P',
        DECODE(MOD(:id, 3), 0, '12345678000195', 1, '98765432000198', '12345678909'));
    i = i + 1;
  END
  INSERT INTO operacoes_aditivos (id, uuid, status) VALUES (99999, 'settled', 'L');
  INSERT INTO operacoes_titulos (id, uuid, operations_id, our_number) VALUES (71, 'a', 7, 'S/N');
  INSERT INTO operacoes_titulos (id, uuid, operations_id, our_number) VALUES (72, 'b', 7, '900');
END)")
        .arg(kOperations);
}

class BrowsePages : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(db.Ok()) << db.Output().toStdString();
        scalar(Access::Server, db.Path(), backlog());
        configureTestConnection(connection, Access::Server, db.Path());
        reader.SetParams(connection.Params());
        Titulos.SetMaster(&dsAditivos, QStringLiteral("ID"), QStringLiteral("ID"));
        Aditivos.Open();
        Titulos.Open();
        ASSERT_TRUE(settle());
    }
    bool settle() { return settleQueries({&Aditivos, &Titulos}); }
    // Every operation's number, row by row in the query's order.
    std::vector<int> ids() {
        EXPECT_TRUE(settle());
        std::vector<int> result;
        for (const QVariant& id : fieldValues(Aditivos, QStringLiteral("ID")))
            result.push_back(id.toInt());
        return result;
    }
    // The row LocateAndSelect finds and makes current, as located() says it.
    int locate(const QString& field, const QVariantList& values) {
        QSignalSpy located(&Aditivos, &TBrowseQuery::located);
        Aditivos.LocateAndSelect({{field, values}});
        EXPECT_TRUE(settle());
        EXPECT_EQ(located.count(), 1);
        return located.isEmpty() ? -2 : located.back().front().toInt();
    }
    static std::vector<int> counting(int from, int step) {
        std::vector<int> result;
        for (int i = 0; i < kOperations; ++i)
            result.push_back(from + step * i);
        return result;
    }

    TempDatabase db;
    TConnection connection;
    BrowseReader reader;
    TBrowseQuery Aditivos{reader, aditivosGrid()};
    TBrowseQuery Titulos{reader, titulosGrid()};
    TDataSource dsAditivos{&Aditivos};
};

// Every pending operation is counted and shown once, by number across the pages, either
// way round; a column with ties keeps every row once, the ties by number.
TEST_F(BrowsePages, EveryRowOnceInTheDatabasesOrder) {
    // Opening reads the first page and counts the rows: a grid knows its last row at once.
    ASSERT_EQ(Aditivos.rowCount(), kOperations);
    EXPECT_TRUE(Aditivos.Holds(TBrowseQuery::kPageRows - 1));
    // A row past the first page shows empty until its page is here, then says it changed.
    const int last = kOperations - 1;
    EXPECT_FALSE(Aditivos.Holds(last));
    QSignalSpy changed(&Aditivos, &QAbstractItemModel::dataChanged);
    EXPECT_FALSE(Aditivos.index(last, 0).data().isValid());
    ASSERT_TRUE(settle());
    ASSERT_EQ(changed.count(), 1);
    EXPECT_LE(changed.front().at(0).toModelIndex().row(), last);
    EXPECT_GE(changed.front().at(1).toModelIndex().row(), last);
    EXPECT_EQ(Aditivos.index(last, 0).data().toString(), QString::number(kOperations));
    EXPECT_EQ(ids(), counting(1, 1));
    Aditivos.Sort(QStringLiteral("ID"), Qt::DescendingOrder);
    EXPECT_EQ(ids(), counting(kOperations, -1));

    Aditivos.Sort(QStringLiteral("TAX_DOCUMENT"), Qt::AscendingOrder);
    const std::vector<int> byAssignor = ids();
    ASSERT_EQ(byAssignor.size(), static_cast<size_t>(kOperations));
    EXPECT_EQ(QSet<int>(byAssignor.begin(), byAssignor.end()).size(), kOperations)
        << "no row twice, none left out";
    QString before;
    int previous = 0;
    for (int row = 0; row < kOperations; ++row) {
        const QString assignor =
            fieldValues(Aditivos, QStringLiteral("TAX_DOCUMENT"))[static_cast<size_t>(row)]
                .toString();
        ASSERT_LE(before, assignor) << row;
        if (assignor == before) {
            ASSERT_LT(previous, byAssignor[static_cast<size_t>(row)]) << row;
        }
        before = assignor;
        previous = byAssignor[static_cast<size_t>(row)];
    }
}

// A newer click supersedes a sort under way: the rows come in the order asked for last,
// whatever the reader had begun.
TEST_F(BrowsePages, TheLastOrderAskedForWins) {
    QSignalSpy sorted(&Aditivos, &TBrowseQuery::sorted);
    Aditivos.Sort(QStringLiteral("TAX_DOCUMENT"), Qt::AscendingOrder);
    Aditivos.Sort(QStringLiteral("TITLES_COUNT"), Qt::AscendingOrder);
    Aditivos.Sort(QStringLiteral("ID"), Qt::DescendingOrder);
    EXPECT_TRUE(Aditivos.Busy());
    EXPECT_EQ(ids(), counting(kOperations, -1));
    ASSERT_EQ(sorted.count(), 1) << "the orders superseded are never shown";
    EXPECT_EQ(sorted.front().at(0).toString(), QStringLiteral("ID"));
    EXPECT_EQ(Aditivos.SortField(), QStringLiteral("ID"));
    EXPECT_FALSE(Aditivos.Busy());
}

// A number kept as text sorts by its value, the texts that are none after it; the other way
// round, before it.
TEST_F(BrowsePages, NumbersKeptAsTextSortAsNumbers) {
    ASSERT_GE(locate(QStringLiteral("ID"), {7}), 0);
    ASSERT_EQ(Titulos.RecordCount(), 2);
    struct Case {
        Qt::SortOrder order;
        std::vector<QString> shown;
    } cases[] = {{Qt::AscendingOrder, {"900", "S/N"}}, {Qt::DescendingOrder, {"S/N", "900"}}};
    for (const Case& c : cases) {
        Titulos.Sort(QStringLiteral("OUR_NUMBER"), c.order);
        ASSERT_TRUE(settle());
        EXPECT_EQ((std::vector<QString>{Titulos.Value(0, QStringLiteral("OUR_NUMBER")).toString(),
                                        Titulos.Value(1, QStringLiteral("OUR_NUMBER")).toString()}),
                  c.shown);
    }
}

// The database finds a row far down, in the order shown: the first of an assignor, an
// operation by its number, or none.
TEST_F(BrowsePages, LocateFindsARowPastThePagesRead) {
    Aditivos.Sort(QStringLiteral("ID"), Qt::DescendingOrder);
    ASSERT_TRUE(settle());
    EXPECT_EQ(locate(QStringLiteral("ID"), {5}), kOperations - 5);
    EXPECT_EQ(Aditivos.CurrentRow(), kOperations - 5) << "made current";
    EXPECT_TRUE(Aditivos.Holds(kOperations - 5)) << "its page read with it";
    EXPECT_EQ(locate(QStringLiteral("ID"), {QStringLiteral(" 5 ")}), kOperations - 5)
        << "as text, blanks around it ignored";
    EXPECT_EQ(locate(QStringLiteral("ID"), {99999}), -1) << "settled: not shown";
    int first = kOperations; // the assignor's operation with the highest number
    while (first % 3 != 2)
        --first;
    EXPECT_EQ(locate(QStringLiteral("TAX_DOCUMENT"),
                     {QStringLiteral("00000000000000"), QStringLiteral("12345678909")}),
              kOperations - first);
    EXPECT_EQ(locate(QStringLiteral("NO_SUCH_FIELD"), {5}), -1);
}

// Sorted by a column that is not the key, a search finds the row at its place in that order,
// also when it is asked for just after a new reading (the end of a run opens the grid anew
// and looks for the operation it recorded first), whose rows it is then made for.
TEST_F(BrowsePages, LocateInAnOrderByAnotherColumn) {
    Aditivos.Sort(QStringLiteral("TAX_DOCUMENT"), Qt::AscendingOrder);
    const std::vector<int> before = ids();
    const auto place = [](const std::vector<int>& rows, int id) {
        return static_cast<int>(std::find(rows.begin(), rows.end(), id) - rows.begin());
    };
    EXPECT_EQ(locate(QStringLiteral("ID"), {5}), place(before, 5));
    EXPECT_EQ(locate(QStringLiteral("TAX_DOCUMENT"), {QStringLiteral("98765432000198")}),
              place(before, 1))
        << "the assignor's first row in the order shown";

    // A new operation that sorts before every other one moves each row down by one.
    scalar(Access::Server, db.Path(),
           QStringLiteral("insert into operacoes_aditivos (id, uuid, titles_count, status, "
                          "tax_document) values (1000, 'new', 0, 'P', '00000000000191')"));
    QSignalSpy located(&Aditivos, &TBrowseQuery::located);
    Aditivos.Open();
    Aditivos.LocateAndSelect({{QStringLiteral("ID"), {5}}});
    ASSERT_TRUE(settle());
    ASSERT_EQ(located.count(), 1);
    EXPECT_EQ(located.front().front().toInt(), place(before, 5) + 1);
    EXPECT_EQ(Aditivos.Value(Aditivos.CurrentRow(), QStringLiteral("ID")).toInt(), 5);
    EXPECT_EQ(ids().front(), 1000);
    EXPECT_EQ(Aditivos.SortField(), QStringLiteral("TAX_DOCUMENT")) << "the order is kept";
}

// Sorting again keeps the selected operation selected, at its new place, and does not read
// its titles again; the grid's rows are the query's rows.
TEST_F(BrowsePages, SortingKeepsTheCurrentOperation) {
    ASSERT_GE(locate(QStringLiteral("ID"), {7}), 0);
    ASSERT_EQ(Titulos.RecordCount(), 2);
    QSignalSpy reread(&Titulos, &QAbstractItemModel::modelReset);
    GridColumns grid(&Aditivos);
    grid.sort(grid.ColumnOf(QStringLiteral("ID")), Qt::DescendingOrder);
    ASSERT_TRUE(settle());
    EXPECT_EQ(Aditivos.CurrentRow(), kOperations - 7);
    EXPECT_EQ(Aditivos.Value(Aditivos.CurrentRow(), QStringLiteral("ID")).toInt(), 7);
    EXPECT_EQ(grid.QueryRow(kOperations - 7), kOperations - 7);
    EXPECT_EQ(grid.index(0, grid.ColumnOf(QStringLiteral("ID"))).data().toString(),
              QString::number(kOperations));
    EXPECT_EQ(reread.count(), 0);
}

// A page that cannot be read when a grid asks for it shows empty cells and says why once;
// the order asked for stays the one before when the sorting fails.
TEST_F(BrowsePages, APageThatCannotBeReadIsSaidOnce) {
    QSignalSpy failed(&Aditivos, &TBrowseQuery::failed);
    // Another program takes a column away while the window shows the first page.
    scalar(Access::Server, db.Path(),
           QStringLiteral("alter table operacoes_aditivos drop titles_count"));
    EXPECT_EQ(Aditivos.Value(0, QStringLiteral("ID")).toInt(), 1) << "the page held";
    EXPECT_TRUE(Aditivos.Value(kOperations - 1, QStringLiteral("ID")).isNull());
    ASSERT_TRUE(settle());
    EXPECT_TRUE(Aditivos.Value(TBrowseQuery::kPageRows, QStringLiteral("ID")).isNull());
    ASSERT_TRUE(settle());
    EXPECT_TRUE(Aditivos.Value(kOperations - 1, QStringLiteral("ID")).isNull());
    ASSERT_EQ(failed.count(), 1);
    EXPECT_TRUE(failed.front().front().toString().contains(QStringLiteral("TITLES_COUNT")))
        << failed.front().front().toString().toStdString();

    QSignalSpy sorted(&Aditivos, &TBrowseQuery::sorted);
    GridColumns grid(&Aditivos);
    grid.sort(grid.ColumnOf(QStringLiteral("TAX_DOCUMENT")), Qt::AscendingOrder);
    ASSERT_TRUE(settle());
    EXPECT_EQ(failed.count(), 2) << "the sorting's failure, through the same signal";
    EXPECT_TRUE(Aditivos.SortField().isEmpty());
    ASSERT_EQ(sorted.count(), 1);
    EXPECT_TRUE(sorted.front().front().toString().isEmpty()) << "the order shown is the one before";
    EXPECT_EQ(Aditivos.Value(0, QStringLiteral("ID")).toInt(), 1);
}

} // namespace
} // namespace ctavrin::test
