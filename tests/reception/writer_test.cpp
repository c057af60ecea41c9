#include "database.h"
#include "database/connection.h"
#include "database/errors.h"
#include "operation_writes.h"
#include "reception/writer.h"

#include <QSqlQuery>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

namespace ctavrin::test {
namespace {

// An operation row as the reception run sets it: the eleven parameters of its insert.
FieldValues operation(int id) {
    return {{"id", id},
            {"uuid", QStringLiteral("op-%1").arg(id)},
            {"company_id", 12},
            {"merchants_id", 340},
            {"titles_count", 2},
            {"titles_total", 1234.56},
            {"status", "P"},
            {"created_at", "2024-03-04 09:12:00"},
            {"updated_at", "2024-03-04 09:12:00"},
            {"deleted_at", ""},
            {"tax_document", "12345678000195"}};
}

// A title row: the 24 columns, in the run's order.
FieldValues title(int id, int operationId) {
    return {{"id", id},
            {"uuid", QStringLiteral("title-%1").arg(id)},
            {"company_id", 12},
            {"merchants_id", 340},
            {"buyers_id", 501},
            {"additions_id", 0},
            {"operations_id", operationId},
            {"total", 5230.5},
            {"balance", 0.0},
            {"localization", "São Paulo/SP"},
            {"bank_number", "341"},
            {"bank_agency", "0421"},
            {"bank_account", "12345-6"},
            {"our_number", "10231"},
            {"days_compensation", "2"},
            {"title_type", "D"},
            {"status", "A"},
            {"payment_date", ""},
            {"due_date", "2024-04-03"},
            {"published_date", "2024-03-04"},
            {"created_at", "2024-03-04 09:12:00"},
            {"updated_at", "2024-03-04 09:12:00"},
            {"deleted_at", ""},
            {"tax_document", "11222333000181"}};
}

std::vector<FieldValues> titles(int operationId, int count) {
    std::vector<FieldValues> rows;
    for (int i = 1; i <= count; ++i)
        rows.push_back(title(operationId * 1000 + i, operationId));
    return rows;
}

void set(FieldValues& row, const char* name, const QVariant& value) {
    for (FieldValue& v : row)
        if (v.Name == QLatin1String(name))
            v.Value = value;
}

class WriterTest : public ::testing::TestWithParam<Access> {
protected:
    void SetUp() override {
        ASSERT_TRUE(db.Ok()) << db.Output().toStdString();
        configureTestConnection(Tavrin, GetParam(), db.Path());
    }
    int count(const char* sql) {
        QSqlQuery query(Tavrin.Database());
        EXPECT_TRUE(query.exec(QString::fromUtf8(sql)));
        return query.next() ? query.value(0).toInt() : -1;
    }
    int operations() { return count("select count(*) from operacoes_aditivos"); }
    int titleRows() { return count("select count(*) from operacoes_titulos"); }
    // One unit per operation: its row, then its titles' rows.
    std::vector<BlockWriter::Unit> unitsOf(const std::vector<FieldValues>& ops,
                                           const std::vector<std::vector<FieldValues>>& rows) {
        std::vector<BlockWriter::Unit> units;
        for (size_t i = 0; i < ops.size(); ++i) {
            BlockWriter::Unit unit{{&AddRegistros.Columns(), &ops[i]}};
            for (const FieldValues& t : rows[i])
                unit.push_back({&IncTitulos.TableColumns(), &t});
            units.push_back(std::move(unit));
        }
        return units;
    }

    // Writes the units in one transaction, as many per statement as fit; returns how many
    // statements it took.
    int writeAll(const std::vector<BlockWriter::Unit>& units) {
        TTransaction transaction(Tavrin);
        size_t first = 0;
        int statements = 0;
        while (first < units.size()) {
            first += AddRegistros.Writer().InsertUnits(units, first);
            ++statements;
        }
        transaction.Commit();
        return statements;
    }

    TempDatabase db;
    TConnection Tavrin;
    TAddRegistros AddRegistros{Tavrin};
    TIncTitulos IncTitulos{Tavrin};
};

TEST_P(WriterTest, OperationWithItsTitlesAndTheExistenceCheck) {
    EXPECT_FALSE(test::operationExists(AddRegistros, 7101)); // opens the connection by itself
    test::writeOperation(AddRegistros, IncTitulos, operation(7101), titles(7101, 50));
    EXPECT_TRUE(test::operationExists(AddRegistros, 7101));
    EXPECT_FALSE(test::operationExists(AddRegistros, 7102));
    EXPECT_EQ(operations(), 1);
    EXPECT_EQ(titleRows(), 50);

    // Values arrive as set: integers, doubles, texts with accents and blanks.
    QSqlQuery query(Tavrin.Database());
    ASSERT_TRUE(query.exec(QStringLiteral(
        "select titles_total, tax_document, uuid from operacoes_aditivos where id = 7101")));
    ASSERT_TRUE(query.next());
    EXPECT_DOUBLE_EQ(query.value(0).toDouble(), 1234.56);
    EXPECT_EQ(query.value(1).toString(), QStringLiteral("12345678000195"));
    ASSERT_TRUE(query.exec(QStringLiteral(
        "select total, localization, operations_id, deleted_at from operacoes_titulos "
        "where id = 7101050")));
    ASSERT_TRUE(query.next());
    EXPECT_DOUBLE_EQ(query.value(0).toDouble(), 5230.5);
    EXPECT_EQ(query.value(1).toString(), QStringLiteral("São Paulo/SP"));
    EXPECT_EQ(query.value(2).toInt(), 7101);
    EXPECT_EQ(query.value(3).toString(), QString());
    query.finish();

    // Many ids are checked in a few statements: the one held comes last, so that it falls in
    // a short list, a single check after full lists, and a padded list after them.
    for (const int count : {450, 2001, 2500}) {
        SCOPED_TRACE(count);
        QList<qint32> ids;
        for (int id = 7102; id < 7101 + count; ++id)
            ids << id;
        ids << 7101;
        EXPECT_EQ(AddRegistros.Existentes(ids), QSet<qint32>{7101});
    }
}

TEST_P(WriterTest, SingleRowsByColumnNameWithoutRegardToCase) {
    test::insertOperation(AddRegistros, operation(1));
    FieldValues row = title(11, 1);
    for (FieldValue& v : row)
        v.Name = v.Name.toUpper();
    IncTitulos.Post(row);
    FieldValues mixed = title(12, 1);
    mixed[0].Name = QStringLiteral("Id");
    set(mixed, "balance", QVariant()); // null
    IncTitulos.Post(mixed);
    EXPECT_EQ(operations(), 1);
    EXPECT_EQ(titleRows(), 2);
    EXPECT_EQ(count("select count(*) from operacoes_titulos where balance is null"), 1);
    ASSERT_TRUE(IncTitulos.Active());
    EXPECT_EQ(IncTitulos.Columns().size(), 24u);
    EXPECT_EQ(IncTitulos.Columns()[9].Name, QStringLiteral("LOCALIZATION"));
    EXPECT_EQ(IncTitulos.Columns()[9].MaxChars, 20);
}

INSTANTIATE_TEST_SUITE_P(Access, WriterTest, ::testing::Values(Access::Server, Access::Embedded),
                         [](const auto& info) { return accessName(info.param); });

// Rows the tables cannot take are refused before anything is sent: a text longer than
// its column (counted in characters, or in bytes where the column's character set is
// NONE), or a column the table lacks. Nothing is written.
// A back-office database made without a default character set.
const char* const kOurNumberInNone =
    "ALTER TABLE operacoes_titulos DROP our_number;\n"
    "ALTER TABLE operacoes_titulos ADD our_number VARCHAR(5) CHARACTER SET NONE;\n";

TEST(WriterRefusal, NothingIsCutAndNothingWritten) {
    struct Case {
        const char* name;
        const char* table; // "op" or "title": which row gets the change
        const char* column;
        QVariant value;
        const char* message;     // empty: accepted
        const char* schema = ""; // changes to the tables before the write
    } cases[] = {
        {"operation uuid of 41", "op", "uuid", QString(41, QLatin1Char('u')),
         "Texto longo demais para a coluna operacoes_aditivos.uuid: 41 caracteres, no máximo 40"},
        {"localization of 21", "title", "localization", QString(21, QLatin1Char('x')),
         "Texto longo demais para a coluna operacoes_titulos.localization: 21 caracteres, no "
         "máximo 20"},
        {"five two-byte characters in five", "title", "bank_agency", QStringLiteral("ééééé"), ""},
        {"six two-byte characters in five", "title", "bank_agency", QStringLiteral("éééééé"),
         "operacoes_titulos.bank_agency: 6 caracteres, no máximo 5"},
        {"characters outside the BMP count once", "title", "title_type",
         QString::fromUcs4(U"\U0001F600"), ""},
        {"unknown column", "title", "nosso_numero", QStringLiteral("1"),
         "A coluna nosso_numero não existe na tabela operacoes_titulos"},
        {"five ASCII characters in five bytes", "title", "our_number", QStringLiteral("12345"), "",
         kOurNumberInNone},
        {"five two-byte characters in five bytes", "title", "our_number", QStringLiteral("ççççç"),
         "operacoes_titulos.our_number: 10 bytes, no máximo 5", kOurNumberInNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDatabase db(QString::fromUtf8(c.schema));
        ASSERT_TRUE(db.Ok()) << db.Output().toStdString();
        TConnection Tavrin;
        configureTestConnection(Tavrin, Access::Embedded, db.Path());
        TAddRegistros AddRegistros(Tavrin);
        TIncTitulos IncTitulos(Tavrin);
        FieldValues op = operation(1);
        std::vector<FieldValues> rows = titles(1, 40);
        FieldValues& changed = std::string(c.table) == "op" ? op : rows[29];
        bool replaced = false;
        for (FieldValue& v : changed)
            if (v.Name == QLatin1String(c.column)) {
                v.Value = c.value;
                replaced = true;
            }
        if (!replaced)
            changed.push_back({QString::fromUtf8(c.column), c.value});

        const bool accepted = std::string(c.message).empty();
        try {
            test::writeOperation(AddRegistros, IncTitulos, op, rows);
            EXPECT_TRUE(accepted) << "written";
        } catch (const Error& e) {
            EXPECT_FALSE(accepted) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
        const int expected = accepted ? 1 : 0;
        EXPECT_EQ(scalar(Access::Embedded, db.Path(),
                         QStringLiteral("select count(*) from operacoes_aditivos"))
                      .toInt(),
                  expected);
        EXPECT_EQ(scalar(Access::Embedded, db.Path(),
                         QStringLiteral("select count(*) from operacoes_titulos"))
                      .toInt(),
                  expected * 40);
        if (accepted) {
            // Stored whole.
            EXPECT_EQ(scalar(Access::Embedded, db.Path(),
                             QStringLiteral("select %1 from operacoes_titulos where id = 1030")
                                 .arg(QString::fromUtf8(c.column)))
                          .toString(),
                      c.value.toString());
        }
    }
}

// An operation too big for one statement goes in parts, still all or nothing: a failure
// in its last part leaves no trace of it, and inside the caller's transaction the
// operations written before it stay.
TEST(WriterParts, OperationSplitInPartsIsAllOrNothing) {
    for (Access access : {Access::Server, Access::Embedded}) {
        SCOPED_TRACE(accessName(access));
        TempDatabase db;
        ASSERT_TRUE(db.Ok()) << db.Output().toStdString();
        TConnection Tavrin;
        configureTestConnection(Tavrin, access, db.Path());
        TAddRegistros AddRegistros(Tavrin);
        TIncTitulos IncTitulos(Tavrin);
        AddRegistros.Writer().MaxMessageBytes = 8000;

        test::writeOperation(AddRegistros, IncTitulos, operation(1), titles(1, 20));
        EXPECT_GT(AddRegistros.Writer().LastStatementCount(), 2);

        // Own transaction: the duplicate key in the last part undoes the earlier parts.
        std::vector<FieldValues> bad = titles(2, 20);
        set(bad.back(), "id", 1001); // a title of operation 1
        EXPECT_THROW(test::writeOperation(AddRegistros, IncTitulos, operation(2), bad), Error);
        EXPECT_FALSE(test::operationExists(AddRegistros, 2));
        EXPECT_FALSE(Tavrin.InTransaction());

        // The caller's transaction: a savepoint per operation.
        Tavrin.StartTransaction();
        test::writeOperation(AddRegistros, IncTitulos, operation(3), titles(3, 20));
        EXPECT_THROW(test::writeOperation(AddRegistros, IncTitulos, operation(4), bad), Error);
        test::writeOperation(AddRegistros, IncTitulos, operation(5), titles(5, 1));
        Tavrin.Commit();

        EXPECT_EQ(AddRegistros.Existentes({1, 2, 3, 4, 5}), (QSet<qint32>{1, 3, 5}));
        EXPECT_EQ(
            scalar(access, db.Path(), QStringLiteral("select count(*) from operacoes_titulos"))
                .toInt(),
            41);
    }
}

// Each statement commits by itself outside a transaction; a rollback undoes what a
// transaction wrote.
TEST(WriterTransactions, RollbackUndoesCommitKeeps) {
    TempDatabase db;
    ASSERT_TRUE(db.Ok()) << db.Output().toStdString();
    TConnection Tavrin;
    configureTestConnection(Tavrin, Access::Embedded, db.Path());
    TAddRegistros AddRegistros(Tavrin);
    test::insertOperation(AddRegistros, operation(1));
    Tavrin.StartTransaction();
    test::insertOperation(AddRegistros, operation(2));
    Tavrin.Savepoint(QStringLiteral("S1"));
    test::insertOperation(AddRegistros, operation(3));
    Tavrin.RollbackToSavepoint(QStringLiteral("S1"));
    EXPECT_EQ(AddRegistros.Existentes({1, 2, 3}), (QSet<qint32>{1, 2}));
    Tavrin.Rollback();
    EXPECT_EQ(AddRegistros.Existentes({1, 2, 3}), (QSet<qint32>{1}));
    EXPECT_THROW(test::insertOperation(AddRegistros, operation(1)), Error); // duplicate key
}

// Packed writes: many operations per statement, their values read back exactly as sent,
// floating values of every awkward kind among them (those the packing cannot carry go the
// typed way, and come back the same).
TEST_P(WriterTest, PackedUnitsKeepEveryValue) {
    const std::vector<double> doubles{0.0,
                                      -0.0,
                                      0.1,
                                      -1234.56,
                                      1.0 / 3,
                                      123456789.123456789,
                                      1e-300,
                                      4.9e-324,
                                      1.7976931348623157e308,
                                      std::ldexp(1.0, 53) + 2};
    std::vector<FieldValues> ops;
    std::vector<std::vector<FieldValues>> rows;
    for (size_t i = 0; i < doubles.size(); ++i) {
        const int id = static_cast<int>(i) + 1;
        ops.push_back(operation(id));
        set(ops.back(), "titles_total", doubles[i]);
        set(ops.back(), "uuid", QStringLiteral("ação \"%1\" '😀'").arg(id));
        set(ops.back(), "deleted_at", QVariant());
        rows.push_back(titles(id, 3));
        set(rows.back()[1], "localization", QStringLiteral(""));
        set(rows.back()[2], "balance", -doubles[i]);
    }
    const std::vector<BlockWriter::Unit> units = unitsOf(ops, rows);
    AddRegistros.Columns().Load();
    IncTitulos.Open();
    EXPECT_LT(writeAll(units), static_cast<int>(units.size()))
        << "several operations per statement";
    for (size_t i = 0; i < doubles.size(); ++i) {
        SCOPED_TRACE(i);
        QSqlQuery query(Tavrin.Database());
        ASSERT_TRUE(query.exec(QStringLiteral("select titles_total, uuid, deleted_at from "
                                              "operacoes_aditivos where id = %1")
                                   .arg(i + 1)));
        ASSERT_TRUE(query.next());
        const double read = query.value(0).toDouble();
        EXPECT_EQ(read, doubles[i]);
        EXPECT_EQ(std::signbit(read), std::signbit(doubles[i]));
        EXPECT_EQ(query.value(1).toString(), QStringLiteral("ação \"%1\" '😀'").arg(i + 1));
        EXPECT_TRUE(query.value(2).isNull());
        ASSERT_TRUE(query.exec(QStringLiteral("select balance, localization from "
                                              "operacoes_titulos where operations_id = %1 "
                                              "order by id")
                                   .arg(i + 1)));
        ASSERT_TRUE(query.next());
        EXPECT_EQ(query.value(1).toString(), QStringLiteral("São Paulo/SP"));
        ASSERT_TRUE(query.next());
        EXPECT_EQ(query.value(1).toString(), QString());
        EXPECT_FALSE(query.value(1).isNull());
        ASSERT_TRUE(query.next());
        EXPECT_EQ(query.value(0).toDouble(), -doubles[i]);
    }
}

// Texts travel with their byte length, in one byte or, for a column that can hold more than
// 127 bytes, in two: texts on both sides of each boundary, with bytes of every value, come
// back whole, in several units per statement.
TEST_P(WriterTest, PackedTextsOfEveryLengthComeBackWhole) {
    Tavrin.EnsureOpen();
    {
        QSqlQuery ddl(Tavrin.Database());
        ASSERT_TRUE(ddl.exec(QStringLiteral("create table wide (id integer, s varchar(31), "
                                            "u varchar(100), n varchar(300) character set none)")));
    }
    TableColumnSet wide(Tavrin, QStringLiteral("wide"));
    wide.Load();
    const QString face = QStringLiteral("😀"); // four bytes in UTF-8
    auto bytes = [](int count) { return QString(count, QLatin1Char('n')); };
    // Texts for s (up to 124 bytes), u (up to 400) and n (up to 300 bytes).
    const std::vector<std::array<QString, 3>> texts{
        {QString(), QString(), QString()},
        {QStringLiteral("a"), QStringLiteral(""), QStringLiteral("c")},
        {face.repeated(31), face.repeated(31) + QStringLiteral("abc"), bytes(127)},
        {QStringLiteral("ação"), face.repeated(32), bytes(128)},
        {QString(), face.repeated(63) + QStringLiteral("abc"), bytes(255)},
        {QString(), face.repeated(64), bytes(256)},
        {QString(), face.repeated(100), bytes(300)},
        {QString(1, QChar(0xFF)), QStringLiteral("ação"), QString(1, QChar(0xFF))}};
    std::vector<FieldValues> rows;
    for (size_t i = 0; i < texts.size(); ++i)
        rows.push_back({{"id", static_cast<int>(i)},
                        {"s", texts[i][0]},
                        {"u", texts[i][1]},
                        {"n", texts[i][2]}});
    std::vector<BlockWriter::Unit> units;
    for (const FieldValues& row : rows)
        units.push_back({{&wide, &row}});
    EXPECT_EQ(writeAll(units), 1);
    QSqlQuery query(Tavrin.Database());
    ASSERT_TRUE(query.exec(QStringLiteral("select id, s, u, n from wide order by id")));
    for (size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(query.next());
        EXPECT_EQ(query.value(0).toInt(), static_cast<int>(i));
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(query.value(c + 1).toString(), texts[i][static_cast<size_t>(c)]) << c;
            EXPECT_EQ(query.value(c + 1).isNull(), texts[i][static_cast<size_t>(c)].isNull()) << c;
        }
    }
    EXPECT_FALSE(query.next());
}

// A statement of several operations that the engine refuses: the operations before the
// failing one are written, the failing one and those after it are not, and the error names
// it with the title and column where the engine stopped.
TEST_P(WriterTest, FailingUnitInAPackedStatementIsNamed) {
    std::vector<FieldValues> ops{operation(1), operation(2), operation(3)};
    std::vector<std::vector<FieldValues>> rows{titles(1, 2), titles(2, 3), titles(3, 1)};
    set(rows[1][1], "days_compensation", "x");
    // An integer too large for its column: the engine refuses it, not the check.
    set(rows[1][1], "buyers_id", qlonglong(1) << 40);
    const std::vector<BlockWriter::Unit> units = unitsOf(ops, rows);
    AddRegistros.Columns().Load();
    IncTitulos.Open();
    TTransaction transaction(Tavrin);
    try {
        AddRegistros.Writer().InsertUnits(units, 0);
        ADD_FAILURE() << "the write went through";
    } catch (const WriteError& e) {
        EXPECT_EQ(e.Unit, 1u);
        EXPECT_EQ(e.Row, 2);
        EXPECT_EQ(e.Column, QStringLiteral("operacoes_titulos.buyers_id"));
    }
    transaction.Commit();
    EXPECT_EQ(operations(), 1);
    EXPECT_EQ(titleRows(), 2);
}

} // namespace
} // namespace ctavrin::test
