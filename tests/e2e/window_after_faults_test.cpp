// The window after the database server restarted under it (a backup, an update): its own
// connection, which the grids use, is opened again by itself, and nothing says so unless
// the server is still away.
#include "e2e_support.h"
#include "tcp_relay.h"

#include <QTest>

namespace ctavrin::e2e {
namespace {

using testing::Reply;

class WindowAfterFaultsTest : public WindowFixture {
protected:
    // Between the window and the Firebird server: cutting its connections is what a server
    // that stops and starts again does to its clients.
    test::TcpRelay relay{test::serverHost().section(QLatin1Char('/'), 1).toInt()};

    void SetUp() override {
        WindowFixture::SetUp();
        databaseHost = QStringLiteral("127.0.0.1/%1").arg(relay.port());
        writeSettings(service.baseUrl());
        execute("insert into operacoes_aditivos (id, uuid, titles_count, status) values "
                "(10, 'a', 0, 'P')");
        execute("insert into operacoes_aditivos (id, uuid, titles_count, status) values "
                "(11, 'b', 2, 'P')");
        execute("insert into operacoes_aditivos (id, uuid, titles_count, status) values "
                "(12, 'c', 1, 'P')");
        for (auto [id, operation] : {std::pair{1101, 11}, std::pair{1102, 11}, std::pair{1201, 12}})
            execute(QStringLiteral("insert into operacoes_titulos (id, uuid, operations_id, "
                                   "total) values (%1, 't%1', %2, 10)")
                        .arg(id)
                        .arg(operation));
    }

    static void select(const TForm1& form, const QString& operation) {
        const QTableView* grid = form.controls().DBGrid1;
        for (int row = 0; row < grid->model()->rowCount(); ++row)
            if (grid->model()->index(row, 0).data().toString() == operation) {
                form.controls().DBGrid1->setCurrentIndex(grid->model()->index(row, 1));
                settleGrids(form);
                return;
            }
        ADD_FAILURE() << operation.toStdString() << " is not in the grid";
    }
};

// After each restart the next thing the clerk does (a "Pesquisa", a click on an operation,
// "Salvar") works and shows its grids, with no box; each of them opened the connection anew.
TEST_F(WindowAfterFaultsTest, TheGridsComeBackAfterTheServerRestarts) {
    answer(kTaxNumber.toStdString(), {Reply::json(operationsResponse({sampleOperation(5001, 2)}))});
    auto form = open();
    const Ui::TForm1& c = form->controls();
    ASSERT_EQ(gridOperations(*form), (QStringList{"10", "11", "12"}));
    const int opened = relay.accepted();

    relay.cutAll();
    press(*form, kFullMode);
    EXPECT_TRUE(dialogs->errors.isEmpty()) << dialogs->errors.join('|').toStdString();
    EXPECT_EQ(form->lastReception().written, 1);
    EXPECT_EQ(gridOperations(*form), (QStringList{"10", "11", "12", "5001"}));
    EXPECT_EQ(gridTitles(*form), (QStringList{"500101", "500102"}));

    relay.cutAll();
    select(*form, QStringLiteral("11"));
    EXPECT_TRUE(dialogs->errors.isEmpty()) << dialogs->errors.join('|').toStdString();
    EXPECT_EQ(gridTitles(*form), (QStringList{"1101", "1102"}));

    relay.cutAll();
    c.Tb03->click();
    settleGrids(*form);
    EXPECT_TRUE(dialogs->errors.isEmpty()) << dialogs->errors.join('|').toStdString();
    EXPECT_EQ(gridOperations(*form), (QStringList{"10", "11", "12", "5001"}));
    // The run has a connection of its own; the window's was opened again three times.
    EXPECT_GE(relay.accepted(), opened + 4);
}

// A server that has not come back: the grids say so once, in the words the run uses for a
// lost connection, with the engine's text labelled; once it is back they show again.
TEST_F(WindowAfterFaultsTest, AServerStillAwayIsSaidOnceAndTheGridsReturnWithIt) {
    auto form = open();
    const Ui::TForm1& c = form->controls();
    relay.setRefusing(true);
    relay.cutAll();
    c.Tb03->click();
    settleGrids(*form);
    ASSERT_EQ(dialogs->errors.size(), 1);
    const QString error = dialogs->errors.first();
    EXPECT_TRUE(error.contains(QStringLiteral(
        "A conexão com o banco de dados caiu: o servidor do Firebird parou ou a rede falhou.")))
        << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("\r\nDetalhe técnico: "))) << error.toStdString();
    // The lost connection's sentence and the failed reopening's, then both details.
    EXPECT_EQ(error.count(QStringLiteral("Detalhe técnico: ")), 2) << error.toStdString();
    EXPECT_LT(error.indexOf(QStringLiteral("O banco de dados recusou o pedido do programa.")),
              error.indexOf(QStringLiteral("Detalhe técnico: ")))
        << error.toStdString();

    relay.setRefusing(false);
    c.Tb03->click();
    settleGrids(*form);
    EXPECT_EQ(dialogs->errors.size(), 1) << dialogs->errors.join('|').toStdString();
    EXPECT_EQ(gridOperations(*form), (QStringList{"10", "11", "12"}));
}

// The titles grid belongs to the operation selected: a click while the server is away empties
// it and says why; once the server is back, each click (and Down) shows the titles of the
// operation clicked.
TEST_F(WindowAfterFaultsTest, TheTitlesAreTheSelectedOperationsAfterAnOutage) {
    auto form = open();
    const Ui::TForm1& c = form->controls();
    select(*form, QStringLiteral("11"));
    ASSERT_EQ(gridTitles(*form), (QStringList{"1101", "1102"}));

    relay.setRefusing(true);
    relay.cutAll();
    select(*form, QStringLiteral("12"));
    ASSERT_EQ(dialogs->errors.size(), 1) << dialogs->errors.join('|').toStdString();
    EXPECT_TRUE(
        dialogs->errors.front().contains(QStringLiteral("A conexão com o banco de dados caiu")))
        << dialogs->errors.front().toStdString();
    EXPECT_EQ(c.DBGrid2->model()->rowCount(), 0) << "never operation 11's titles";

    relay.setRefusing(false);
    select(*form, QStringLiteral("11"));
    EXPECT_EQ(gridTitles(*form), (QStringList{"1101", "1102"}));
    c.DBGrid1->setFocus();
    QTest::keyClick(c.DBGrid1, Qt::Key_Down);
    settleGrids(*form);
    EXPECT_EQ(c.DBGrid1->currentIndex().siblingAtColumn(0).data().toString(), QStringLiteral("12"));
    EXPECT_EQ(gridTitles(*form), QStringList{"1201"});
    EXPECT_EQ(dialogs->errors.size(), 1) << dialogs->errors.join('|').toStdString();
}

// An outage is said once, in the clerk's words: the first failure names the grid by its
// caption, never the query behind it; the clicks, keys and sorts that follow raise no box
// while the status line says the server is away; once the server answers again the grids
// read anew by themselves, the selected operation's titles included, and the line says so.
TEST_F(WindowAfterFaultsTest, AnOutageIsSaidOnceAndTheGridsComeBackByThemselves) {
    auto form = open();
    const Ui::TForm1& c = form->controls();
    select(*form, QStringLiteral("10"));
    relay.setRefusing(true);
    relay.cutAll();
    select(*form, QStringLiteral("12"));
    c.DBGrid1->setFocus();
    QTest::keyClick(c.DBGrid1, Qt::Key_Up);
    settleGrids(*form);
    c.DBGrid1->sortByColumn(1, Qt::AscendingOrder);
    settleGrids(*form);
    c.DBGrid2->sortByColumn(3, Qt::DescendingOrder);
    settleGrids(*form);
    ASSERT_EQ(dialogs->errors.size(), 1) << dialogs->errors.join('|').toStdString();
    const QString error = dialogs->errors.front();
    EXPECT_TRUE(error.startsWith(QStringLiteral("Títulos: ")) ||
                error.startsWith(QStringLiteral("Operações: ")))
        << error.toStdString();
    EXPECT_FALSE(error.contains(QStringLiteral("Titulos")) ||
                 error.contains(QStringLiteral("Aditivos")))
        << error.toStdString();
    EXPECT_TRUE(form->databaseAway());
    EXPECT_EQ(c.lblStatus->text(), QStringLiteral("O banco de dados não responde: as grades "
                                                  "voltam sozinhas quando ele voltar."));
    EXPECT_EQ(c.DBGrid2->model()->rowCount(), 0) << "never operation 10's titles";

    relay.setRefusing(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->databaseAway(); }, 30000));
    settleGrids(*form);
    EXPECT_EQ(c.DBGrid1->currentIndex().siblingAtColumn(0).data().toString(), QStringLiteral("11"));
    EXPECT_EQ(gridTitles(*form), (QStringList{"1101", "1102"}));
    EXPECT_EQ(c.lblStatus->text(), QStringLiteral("O banco de dados voltou a responder: as "
                                                  "grades foram lidas de novo."));
    EXPECT_EQ(dialogs->errors.size(), 1) << dialogs->errors.join('|').toStdString();
}

} // namespace
} // namespace ctavrin::e2e
