// The window after the database server restarted under it (a backup, an update): its own
// connection, which the grids use, is opened again by itself, and nothing says so unless
// the server is still away.
#include "e2e_support.h"
#include "tcp_relay.h"

namespace ctavrin::e2e {
namespace {

using testing::Reply;

class WindowAfterFaultsTest : public WindowFixture {
protected:
    // Between the window and the Firebird server: cutting its connections is what a server
    // that stops and starts again does to its clients.
    test::TcpRelay relay{test::ServerHost().section(QLatin1Char('/'), 1).toInt()};

    void SetUp() override {
        WindowFixture::SetUp();
        databaseHost = QStringLiteral("127.0.0.1/%1").arg(relay.port());
        writeSettings(service.baseUrl());
        execute("insert into operacoes_aditivos (id, uuid, titles_count, status) values "
                "(10, 'a', 0, 'P')");
        execute("insert into operacoes_aditivos (id, uuid, titles_count, status) values "
                "(11, 'b', 2, 'P')");
        for (int id : {1101, 1102})
            execute(QStringLiteral("insert into operacoes_titulos (id, uuid, operations_id, "
                                   "total) values (%1, 't%1', 11, 10)")
                        .arg(id));
    }

    static void select(const TForm1& form, const QString& operation) {
        const QTableView* grid = form.controls().DBGrid1;
        for (int row = 0; row < grid->model()->rowCount(); ++row)
            if (grid->model()->index(row, 0).data().toString() == operation) {
                form.controls().DBGrid1->setCurrentIndex(grid->model()->index(row, 1));
                return;
            }
        ADD_FAILURE() << operation.toStdString() << " is not in the grid";
    }
};

// After each restart the next thing the clerk does (a "Pesquisa", a click on an operation,
// "Salvar") works and shows its grids, with no box; each of them opened the connection anew.
TEST_F(WindowAfterFaultsTest, TheGridsComeBackAfterTheServerRestarts) {
    answer(kTaxNumber.toStdString(), {Reply::json(Response({Op(5001, 2)}))});
    auto form = open();
    const Ui::TForm1& c = form->controls();
    ASSERT_EQ(gridOperations(*form), (QStringList{"10", "11"}));
    const int opened = relay.accepted();

    relay.cutAll();
    press(*form, kFullMode);
    EXPECT_TRUE(dialogs->errors.isEmpty()) << dialogs->errors.join('|').toStdString();
    EXPECT_EQ(form->lastReception().written, 1);
    EXPECT_EQ(gridOperations(*form), (QStringList{"10", "11", "5001"}));
    EXPECT_EQ(gridTitles(*form), (QStringList{"500101", "500102"}));

    relay.cutAll();
    select(*form, QStringLiteral("11"));
    EXPECT_TRUE(dialogs->errors.isEmpty()) << dialogs->errors.join('|').toStdString();
    EXPECT_EQ(gridTitles(*form), (QStringList{"1101", "1102"}));

    relay.cutAll();
    c.Tb03->click();
    EXPECT_TRUE(dialogs->errors.isEmpty()) << dialogs->errors.join('|').toStdString();
    EXPECT_EQ(gridOperations(*form), (QStringList{"10", "11", "5001"}));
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
    ASSERT_EQ(dialogs->errors.size(), 1);
    const QString error = dialogs->errors.first();
    EXPECT_TRUE(error.contains(QStringLiteral(
        "A conexão com o banco de dados caiu: o servidor do Firebird parou ou a rede falhou.")))
        << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("\r\nDetalhe técnico: "))) << error.toStdString();

    relay.setRefusing(false);
    c.Tb03->click();
    EXPECT_EQ(dialogs->errors.size(), 1) << dialogs->errors.join('|').toStdString();
    EXPECT_EQ(gridOperations(*form), (QStringList{"10", "11"}));
}

} // namespace
} // namespace ctavrin::e2e
