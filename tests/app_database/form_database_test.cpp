#include "app/TForm1.h"
#include "browse/display_formats.h"
#include "database.h"
#include "settle.h"
#include "ui_TForm1.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QContextMenuEvent>
#include <QFile>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLocale>
#include <QMenu>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

using ctavrin::test::TempDatabase;

// Records what the window would show in its message boxes.
struct RecordingDialogs : ctavrin::Dialogs {
    QStringList messages;
    QStringList errors;
    void showMessage(const QString& text) override { messages << text; }
    void showError(const QString& text) override { errors << text; }
};

// Two pending operations; operation 7101 has a title whose drawee is not in sacados.
// Operation 7101 is the assignor's whose tax number the grid shows.
const QString kRows = QStringLiteral(R"(
INSERT INTO sacados (codigo, nome) VALUES (501, 'Comercial Andrade');
INSERT INTO sacados (codigo, nome) VALUES (502, 'Têxtil Paraná');
INSERT INTO operacoes_aditivos (id, uuid, titles_count, status, tax_document) VALUES (7101, 'a', 3, 'P', '12345678000195');
INSERT INTO operacoes_aditivos (id, uuid, titles_count, status) VALUES (7102, 'b', 1, 'P');
INSERT INTO operacoes_aditivos (id, uuid, titles_count, status) VALUES (7090, 'c', 1, 'L');
INSERT INTO operacoes_titulos (id, uuid, buyers_id, operations_id, total, our_number) VALUES (1, 'x', 501, 7101, 5230.5, '10231');
INSERT INTO operacoes_titulos (id, uuid, buyers_id, operations_id, total, our_number) VALUES (2, 'x', 599, 7101, 10, '10232');
INSERT INTO operacoes_titulos (id, uuid, buyers_id, operations_id, total, our_number) VALUES (3, 'x', 502, 7101, 1234567.891, '10233');
INSERT INTO operacoes_titulos (id, uuid, buyers_id, operations_id, total, our_number) VALUES (4, 'x', 502, 7102, 1, '20411');
)");

class FormDatabaseTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    RecordingDialogs* dialogs = nullptr;

    QString programPath() const { return dir.filePath(QStringLiteral("ctavrin")); }

    void writeSettings(const QString& host, const QString& path,
                       const QString& password = QStringLiteral("bluefjord")) {
        QFile f(dir.filePath(QStringLiteral("CTavrin.Ini")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("[Parametros do Sistema]\r\nHostTavrin=%1\r\nBancoTavrin=%2\r\n"
                               "PassTavrin=%3\r\n")
                    .arg(host, path, password)
                    .toUtf8());
    }

    std::unique_ptr<TForm1> open(QStringList extraArguments = {}) {
        auto recorder = std::make_unique<RecordingDialogs>();
        dialogs = recorder.get();
        QStringList arguments{programPath()};
        arguments += extraArguments;
        auto form = std::make_unique<TForm1>(arguments, programPath(), std::move(recorder));
        form->show();
        settle(*form);
        return form;
    }
    // Until the grids have read what they asked for, off the window's thread.
    static void settle(const TForm1& form) {
        EXPECT_TRUE(ctavrin::test::turnUntil([&form] { return !form.gridsReading(); }));
    }

    // The cells a grid shows of a field, top to bottom.
    static QStringList column(const QTableView* grid, const char* field) {
        const auto* model = static_cast<const ctavrin::GridColumns*>(grid->model());
        const int c = model->ColumnOf(QString::fromUtf8(field));
        EXPECT_GE(c, 0) << field << " is not shown";
        EXPECT_TRUE(ctavrin::test::settleQueries({model->Query()}));
        QStringList values;
        for (int row = 0; row < model->rowCount(); ++row)
            values << model->index(row, c).data().toString();
        return values;
    }
    static QStringList column(const QTableView* grid, int c) {
        EXPECT_TRUE(ctavrin::test::settleQueries(
            {static_cast<const ctavrin::GridColumns*>(grid->model())->Query()}));
        QStringList values;
        for (int row = 0; row < grid->model()->rowCount(); ++row)
            values << grid->model()->index(row, c).data().toString();
        return values;
    }
    static QStringList headers(const QTableView* grid) {
        QStringList titles;
        for (int c = 0; c < grid->model()->columnCount(); ++c)
            titles << grid->model()->headerData(c, Qt::Horizontal).toString();
        return titles;
    }
    // The captions of a grid's table, in its order.
    static QStringList captions(const ctavrin::BrowseGrid& table) {
        QStringList titles;
        for (const ctavrin::TFieldDef& f : table.columns)
            if (f.Visible)
                titles << f.DisplayLabel;
        return titles;
    }
    // Selects the operation in the operations grid, as a click on its row does.
    static void select(const Ui::TForm1& c, const QString& operation) {
        const int row = column(c.DBGrid1, "ID").indexOf(operation);
        ASSERT_GE(row, 0) << operation.toStdString();
        c.DBGrid1->setCurrentIndex(c.DBGrid1->model()->index(row, 1));
        const auto* operations = static_cast<const ctavrin::GridColumns*>(c.DBGrid1->model());
        const auto* titles = static_cast<const ctavrin::GridColumns*>(c.DBGrid2->model());
        EXPECT_TRUE(ctavrin::test::settleQueries({operations->Query(), titles->Query()}));
    }
};

// Whether a cell's text is drawn whole in its column: the text and the margins the style keeps
// around it fit the cell, or the cell's text would end in "…".
bool drawnWhole(const QTableView* grid, const QModelIndex& index) {
    const int margins =
        2 * (grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1);
    return grid->fontMetrics().horizontalAdvance(index.data().toString()) + margins <=
           grid->visualRect(index).width();
}

// At the window's smallest size every column of the operations, and the titles' up to
// "Valor Título", are in view without scrolling sideways, with the widest numbers a back
// office has (9-digit operation and title numbers, an alphanumeric CNPJ, amounts up to
// 98.765.432,10) and a long drawee name among them: every number is drawn whole, and the name
// cut short shows whole in a tooltip.
TEST_F(FormDatabaseTest, AtTheSmallestSizeTheGridsShowTheirColumnsInView) {
    const QString longName = QStringLiteral("Distribuidora Serra Azul do Paraná S/A");
    TempDatabase db(
        kRows + QStringLiteral(
                    "INSERT INTO sacados (codigo, nome) VALUES (503990001, '%1');\n"
                    "INSERT INTO operacoes_aditivos (id, uuid, titles_count, status, tax_document) "
                    "VALUES (123456789, 'n', 9999, 'P', '12ABC34501DE35');\n"
                    "INSERT INTO operacoes_titulos (id, uuid, buyers_id, operations_id, total, "
                    "our_number) VALUES (987654321, 'x', 503990001, 7101, 98765432.1, '10234');\n"
                    "INSERT INTO operacoes_titulos (id, uuid, buyers_id, operations_id, total, "
                    "our_number) VALUES (987654322, 'y', 501, 7101, 9999999.99, '10235');\n")
                    .arg(longName));
    ASSERT_TRUE(db.Ok()) << db.Output().toStdString();
    writeSettings(ctavrin::test::serverHost(), db.Path());
    auto form = open();
    const Ui::TForm1& c = form->controls();
    ASSERT_TRUE(dialogs->errors.isEmpty()) << dialogs->errors.join("|").toStdString();
    // As the window opens: at its smallest size.
    ASSERT_EQ(form->size(), form->minimumSize());
    QCoreApplication::processEvents();
    select(c, "7101");
    QCoreApplication::processEvents();
    ASSERT_TRUE(column(c.DBGrid2, "NOME").contains(longName));
    ASSERT_TRUE(column(c.DBGrid2, "TOTAL").contains(QStringLiteral("9.999.999,99")));
    ASSERT_TRUE(column(c.DBGrid1, "TAX_DOCUMENT").contains(QStringLiteral("12.ABC.345/01DE-35")));

    const auto* titles = static_cast<const ctavrin::GridColumns*>(c.DBGrid2->model());
    for (const auto& [grid, last] : {std::pair{c.DBGrid1, c.DBGrid1->model()->columnCount() - 1},
                                     std::pair{c.DBGrid2, titles->ColumnOf("TOTAL")}}) {
        SCOPED_TRACE(grid->objectName().toStdString());
        EXPECT_EQ(grid->horizontalScrollBar()->value(), 0);
        for (int i = 0; i <= last; ++i) {
            const std::string caption =
                grid->model()->headerData(i, Qt::Horizontal).toString().toStdString();
            EXPECT_LE(grid->columnViewportPosition(i) + grid->columnWidth(i),
                      grid->viewport()->width())
                << caption;
            // Numbers and tax numbers are never cut short; only a name may be.
            if (grid == c.DBGrid2 && i == titles->ColumnOf("NOME"))
                continue;
            for (int row = 0; row < grid->model()->rowCount(); ++row) {
                const QModelIndex index = grid->model()->index(row, i);
                EXPECT_TRUE(drawnWhole(grid, index))
                    << caption << " " << index.data().toString().toStdString() << " in "
                    << grid->columnWidth(i) << " px";
            }
        }
    }
    const QModelIndex cut = c.DBGrid2->model()->index(column(c.DBGrid2, "NOME").indexOf(longName),
                                                      titles->ColumnOf("NOME"));
    const QRect cell = c.DBGrid2->visualRect(cut);
    ASSERT_FALSE(drawnWhole(c.DBGrid2, cut)) << "the name is cut short at this size";
    QHelpEvent help(QEvent::ToolTip, cell.center(),
                    c.DBGrid2->viewport()->mapToGlobal(cell.center()));
    QApplication::sendEvent(c.DBGrid2->viewport(), &help);
    EXPECT_EQ(QToolTip::text(), longName);
}

// However narrow the window's columns are made, none of those that must be in view reaches
// past the grid's edge, where a number would be cut with nothing to say so: a value that
// does not fit ends in "…", and shows whole in a tooltip.
TEST_F(FormDatabaseTest, AValueThatDoesNotFitEndsInAnEllipsis) {
    TempDatabase db(kRows + QStringLiteral("INSERT INTO operacoes_titulos (id, uuid, buyers_id, "
                                           "operations_id, total) VALUES (987654321, 'x', "
                                           "987654321, 7101, 9876543210.5);\n"));
    ASSERT_TRUE(db.Ok()) << db.Output().toStdString();
    writeSettings(ctavrin::test::serverHost(), db.Path());
    // A font twice the size leaves no room for the numbers at the smallest size.
    auto form = open();
    const Ui::TForm1& c = form->controls();
    QFont large = c.DBGrid2->font();
    large.setPixelSize(large.pixelSize() * 2);
    c.DBGrid2->setFont(large);
    select(c, "7101");
    form->resize(form->size() + QSize(1, 0)); // lays the columns out again
    QCoreApplication::processEvents();
    const auto* titles = static_cast<const ctavrin::GridColumns*>(c.DBGrid2->model());
    const int total = titles->ColumnOf("TOTAL");
    EXPECT_LE(c.DBGrid2->columnViewportPosition(total) + c.DBGrid2->columnWidth(total),
              c.DBGrid2->viewport()->width());
    const int row = column(c.DBGrid2, "TOTAL").indexOf(QStringLiteral("9.876.543.210,50"));
    ASSERT_GE(row, 0);
    const QModelIndex value = c.DBGrid2->model()->index(row, total);
    ASSERT_FALSE(drawnWhole(c.DBGrid2, value)) << "cut, and so drawn with \"…\"";
    const QRect cell = c.DBGrid2->visualRect(value);
    QHelpEvent help(QEvent::ToolTip, cell.center(),
                    c.DBGrid2->viewport()->mapToGlobal(cell.center()));
    QApplication::sendEvent(c.DBGrid2->viewport(), &help);
    EXPECT_EQ(QToolTip::text(), QStringLiteral("9.876.543.210,50"));
}

// Widths saved in a session whose titles needed no vertical scroll bar are kept, but give up
// the scroll bar's width when the titles need one: "Valor Título" never ends under it, and
// no number is cut short.
TEST_F(FormDatabaseTest, SavedWidthsMakeRoomForTheScrollBar) {
    QString rows = QStringLiteral("INSERT INTO operacoes_aditivos (id, uuid, titles_count, "
                                  "status) VALUES (7101, 'a', 40, 'P');\n");
    for (int id = 1; id <= 40; ++id)
        rows += QStringLiteral("INSERT INTO operacoes_titulos (id, uuid, buyers_id, operations_id, "
                               "total) VALUES (%1, 'x', 501, 7101, 98765.4);\n")
                    .arg(id);
    TempDatabase db(rows + QStringLiteral("INSERT INTO sacados (codigo, nome) VALUES (501, "
                                          "'Comercial Andrade');\n"));
    ASSERT_TRUE(db.Ok()) << db.Output().toStdString();
    writeSettings(ctavrin::test::serverHost(), db.Path());
    int room = 0; // the room the first four columns had, without a scroll bar (and its line)
    {
        auto form = open();
        const Ui::TForm1& c = form->controls();
        ASSERT_EQ(c.DBGrid2->model()->rowCount(), 40);
        ASSERT_TRUE(c.DBGrid2->verticalScrollBar()->isVisible());
        room = c.DBGrid2->viewport()->width() + c.DBGrid2->verticalScrollBar()->width();
    }
    const auto* table = &ctavrin::titulosGrid();
    ASSERT_EQ(table->columns[3].DisplayFormat, ctavrin::kMoney);
    QFile f(dir.filePath(QStringLiteral("CTavrin.Ini")));
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write(QStringLiteral("ColunasTitulos=60,80,%1,90\r\n").arg(room - 231).toUtf8());
    f.close();
    auto form = open();
    const Ui::TForm1& c = form->controls();
    QCoreApplication::processEvents();
    ASSERT_TRUE(c.DBGrid2->verticalScrollBar()->isVisible());
    EXPECT_LE(c.DBGrid2->columnViewportPosition(3) + c.DBGrid2->columnWidth(3),
              c.DBGrid2->viewport()->width());
    for (int i : {0, 1, 3})
        for (const QString& text : column(c.DBGrid2, i))
            EXPECT_GT(c.DBGrid2->columnWidth(i), c.DBGrid2->fontMetrics().horizontalAdvance(text))
                << i << " " << text.toStdString();
    EXPECT_GE(c.DBGrid2->columnWidth(0), 60) << "the saved widths are kept otherwise";
}

TEST_F(FormDatabaseTest, GridsShowPendingOperationsAndFollowTheSelection) {
    for (const QString& host : {ctavrin::test::serverHost(), QString()}) {
        SCOPED_TRACE(host.isEmpty() ? "embedded" : "server");
        TempDatabase db(kRows);
        ASSERT_TRUE(db.Ok()) << db.Output().toStdString();
        writeSettings(host, db.Path());
        // Money shows the Brazilian way whatever the machine's locale.
        const QLocale saved;
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        auto form = open();
        const Ui::TForm1& c = form->controls();
        EXPECT_TRUE(dialogs->messages.isEmpty()) << dialogs->messages.join("|").toStdString();
        EXPECT_TRUE(dialogs->errors.isEmpty()) << dialogs->errors.join("|").toStdString();
        EXPECT_TRUE(form->connection().Connected());

        EXPECT_EQ(headers(c.DBGrid1), captions(ctavrin::aditivosGrid()));
        EXPECT_EQ(headers(c.DBGrid2), captions(ctavrin::titulosGrid()));
        EXPECT_EQ(column(c.DBGrid1, "ID"), (QStringList{"7101", "7102"}));
        // The tax number punctuated, as everywhere in the window; none stays empty.
        EXPECT_EQ(column(c.DBGrid1, "TAX_DOCUMENT"), (QStringList{"12.345.678/0001-95", ""}));

        select(c, "7101");
        EXPECT_EQ(form->aditivos().Value(form->aditivos().CurrentRow(), "ID").toInt(), 7101);
        QStringList titles = column(c.DBGrid2, "ID");
        titles.sort();
        EXPECT_EQ(titles, (QStringList{"1", "2", "3"})) << "every title, known drawee or not";
        QStringList totals = column(c.DBGrid2, "TOTAL");
        totals.sort();
        EXPECT_EQ(totals, (QStringList{"1.234.567,89", "10,00", "5.230,50"}));
        const int unknown = column(c.DBGrid2, "ID").indexOf("2");
        EXPECT_EQ(column(c.DBGrid2, "NOME").value(unknown), QString()) << "drawee 599 is unknown";
        EXPECT_EQ(column(c.DBGrid2, "BUYERS_ID").value(unknown), "599");
        EXPECT_TRUE(column(c.DBGrid2, "NOME").contains("Comercial Andrade"));
        // Where the window leaves room, columns fit their contents: nothing is cut.
        form->resize(1200, 700);
        QCoreApplication::processEvents();
        for (const QTableView* grid : {c.DBGrid1, c.DBGrid2})
            for (int i = 0; i < grid->model()->columnCount(); ++i)
                for (const QString& text : column(grid, i))
                    EXPECT_GT(grid->columnWidth(i), grid->fontMetrics().horizontalAdvance(text))
                        << grid->objectName().toStdString() << " " << text.toStdString();

        select(c, "7102");
        EXPECT_EQ(column(c.DBGrid2, "ID"), QStringList{"4"});
        EXPECT_EQ(column(c.DBGrid2, "OUR_NUMBER"), QStringList{"20411"});

        // Cells are not editable.
        EXPECT_EQ(c.DBGrid2->editTriggers(), QAbstractItemView::NoEditTriggers);
        EXPECT_FALSE(c.DBGrid2->model()->flags(c.DBGrid2->model()->index(0, 0)) &
                     Qt::ItemIsEditable);

        // "Salvar" reopens the queries: a row recorded since shows up.
        ctavrin::test::scalar(!host.isEmpty() ? ctavrin::test::Access::Server
                                              : ctavrin::test::Access::Embedded,
                              db.Path(),
                              "insert into operacoes_aditivos (id, uuid, status) "
                              "values (7103, 'd', 'P')");
        c.Tb03->click();
        settle(*form);
        EXPECT_TRUE(dialogs->errors.isEmpty()) << dialogs->errors.join("|").toStdString();
        EXPECT_EQ(column(c.DBGrid1, "ID").size(), 3);
        EXPECT_EQ(c.lblStatusConf->text(), QStringLiteral("Configuração salva"));
        QLocale::setDefault(saved);
    }
}

// Each failed start shows the message with the cause in an error box, then the window opens
// in its mode with empty grids; "Salvar" tries the same connection again and shows its error.
TEST_F(FormDatabaseTest, FailedStartShowsTheCauseAndTheWindowOpensAllTheSame) {
    TempDatabase db(kRows);
    ASSERT_TRUE(db.Ok()) << db.Output().toStdString();
    TempDatabase withoutTitles(QStringLiteral("DROP TABLE operacoes_titulos;\n"));
    ASSERT_TRUE(withoutTitles.Ok()) << withoutTitles.Output().toStdString();
    struct Case {
        const char* name;
        QString host;
        QString path;
        QString password;
        const char* cause;   // the engine's own text
        const char* setting; // the Portuguese sentence that names what to fix
        QStringList arguments;
    } cases[] = {
        {"wrong path",
         ctavrin::test::serverHost(),
         dir.filePath("none.fdb"),
         "bluefjord",
         "none.fdb",
         "não foi encontrado no servidor",
         {}},
        {"wrong password",
         ctavrin::test::serverHost(),
         db.Path(),
         "wrong",
         "password",
         "Confira UserTavrin e PassTavrin no arquivo de configuração.",
         {}},
        {"server down",
         QStringLiteral("127.0.0.1/%1").arg(ctavrin::test::closedPort()),
         db.Path(),
         "bluefjord",
         "network",
         "Confira \"Host Name (Servidor)\" (HostTavrin)",
         {}},
        {"server down, compact mode",
         QStringLiteral("127.0.0.1/%1").arg(ctavrin::test::closedPort()),
         db.Path(),
         "bluefjord",
         "network",
         "(HostTavrin)",
         {"12.345.678/0001-95"}},
        {"a table missing",
         ctavrin::test::serverHost(),
         withoutTitles.Path(),
         "bluefjord",
         "Table unknown",
         "O banco de dados não tem a tabela operacoes_titulos, que o programa usa. Confira em "
         "\"Banco Tavrin\" (BancoTavrin)",
         {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        writeSettings(k.host, k.path, k.password);
        auto form = open(k.arguments);
        const Ui::TForm1& c = form->controls();
        ASSERT_EQ(dialogs->errors.size(), 1);
        EXPECT_TRUE(dialogs->messages.isEmpty());
        const QString message = dialogs->errors.front();
        EXPECT_TRUE(message.startsWith(QStringLiteral("Erro ao Acessar o Banco\r")));
        EXPECT_FALSE(message.startsWith(QStringLiteral("Erro ao Acessar o Banco\r\n")));
        EXPECT_NE(message.indexOf(QString::fromUtf8(k.cause), 0, Qt::CaseInsensitive), -1)
            << message.toStdString();
        EXPECT_TRUE(message.contains(QString::fromUtf8(k.setting))) << message.toStdString();
        EXPECT_TRUE(form->isVisible());
        EXPECT_EQ(form->compactMode(), !k.arguments.isEmpty());
        EXPECT_EQ(c.DBGrid1->model()->rowCount(), 0);
        EXPECT_EQ(c.DBGrid2->model()->rowCount(), 0);

        c.Tb03->click();

        settle(*form);
        ASSERT_EQ(dialogs->errors.size(), 2);
        const QString cause = message.mid(QStringLiteral("Erro ao Acessar o Banco\r").size());
        EXPECT_TRUE(dialogs->errors.back().startsWith(
            QStringLiteral("Configuração salva, mas o banco não abriu.")));
        EXPECT_TRUE(dialogs->errors.back().endsWith(QStringLiteral("\r") + cause))
            << dialogs->errors.back().toStdString();
    }
}

// "Testar conexão" names the setting to fix for each way the database fails, as the start
// and the run do. The service's address is a closed port of this machine: its line fails
// at once and is not looked at here.
TEST_F(FormDatabaseTest, TestarConexaoNamesTheSettingToFix) {
    TempDatabase withoutTitles(QStringLiteral("DROP TABLE operacoes_titulos;\n"));
    ASSERT_TRUE(withoutTitles.Ok()) << withoutTitles.Output().toStdString();
    const QString unreachable = QStringLiteral("127.0.0.1/%1").arg(ctavrin::test::closedPort());
    struct Case {
        const char* name;
        QString host;
        QString path;
        QString password;
        QString sentence;
    } const cases[] = {
        {"the server does not answer", unreachable, withoutTitles.Path(), "bluefjord",
         QStringLiteral("O servidor do banco de dados não respondeu em \"%1\".").arg(unreachable)},
        {"the password is refused", ctavrin::test::serverHost(), withoutTitles.Path(), "wrong",
         QStringLiteral("Confira UserTavrin e PassTavrin no arquivo de configuração.")},
        {"a table missing", ctavrin::test::serverHost(), withoutTitles.Path(), "bluefjord",
         QStringLiteral("tabela operacoes_titulos: O banco de dados não tem a tabela "
                        "operacoes_titulos, que o programa usa.")},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ctavrin::Settings settings;
        settings.baseUrl =
            QStringLiteral("http://127.0.0.1:%1/api/v1/").arg(ctavrin::test::closedPort());
        settings.hostTavrin = k.host;
        settings.bancoTavrin = k.path;
        settings.userTavrin = QStringLiteral("SYSDBA");
        settings.passTavrin = k.password;
        const TForm1::ConnectionTestResult result = TForm1::testConnection(settings, QString());
        EXPECT_FALSE(result.databaseOk);
        EXPECT_TRUE(result.text.contains(QStringLiteral("Banco de dados: não abriu.")))
            << result.text.toStdString();
        EXPECT_TRUE(result.text.contains(k.sentence)) << result.text.toStdString();
    }
}

// The database is missing at start and appears afterwards: "Salvar" connects and fills the
// grids, without a restart.
TEST_F(FormDatabaseTest, SalvarConnectsOnceTheDatabaseIsThere) {
    TempDatabase db(kRows);
    ASSERT_TRUE(db.Ok()) << db.Output().toStdString();
    const QString later = dir.filePath(QStringLiteral("later.fdb"));
    writeSettings(ctavrin::test::serverHost(), later);
    auto form = open();
    const Ui::TForm1& c = form->controls();
    ASSERT_EQ(dialogs->errors.size(), 1);
    EXPECT_EQ(c.DBGrid1->model()->rowCount(), 0);

    ASSERT_TRUE(QFile::copy(db.Path(), later));
    c.Tb03->click();
    settle(*form);
    EXPECT_EQ(dialogs->errors.size(), 1) << dialogs->errors.join('|').toStdString();
    EXPECT_EQ(c.DBGrid1->model()->rowCount(), 2);
    EXPECT_EQ(c.DBGrid2->model()->rowCount(), 3);
}

// A database without the drawees table: the operations grid fills, the titles grid stays
// empty, and the start message names the cause.
TEST_F(FormDatabaseTest, MissingTableShowsTheStartMessage) {
    TempDatabase db(kRows + QStringLiteral("COMMIT;\nDROP TABLE sacados;\n"));
    ASSERT_TRUE(db.Ok()) << db.Output().toStdString();
    writeSettings("", db.Path());
    auto form = open();
    const Ui::TForm1& c = form->controls();
    ASSERT_EQ(dialogs->errors.size(), 1);
    EXPECT_TRUE(dialogs->errors.front().startsWith("Erro ao Acessar o Banco\rTítulos: "))
        << dialogs->errors.front().toStdString();
    EXPECT_TRUE(dialogs->errors.front().contains("SACADOS"));
    EXPECT_EQ(c.DBGrid1->model()->rowCount(), 2);
    EXPECT_EQ(c.DBGrid2->model()->rowCount(), 0);
}

// "Salvar" with another database path: the window connects to it and shows its rows at
// once; the old database is not touched again and no error of it shows.
TEST_F(FormDatabaseTest, SalvarWithAnotherDatabaseReconnects) {
    TempDatabase first(kRows);
    TempDatabase second(QStringLiteral("INSERT INTO operacoes_aditivos (id, uuid, titles_count, "
                                       "status) VALUES (9001, 'z', 0, 'P');\n"));
    ASSERT_TRUE(first.Ok() && second.Ok());
    writeSettings(ctavrin::test::serverHost(), first.Path());
    auto form = open();
    const Ui::TForm1& c = form->controls();
    EXPECT_EQ(c.DBGrid1->model()->rowCount(), 2);
    c.edtBancoTavrin->setText(second.Path());
    c.Tb03->click();
    settle(*form);
    EXPECT_TRUE(dialogs->errors.isEmpty()) << dialogs->errors.join('|').toStdString();
    EXPECT_EQ(column(c.DBGrid1, "ID"), QStringList{"9001"});
    EXPECT_EQ(form->connection().Param("DataBase"), second.Path());
    EXPECT_EQ(c.lblStatusConf->text(), QStringLiteral("Configuração salva"));

    // A path that does not exist: only the new connection's error shows.
    c.edtBancoTavrin->setText(dir.filePath("none.fdb"));
    c.Tb03->click();
    settle(*form);
    ASSERT_EQ(dialogs->errors.size(), 1);
    EXPECT_TRUE(dialogs->errors.front().contains("none.fdb"))
        << dialogs->errors.front().toStdString();
    EXPECT_EQ(c.DBGrid1->model()->rowCount(), 0);
}

// The operations grid lists the operations by number, as numbers, whatever order the table
// holds them in; a click on a column title sorts by that column, and the selected operation
// keeps its titles through the sorting. At the smallest window its three columns show whole.
TEST_F(FormDatabaseTest, OperationsAreOrderedByNumberAndATitleClickSorts) {
    QString rows;
    for (const auto& [id, tax] :
         std::vector<std::pair<int, const char*>>{{100000, "98765432000198"},
                                                  {100001, "12345678000195"},
                                                  {6001, "12345678909"},
                                                  {6002, "98765432000198"},
                                                  {7001, "12345678000195"},
                                                  {100002, "12345678909"}})
        rows += QStringLiteral("INSERT INTO operacoes_aditivos (id, uuid, titles_count, status, "
                               "tax_document) VALUES (%1, 'u%1', 1, 'P', '%2');\n"
                               "INSERT INTO operacoes_titulos (id, uuid, operations_id, total) "
                               "VALUES (%1, 't', %1, 1);\n")
                    .arg(id)
                    .arg(QLatin1String(tax));
    TempDatabase db(rows);
    ASSERT_TRUE(db.Ok()) << db.Output().toStdString();
    writeSettings(ctavrin::test::serverHost(), db.Path());
    auto form = open();
    const Ui::TForm1& c = form->controls();
    ASSERT_TRUE(dialogs->errors.isEmpty()) << dialogs->errors.join('|').toStdString();

    EXPECT_EQ(column(c.DBGrid1, "ID"),
              (QStringList{"6001", "6002", "7001", "100000", "100001", "100002"}));
    EXPECT_EQ(c.DBGrid1->currentIndex().row(), 0) << "the first row shown is current";
    EXPECT_EQ(column(c.DBGrid2, "ID"), QStringList{"6001"}) << "and its titles are shown";

    // The three columns fit in the grid at the window's smallest size.
    ASSERT_EQ(form->size(), QSize(602, 327));
    const int last = c.DBGrid1->model()->columnCount() - 1;
    const int right = c.DBGrid1->columnViewportPosition(last) + c.DBGrid1->columnWidth(last);
    EXPECT_LE(right, c.DBGrid1->viewport()->width());

    select(c, "7001");
    QHeaderView* header = c.DBGrid1->horizontalHeader();
    auto clickTitle = [header, &form](int section) {
        QTest::mouseClick(
            header->viewport(), Qt::LeftButton, {},
            QPoint(header->sectionViewportPosition(section) + 5, header->height() / 2));
        settle(*form);
    };
    clickTitle(0); // "Operação" again: the other way round
    EXPECT_EQ(column(c.DBGrid1, "ID"),
              (QStringList{"100002", "100001", "100000", "7001", "6002", "6001"}));
    clickTitle(1); // "Cedente"
    QStringList byTaxNumber = column(c.DBGrid1, "TAX_DOCUMENT");
    if (header->sortIndicatorOrder() == Qt::DescendingOrder)
        std::reverse(byTaxNumber.begin(), byTaxNumber.end());
    EXPECT_EQ(byTaxNumber,
              (QStringList{"12.345.678/0001-95", "12.345.678/0001-95", "123.456.789-09",
                           "123.456.789-09", "98.765.432/0001-98", "98.765.432/0001-98"}));
    EXPECT_EQ(c.DBGrid1->currentIndex().siblingAtColumn(0).data().toString(), "7001");
    EXPECT_EQ(column(c.DBGrid2, "ID"), QStringList{"7001"});
    select(c, "100002");
    EXPECT_EQ(form->aditivos().Value(form->aditivos().CurrentRow(), "ID").toInt(), 100002);
    EXPECT_EQ(column(c.DBGrid2, "ID"), QStringList{"100002"});
}

// A grid sorts from the keyboard: its menu (the menu key) offers each column, the current
// cell's first, and a second time turns that column's order round; the sort keeps the
// selected operation.
TEST_F(FormDatabaseTest, AGridSortsFromTheKeyboard) {
    TempDatabase db(kRows);
    ASSERT_TRUE(db.Ok()) << db.Output().toStdString();
    writeSettings(ctavrin::test::serverHost(), db.Path());
    auto form = open();
    const Ui::TForm1& c = form->controls();
    select(c, "7101");
    c.DBGrid1->setFocus();
    c.DBGrid1->setCurrentIndex(c.DBGrid1->currentIndex().siblingAtColumn(1)); // "Cedente"
    // What the menu offers, and Enter on the entry it opens on.
    auto sortFromMenu = [&] {
        QStringList offered;
        QTimer::singleShot(0, [&offered] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu)
                return;
            for (const QAction* action : menu->actions())
                if (!action->isSeparator())
                    offered << action->text();
            QTest::keyClick(menu, Qt::Key_Return);
        });
        const QRect cell = c.DBGrid1->visualRect(c.DBGrid1->currentIndex());
        QContextMenuEvent key(QContextMenuEvent::Keyboard, cell.center(),
                              c.DBGrid1->viewport()->mapToGlobal(cell.center()));
        QApplication::sendEvent(c.DBGrid1->viewport(), &key);
        settle(*form);
        return offered;
    };
    EXPECT_EQ(sortFromMenu(),
              (QStringList{"Ordenar por Cedente, crescente", "Ordenar por Operação, decrescente",
                           "Ordenar por Títulos, crescente"}))
        << "by number now: the other way round";
    EXPECT_EQ(form->aditivos().SortField(), QStringLiteral("TAX_DOCUMENT"));
    EXPECT_EQ(form->aditivos().SortOrder(), Qt::AscendingOrder);
    EXPECT_EQ(c.DBGrid1->horizontalHeader()->sortIndicatorSection(), 1);
    EXPECT_EQ(sortFromMenu().value(0), QStringLiteral("Ordenar por Cedente, decrescente"));
    EXPECT_EQ(form->aditivos().SortOrder(), Qt::DescendingOrder);
    EXPECT_EQ(c.DBGrid1->currentIndex().siblingAtColumn(0).data().toString(), "7101");
    EXPECT_EQ(c.DBGrid1->currentIndex().column(), 1) << "the keyboard stays in its column";
}

// "Cedente:" and its list of recent tax numbers show them punctuated, as the grid does, the
// list in the field's font; typed without punctuation, a number still finds its entry.
TEST_F(FormDatabaseTest, RecentTaxNumbersArePunctuated) {
    TempDatabase db(kRows);
    ASSERT_TRUE(db.Ok()) << db.Output().toStdString();
    writeSettings(ctavrin::test::serverHost(), db.Path());
    QFile settings(dir.filePath(QStringLiteral("CTavrin.Ini")));
    ASSERT_TRUE(settings.open(QIODevice::Append));
    settings.write("UltimosCedentes=12345678909,11222333000181\r\n");
    settings.close();
    auto form = open();
    const Ui::TForm1& c = form->controls();
    EXPECT_EQ(c.edtCpf->text(), QStringLiteral("123.456.789-09"));
    QCompleter* recent = c.edtCpf->completer();
    QAbstractItemView* list = recent->popup();
    EXPECT_EQ(list->font(), c.edtCpf->font());
    recent->setCompletionPrefix(QStringLiteral("1122"));
    ASSERT_EQ(recent->completionCount(), 1);
    EXPECT_EQ(recent->completionModel()->index(0, 0).data().toString(),
              QStringLiteral("11.222.333/0001-81"));
    EXPECT_EQ(recent->pathFromIndex(recent->completionModel()->index(0, 0)),
              QStringLiteral("11.222.333/0001-81"));
    recent->setCompletionPrefix(QStringLiteral("11.222.3"));
    EXPECT_EQ(recent->completionCount(), 1);
}

} // namespace
