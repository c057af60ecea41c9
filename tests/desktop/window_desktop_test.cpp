// The main window as a back-office clerk uses it, under a real X server with a window
// manager, driven only by real keyboard and mouse events (xdotool): where typing goes at
// start, Enter, the tax number's form, the selection after a run, resizing, "Testar conexão"
// and "Salvar" with another database.
#include "demo_service.h"
#include "desktop_support.h"
#include "e2e_support.h"

#include <QApplication>
#include <QProcess>
#include <QTest>

namespace ctavrin::e2e {
namespace {

// Keys as the X server delivers them, e.g. "Return", "alt+c", "ctrl+a".
void key(const QString& keys) {
    xdotool({QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("30"), keys});
    QTest::qWait(100);
}

void type(const QString& text) {
    if (!text.isEmpty())
        xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("10"), text});
    QTest::qWait(100);
}

// Replaces the text of an edit field as a person does: click, select all, type.
void retype(const QWidget* field, const QString& text) {
    click(field);
    key(QStringLiteral("ctrl+a"));
    key(QStringLiteral("BackSpace"));
    type(text);
}

// The operations the service was asked for, by their path.
QStringList queriedPaths(const testing::FakeService& service) {
    QStringList paths;
    for (const auto& r : service.requests())
        if (r.path.rfind("/api/v1/operations/get/", 0) == 0)
            paths << QString::fromStdString(r.path);
    return paths;
}

class WindowDesktopTest : public WindowFixture {
protected:
    std::unique_ptr<TForm1> shown(QStringList arguments = {}) {
        auto form = open(std::move(arguments));
        EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
        QTest::qWait(200);
        return form;
    }
};

// Start, type the punctuated tax number without clicking anywhere, press Enter: the service
// is asked for its digits, and the first operation the run recorded is selected and in view,
// below the pending operations of other assignors.
TEST_F(WindowDesktopTest, TypeTheTaxNumberAndPressEnter) {
    for (int id = 1; id <= 60; ++id)
        execute(QStringLiteral("insert into operacoes_aditivos (id, uuid, titles_count, status, "
                               "tax_document) values (%1, 'o%1', 0, 'P', '99888777000166')")
                    .arg(id));
    answer(kTaxNumber.toStdString(), {testing::Reply::json(Response({Op(5001, 2), Op(5002, 1)}))});
    auto form = shown();
    const Ui::TForm1& c = form->controls();

    EXPECT_EQ(QApplication::focusWidget(), c.edtCpf);
    type(QStringLiteral("12.345.678/0001-90"));
    EXPECT_EQ(c.edtCpf->text(), QStringLiteral("12.345.678/0001-90")) << "typing starts there";
    key(QStringLiteral("Return"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !form->recebendo() && form->ultimaRecepcao().written == 2; }, 60000));

    EXPECT_EQ(queriedPaths(service), QStringList{"/api/v1/operations/get/12345678000190"});
    EXPECT_TRUE(dialogs->errors.isEmpty()) << dialogs->errors.join('|').toStdString();
    EXPECT_EQ(gridOperations(*form).size(), 62);
    const QModelIndex current = c.DBGrid1->currentIndex();
    ASSERT_TRUE(current.isValid());
    EXPECT_EQ(current.siblingAtColumn(0).data().toString(), QStringLiteral("5001"));
    EXPECT_TRUE(c.DBGrid1->selectionModel()->isRowSelected(current.row(), {}));
    EXPECT_TRUE(c.DBGrid1->viewport()->rect().intersects(c.DBGrid1->visualRect(current)))
        << "scrolled into view";
    QStringList titles;
    for (int row = 0; row < c.DBGrid2->model()->rowCount(); ++row)
        titles << c.DBGrid2->model()->index(row, 0).data().toString();
    titles.sort();
    EXPECT_EQ(titles, (QStringList{"500101", "500102"}));
    // The number is offered again at the next start.
    EXPECT_EQ(form->ultimosCedentes(), QStringList{kTaxNumber});
    form.reset();
    auto again = open();
    EXPECT_EQ(again->controls().edtCpf->text(), kTaxNumber);
}

// An empty field and a number of the wrong length are refused before anything is sent, in
// both modes; the message says what to type.
TEST_F(WindowDesktopTest, WrongTaxNumbersAreRefusedBeforeAnyRequest) {
    struct Case {
        const char* name;
        QStringList arguments;
        const char* typed; // into "Cedente:" in full mode
        const char* said;
    } cases[] = {
        {"empty", {}, "", "Informe o CPF ou o CNPJ"},
        {"10 digits", {}, "123.456.789-0", "tem 10 dígitos"},
        {"letters", {}, "12.345.678/0001-AB", "não é um CPF nem um CNPJ"},
        {"10 digits, compact mode", {"123.456.789-0"}, "", "tem 10 dígitos"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        auto form = shown(k.arguments);
        if (!form->compactMode())
            type(QString::fromUtf8(k.typed));
        key(QStringLiteral("Return"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogs->errors.isEmpty(); }, 5000));
        EXPECT_TRUE(dialogs->errors.front().contains(QString::fromUtf8(k.said)))
            << dialogs->errors.front().toStdString();
        EXPECT_FALSE(form->recebendo());
        EXPECT_TRUE(form->isVisible());
    }
    EXPECT_TRUE(service.requests().empty()) << "not even a login";
}

// The window grows when the person resizes it, the grids taking the room, and its controls
// never get smaller than the layout. Its size is there again at the next start.
TEST_F(WindowDesktopTest, WindowGrowsWhenResized) {
    auto form = shown();
    const Ui::TForm1& c = form->controls();
    const QSize grid = c.DBGrid2->size();
    const QString id = QString::number(form->winId());
    xdotool({QStringLiteral("windowsize"), id, QStringLiteral("1000"), QStringLiteral("600")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->width() == 1000; }, 5000))
        << form->width() << "x" << form->height();
    EXPECT_EQ(form->height(), 600);
    EXPECT_GT(c.DBGrid2->width(), grid.width() + 200);
    EXPECT_GT(c.DBGrid2->height(), grid.height() + 200);
    EXPECT_GT(c.DBGrid1->height(), grid.height() + 200);

    // Smaller than the layout: the window asks the window manager for no less, and its
    // controls keep the layout's places and sizes.
    xdotool({QStringLiteral("windowsize"), id, QStringLiteral("300"), QStringLiteral("200")});
    EXPECT_EQ(form->minimumSize(), QSize(602, 327));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return c.DBGrid2->geometry() == QRect(151, 52, 438, 239); }, 5000))
        << form->width() << "x" << form->height();

    xdotool({QStringLiteral("windowsize"), id, QStringLiteral("800"), QStringLiteral("500")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->width() == 800; }, 5000));
    form->close();
    form.reset();
    auto again = shown();
    EXPECT_EQ(again->size(), QSize(800, 500));
}

// "Testar conexão" reports a wrong service password and a wrong database path, each with
// its cause, then success; "Salvar" with another database path shows that database's
// operations at once, without a restart.
TEST_F(WindowDesktopTest, TestarConexaoThenSalvarWithAnotherDatabase) {
    demo::DemoService demo("robo@example.com", "segredo");
    demo.start();
    writeSettings(demo.baseUrl());
    test::TempDatabase other(QStringLiteral(
        "INSERT INTO operacoes_aditivos (id, uuid, titles_count, status) VALUES (777, 'x', 0, "
        "'P');\n"));
    ASSERT_TRUE(other.Ok()) << other.Output().toStdString();
    auto form = shown();
    const Ui::TForm1& c = form->controls();

    key(QStringLiteral("alt+c"));
    ASSERT_EQ(c.PageControl1->currentWidget(), c.TabSheet2);
    retype(c.edtPassAut, QStringLiteral("errada"));
    const QString missing = dir.filePath(QStringLiteral("nenhum.fdb"));
    retype(c.edtBancoTavrin, missing);
    key(QStringLiteral("alt+t"));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !form->testando() && !dialogs->errors.isEmpty(); }, 60000));
    EXPECT_FALSE(form->ultimoTeste().servicoOk);
    EXPECT_FALSE(form->ultimoTeste().bancoOk);
    const QString report = dialogs->errors.back();
    EXPECT_TRUE(report.contains(QStringLiteral("Serviço: login recusado"))) << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("Banco de dados: não abriu")))
        << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("nenhum.fdb"))) << report.toStdString();

    retype(c.edtPassAut, QStringLiteral("segredo"));
    retype(c.edtBancoTavrin, other.Path());
    click(c.btnTestar);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !form->testando() && !dialogs->messages.isEmpty(); }, 60000));
    EXPECT_TRUE(form->ultimoTeste().servicoOk) << form->ultimoTeste().texto.toStdString();
    EXPECT_TRUE(form->ultimoTeste().bancoOk) << form->ultimoTeste().texto.toStdString();
    EXPECT_EQ(dialogs->errors.size(), 1);
    EXPECT_EQ(form->connection().Param(QStringLiteral("DataBase")), db.Path())
        << "testing changes nothing";

    key(QStringLiteral("alt+s"));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return c.lblStatusConf->text() == QStringLiteral("Configuração salva"); }, 10000))
        << c.lblStatusConf->text().toStdString();
    EXPECT_TRUE(dialogs->errors.size() == 1) << dialogs->errors.join('|').toStdString();
    EXPECT_EQ(gridOperations(*form), QStringList{"777"});
}

} // namespace
} // namespace ctavrin::e2e
