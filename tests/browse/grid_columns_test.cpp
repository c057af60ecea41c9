#include "browse/browse_reader.h"
#include "browse/grid_columns.h"
#include "browse/grids.h"
#include "database.h"
#include "database/connection.h"
#include "settle.h"

#include <QLocale>
#include <QSet>

#include <gtest/gtest.h>

namespace ctavrin::test {
namespace {

// One pending operation and one title with every column filled as a run records them.
const QString kRow = QStringLiteral(R"(
INSERT INTO sacados (codigo, nome) VALUES (501, 'Comercial Andrade');
INSERT INTO operacoes_aditivos (id, uuid, titles_count, titles_total, status, tax_document) VALUES (7101, 'a', 3, 5230.5, 'P', '12345678000195');
INSERT INTO operacoes_titulos (id, uuid, company_id, merchants_id, additions_id, buyers_id, operations_id, total, balance, localization, bank_number, bank_agency, bank_account, our_number, days_compensation, title_type, status, payment_date, due_date, published_date, tax_document) VALUES (1, 't1', 1, 2, 3, 501, 7101, 5230.5, 0, 'CARTEIRA', '001', '1234', '56789', '10231', '2', 'D', 'A', '2026-11-02', '2026-12-01', '2026-11-01T09:30:00', '12345678909');
)");

// The browse side as the window builds it.
struct Grids {
    explicit Grids(TConnection& connection)
        : Aditivos(reader, aditivosGrid()), Titulos(reader, titulosGrid()), dsAditivos(&Aditivos) {
        reader.SetParams(connection.Params());
        Titulos.SetMaster(&dsAditivos, QStringLiteral("ID"), QStringLiteral("ID"));
    }
    void Open() {
        Aditivos.Open();
        Titulos.Open();
        EXPECT_TRUE(settleQueries({&Aditivos, &Titulos}));
    }
    BrowseReader reader;
    TBrowseQuery Aditivos;
    TBrowseQuery Titulos;
    TDataSource dsAditivos;
};

// What a person reads in each grid, column by column in the grid's order: the caption and
// the cell of the row above. A column added to a grid's table is added here too.
struct Cell {
    const char* caption;
    const char* shown;
};
const std::vector<Cell> kOperationCells = {
    {"Operação", "7101"},
    {"Cedente", "12345678000195"},
    {"Títulos", "3"},
};
const std::vector<Cell> kTitleCells = {
    {"Título", "1"},
    {"Cod.Sacado", "501"},
    {"Nome Sacado", "Comercial Andrade"},
    {"Valor Título", "5.230,50"},
    {"Localização", "CARTEIRA"},
    {"Num.Título", "10231"},
    {"Comp", "2"},
    {"Tipo", "D"},
    {"Status", "A"},
};

TEST(GridColumns, EachShownColumnUnderItsCaption) {
    TempDatabase db(kRow);
    ASSERT_TRUE(db.Ok()) << db.Output().toStdString();
    TConnection connection;
    configureTestConnection(connection, Access::Embedded, db.Path());
    Grids grids(connection);
    grids.Open();
    // The machine's locale changes nothing of what the grids show.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    for (const auto& [query, cells] :
         {std::pair{&grids.Aditivos, &kOperationCells}, std::pair{&grids.Titulos, &kTitleCells}}) {
        SCOPED_TRACE(query->Name().toStdString());
        GridColumns grid(query);
        ASSERT_EQ(grid.rowCount(), 1);
        ASSERT_EQ(grid.columnCount(), static_cast<int>(cells->size()))
            << "every column the grid shows has its cell above";
        for (int i = 0; i < grid.columnCount(); ++i) {
            const Cell& cell = (*cells)[static_cast<size_t>(i)];
            EXPECT_EQ(grid.headerData(i, Qt::Horizontal).toString(),
                      QString::fromUtf8(cell.caption));
            EXPECT_EQ(grid.index(0, i).data().toString(), QString::fromUtf8(cell.shown))
                << cell.caption;
            EXPECT_EQ(grid.index(0, i).data(Qt::TextAlignmentRole).value<Qt::Alignment>(),
                      grid.Field(i).Alignment | Qt::AlignVCenter)
                << cell.caption;
            EXPECT_FALSE(grid.flags(grid.index(0, i)).testFlag(Qt::ItemIsEditable));
        }
    }
    QLocale::setDefault(saved);
}

// A click on a caption sorts by the column's key: numbers as numbers, a number kept as text
// by its value with other texts after, texts as texts. The grid's rows still lead to the
// query's rows, both ways.
TEST(GridColumns, SortsByEachColumnsKey) {
    TempDatabase db(QStringLiteral(R"(
INSERT INTO sacados (codigo, nome) VALUES (1, 'Bazar Zeferino');
INSERT INTO sacados (codigo, nome) VALUES (2, 'Armazém Lima');
INSERT INTO operacoes_aditivos (id, uuid, status) VALUES (10, 'a', 'P');
INSERT INTO operacoes_titulos (id, uuid, buyers_id, operations_id, our_number, total) VALUES (100, 'x', 1, 10, '200', 9.5);
INSERT INTO operacoes_titulos (id, uuid, buyers_id, operations_id, our_number, total) VALUES (9, 'x', 2, 10, 'S/N', 10);
INSERT INTO operacoes_titulos (id, uuid, buyers_id, operations_id, our_number, total) VALUES (10, 'x', 1, 10, '30', 1000);
)"));
    ASSERT_TRUE(db.Ok()) << db.Output().toStdString();
    TConnection connection;
    configureTestConnection(connection, Access::Embedded, db.Path());
    Grids grids(connection);
    grids.Open();
    GridColumns grid(&grids.Titulos);
    auto shown = [&grid](const char* field) {
        QStringList texts;
        const int column = grid.ColumnOf(QString::fromUtf8(field));
        for (int row = 0; row < grid.rowCount(); ++row)
            texts << grid.index(row, column).data().toString();
        return texts;
    };
    struct Case {
        const char* field;
        QStringList ascending;
    } cases[] = {
        {"ID", {"9", "10", "100"}},
        {"TOTAL", {"9,50", "10,00", "1.000,00"}},
        {"OUR_NUMBER", {"30", "200", "S/N"}},
        {"NOME", {"Armazém Lima", "Bazar Zeferino", "Bazar Zeferino"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        ASSERT_GE(grid.ColumnOf(QString::fromUtf8(c.field)), 0);
        grid.sort(grid.ColumnOf(QString::fromUtf8(c.field)), Qt::AscendingOrder);
        ASSERT_TRUE(settleQueries({&grids.Titulos}));
        EXPECT_EQ(shown(c.field), c.ascending);
        for (int row = 0; row < grid.rowCount(); ++row) {
            const int queryRow = grid.QueryRow(row);
            EXPECT_EQ(grids.Titulos.Value(queryRow, QStringLiteral("ID")).toString(),
                      shown("ID")[row]);
            EXPECT_EQ(grid.GridRow(queryRow), row);
        }
    }
    EXPECT_EQ(grid.ColumnOf(QStringLiteral("UUID")), -1) << "read, not shown";
}

// Each grid's table: a field once; a caption on every column shown; least widths the
// settings file can hold; the starting order by a column the grid shows.
TEST(GridTables, Consistent) {
    for (const BrowseGrid* grid : {&aditivosGrid(), &titulosGrid()}) {
        SCOPED_TRACE(grid->name.toStdString());
        QSet<QString> fields;
        bool sortedByShown = grid->sortedBy.isEmpty();
        for (const TFieldDef& f : grid->columns) {
            SCOPED_TRACE(f.FieldName.toStdString());
            EXPECT_FALSE(fields.contains(f.FieldName.toUpper())) << "twice";
            fields.insert(f.FieldName.toUpper());
            EXPECT_TRUE(f.DisplayWidth >= 0 && f.DisplayWidth < 2000);
            if (f.Visible) {
                EXPECT_FALSE(f.DisplayLabel.isEmpty());
            }
            sortedByShown = sortedByShown || (f.Visible && f.FieldName == grid->sortedBy);
        }
        EXPECT_TRUE(sortedByShown) << grid->sortedBy.toStdString();
    }
}

} // namespace
} // namespace ctavrin::test
