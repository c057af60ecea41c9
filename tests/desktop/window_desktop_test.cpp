// The main window as a back-office clerk uses it, under a real X server with a window
// manager, driven only by real keyboard and mouse events (xdotool): where typing goes at
// start, Enter, the tax number's form, the selection after a run, resizing, "Testar conexão"
// and "Salvar" with another database.
#include "core/cedente.h"
#include "demo_service.h"
#include "desktop_support.h"
#include "e2e_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCompleter>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>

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

// The message box shown now, if any.
QMessageBox* shownBox() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
            return box;
    return nullptr;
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
    std::unique_ptr<TForm1> shown(QStringList arguments = {}, bool realBoxes = false) {
        auto form = open(std::move(arguments), realBoxes);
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
                               "tax_document) values (%1, 'o%1', 0, 'P', '99888777000100')")
                    .arg(id));
    answer(kTaxNumber.toStdString(), {testing::Reply::json(operationsResponse(
                                         {sampleOperation(5001, 2), sampleOperation(5002, 1)}))});
    auto form = shown();
    const Ui::TForm1& c = form->controls();

    EXPECT_EQ(QApplication::focusWidget(), c.edtCpf);
    type(QStringLiteral("12.345.678/0001-95"));
    EXPECT_EQ(c.edtCpf->text(), QStringLiteral("12.345.678/0001-95")) << "typing starts there";
    key(QStringLiteral("Return"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !form->isReceiving() && form->lastReception().written == 2; }, 60000));

    EXPECT_EQ(queriedPaths(service), QStringList{"/api/v1/operations/get/12345678000195"});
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
    EXPECT_EQ(again->controls().edtCpf->text(), QStringLiteral("12.345.678/0001-95"))
        << "punctuated, as the grid shows it";
}

// An alphanumeric CNPJ typed in lower case with its punctuation is received: the service is
// asked for it upper-cased and without punctuation, which is how it is stored and offered
// again; the compact window shows it punctuated.
TEST_F(WindowDesktopTest, AnAlphanumericCnpjTypedInLowerCaseIsReceived) {
    answer("12ABC34501DE35",
           {testing::Reply::json(operationsResponse({sampleOperation(8001, 2)}))});
    {
        auto form = shown();
        type(QStringLiteral("12.abc.345/01de-35"));
        key(QStringLiteral("Return"));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !form->isReceiving() && form->lastReception().written == 1; }, 60000));
        EXPECT_TRUE(dialogs->errors.isEmpty()) << dialogs->errors.join('|').toStdString();
        EXPECT_EQ(queriedPaths(service), QStringList{"/api/v1/operations/get/12ABC34501DE35"});
        EXPECT_EQ(
            queryRows(db.Path(), QStringLiteral("select tax_document from operacoes_aditivos")),
            std::vector<QStringList>{{QStringLiteral("12ABC34501DE35")}});
        EXPECT_EQ(form->ultimosCedentes(), QStringList{QStringLiteral("12ABC34501DE35")});
        // The grid finds the operation off the window's thread.
        const QTableView* grid = form->controls().DBGrid1;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return grid->currentIndex().siblingAtColumn(0).data() == QStringLiteral("8001");
            },
            30000))
            << grid->currentIndex().siblingAtColumn(0).data().toString().toStdString();
    }
    auto compact = shown({QStringLiteral("12.abc.345/01de-35")});
    EXPECT_EQ(compact->controls().lblCedente->text(),
              QStringLiteral("Cedente: 12.ABC.345/01DE-35"));
}

// An empty field, a number of the wrong length or with the wrong check digits are refused
// before anything is sent, in both modes; the message says what to type.
TEST_F(WindowDesktopTest, WrongTaxNumbersAreRefusedBeforeAnyRequest) {
    struct Case {
        const char* name;
        QStringList arguments;
        const char* typed; // into "Cedente:" in full mode
        const char* said;
    } cases[] = {
        {"empty", {}, "", "Informe o CPF ou o CNPJ"},
        {"10 digits", {}, "123.456.789-0", "tem 10 dígitos"},
        {"letters among the check digits", {}, "12.345.678/0001-AB", "não é um CNPJ"},
        {"check digits", {}, "12.abc.345/01de-36", "para 12.ABC.345/01DE eles seriam 35"},
        {"10 digits, compact mode", {"123.456.789-0"}, "", "tem 10 dígitos"},
        {"check digits, compact mode", {"123.456.789-90"}, "", "seriam 09, e não 90"},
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
        EXPECT_FALSE(form->isReceiving());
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
        QTest::qWaitFor([&] { return c.DBGrid2->geometry() == QRect(264, 52, 325, 239); }, 5000))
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
        QTest::qWaitFor([&] { return !form->isTesting() && !dialogs->errors.isEmpty(); }, 60000));
    EXPECT_FALSE(form->lastTest().serviceOk);
    EXPECT_FALSE(form->lastTest().databaseOk);
    const QString report = dialogs->errors.back();
    EXPECT_TRUE(report.contains(QStringLiteral("Serviço: login recusado"))) << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("Banco de dados: não abriu")))
        << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("nenhum.fdb"))) << report.toStdString();

    retype(c.edtPassAut, QStringLiteral("segredo"));
    retype(c.edtBancoTavrin, other.Path());
    click(c.btnTestar);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !form->isTesting() && !dialogs->messages.isEmpty(); }, 60000));
    EXPECT_TRUE(form->lastTest().serviceOk) << form->lastTest().text.toStdString();
    EXPECT_TRUE(form->lastTest().databaseOk) << form->lastTest().text.toStdString();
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

// An assignor the service does not know, in both modes: the real message box comes up and
// stays alone, with nothing laid over it after the "Recepção" dialog's half second; it is
// answered with Enter, then, after the button runs again, with a click on OK. The window
// stays open and usable throughout.
TEST_F(WindowDesktopTest, UnknownAssignorBoxIsAnsweredAndTheButtonRunsAgain) {
    const std::string body = R"({"status":"404","message":"Cedente não encontrado"})";
    answer(kTaxNumber.toStdString(), {testing::Reply::json(body, 404)});
    for (const Mode& mode : {kFullMode, kCompactMode}) {
        SCOPED_TRACE(mode.name);
        const int before = static_cast<int>(queriedPaths(service).size());
        auto form = shown(mode.arguments, true);
        const Ui::TForm1& c = form->controls();
        if (!form->compactMode()) {
            click(c.edtCpf);
            key(QStringLiteral("ctrl+a"));
            type(kTaxNumber);
        }
        // Answers each box a second after it shows: first with Enter, then with a click.
        int answered = 0;
        QStringList seen;
        QStringList covered;
        QElapsedTimer since;
        QTimer watcher;
        watcher.setInterval(30);
        QObject::connect(&watcher, &QTimer::timeout, [&] {
            QMessageBox* box = shownBox();
            if (!box) {
                since.invalidate();
                return;
            }
            if (!since.isValid()) {
                since.start();
                seen << box->text();
                return;
            }
            if (since.elapsed() < 1000 || box->property("answering").toBool())
                return;
            if (shownDialog(*form) || !box->isActiveWindow())
                covered << QStringLiteral("box %1").arg(answered + 1);
            box->setProperty("answering", true);
            if (answered++ == 0) {
                QProcess::startDetached(QStringLiteral(XDOTOOL),
                                        {QStringLiteral("key"), QStringLiteral("Return")});
            } else {
                const QAbstractButton* ok = box->button(QMessageBox::Ok);
                const QPoint at = ok->mapToGlobal(ok->rect().center());
                QProcess::startDetached(QStringLiteral(XDOTOOL),
                                        {QStringLiteral("mousemove"), QString::number(at.x()),
                                         QString::number(at.y()), QStringLiteral("click"),
                                         QStringLiteral("1")});
            }
        });
        watcher.start();
        for (int run = 1; run <= 2; ++run) {
            click(mode.button(c));
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return answered == run && !form->isReceiving() && !shownBox(); }, 30000))
                << "run " << run << ": the box was not answered";
        }
        watcher.stop();
        EXPECT_TRUE(covered.isEmpty()) << covered.join('|').toStdString();
        ASSERT_EQ(seen.size(), 2);
        EXPECT_TRUE(seen.front().startsWith(QStringLiteral("Cedente não Localidado\n")))
            << seen.front().toStdString();
        EXPECT_EQ(static_cast<int>(queriedPaths(service).size()), before + 2);
        EXPECT_TRUE(form->isVisible());
        EXPECT_FALSE(shownDialog(*form));
        EXPECT_EQ(selectCount(db.Path(), "select count(*) from operacoes_aditivos"), 0);
    }
}

// One Enter runs "Pesquisa" while the list of recent numbers is open, with the number typed
// or with the entry chosen in it; the list is as wide as a punctuated CNPJ.
TEST_F(WindowDesktopTest, OneEnterRunsWithTheRecentNumbersListOpen) {
    QFile settings(dir.filePath(QStringLiteral("CTavrin.Ini")));
    ASSERT_TRUE(settings.open(QIODevice::Append));
    settings.write("UltimosCedentes=12345678000195,98765432000198\r\n");
    settings.close();
    answer(kTaxNumber.toStdString(),
           {testing::Reply::json(operationsResponse({sampleOperation(5001, 1)}))});
    answer("98765432000198",
           {testing::Reply::json(operationsResponse({sampleOperation(6001, 1)}))});
    auto form = shown();
    const Ui::TForm1& c = form->controls();
    QWidget* list = c.edtCpf->completer()->popup();

    // Typed: the list opens on the matching entry, nothing chosen in it.
    key(QStringLiteral("ctrl+a"));
    key(QStringLiteral("BackSpace"));
    type(QStringLiteral("98765432000198"));
    ASSERT_TRUE(list->isVisible()) << "the list is open while typing";
    key(QStringLiteral("Return"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->lastReception().written == 1; }, 30000));
    EXPECT_EQ(queriedPaths(service), QStringList{"/api/v1/operations/get/98765432000198"});

    // Chosen: Down opens the list, Down twice takes its second entry, one Enter runs.
    click(c.edtCpf);
    key(QStringLiteral("ctrl+a"));
    key(QStringLiteral("BackSpace"));
    key(QStringLiteral("Down"));
    ASSERT_TRUE(list->isVisible());
    EXPECT_GE(list->width(),
              list->fontMetrics().horizontalAdvance(QStringLiteral("00.000.000/0000-00")));
    key(QStringLiteral("Down"));
    key(QStringLiteral("Down"));
    key(QStringLiteral("Return"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return queriedPaths(service).size() == 2; }, 30000));
    EXPECT_EQ(queriedPaths(service).back(), QStringLiteral("/api/v1/operations/get/") + kTaxNumber);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !form->isReceiving(); }, 30000));
    EXPECT_TRUE(dialogs->errors.isEmpty()) << dialogs->errors.join('|').toStdString();
}

// The entry chosen in the list of recent numbers is the one received and the one that stays
// in "Cedente:" afterwards, wherever it stood in the list; the list then begins with it.
TEST_F(WindowDesktopTest, TheRecentEntryChosenStaysInTheField) {
    QFile settings(dir.filePath(QStringLiteral("CTavrin.Ini")));
    ASSERT_TRUE(settings.open(QIODevice::Append));
    settings.write("UltimosCedentes=12345678000195,98765432000198,12345678909\r\n");
    settings.close();
    answer("12345678000195",
           {testing::Reply::json(operationsResponse({sampleOperation(5001, 1)}))});
    answer("98765432000198",
           {testing::Reply::json(operationsResponse({sampleOperation(6001, 1)}))});
    answer("12345678909", {testing::Reply::json(operationsResponse({sampleOperation(7001, 1)}))});
    auto form = shown();
    const Ui::TForm1& c = form->controls();

    int runs = 0;
    for (const int place : {2, 3}) {
        SCOPED_TRACE(place);
        const QString chosen = form->ultimosCedentes().value(place - 1);
        click(c.edtCpf);
        key(QStringLiteral("ctrl+a"));
        key(QStringLiteral("BackSpace"));
        key(QStringLiteral("Down")); // opens the list
        for (int i = 0; i < place; ++i)
            key(QStringLiteral("Down"));
        key(QStringLiteral("Return"));
        ++runs;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return queriedPaths(service).size() == runs && !form->isReceiving(); }, 30000));
        EXPECT_EQ(queriedPaths(service).back(), QStringLiteral("/api/v1/operations/get/") + chosen);
        QTest::qWait(200);
        EXPECT_EQ(c.edtCpf->text(), ctavrin::formattedTaxNumber(chosen));
        EXPECT_EQ(form->ultimosCedentes().value(0), chosen);
    }
    EXPECT_TRUE(dialogs->errors.isEmpty()) << dialogs->errors.join('|').toStdString();
}

// Tab leaves a grid for the next control without moving its selection; the arrows move
// inside it; Alt+E goes back to "Cedente:".
TEST_F(WindowDesktopTest, TabLeavesTheGridsAndAltEGoesToCedente) {
    for (int id = 1; id <= 3; ++id)
        execute(QStringLiteral("insert into operacoes_aditivos (id, uuid, titles_count, status) "
                               "values (%1, 'o%1', 0, 'P')")
                    .arg(id));
    auto form = shown();
    const Ui::TForm1& c = form->controls();
    ASSERT_EQ(c.DBGrid1->model()->rowCount(), 3);
    const QModelIndex first = c.DBGrid1->model()->index(0, 0);
    const QPoint at = c.DBGrid1->viewport()->mapToGlobal(c.DBGrid1->visualRect(first).center());
    xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
             QStringLiteral("click"), QStringLiteral("1")});
    QTest::qWait(200);
    ASSERT_EQ(QApplication::focusWidget(), c.DBGrid1);
    key(QStringLiteral("Down"));
    EXPECT_EQ(c.DBGrid1->currentIndex().row(), 1) << "arrows move inside the grid";
    key(QStringLiteral("Tab"));
    EXPECT_EQ(QApplication::focusWidget(), c.DBGrid2);
    EXPECT_EQ(c.DBGrid1->currentIndex().row(), 1) << "Tab moved the selection";
    EXPECT_EQ(form->aditivos().Value(form->aditivos().CurrentRow(), "ID").toInt(), 2);
    key(QStringLiteral("Tab"));
    EXPECT_NE(QApplication::focusWidget(), c.DBGrid2) << "Tab stays in the titles grid";
    key(QStringLiteral("shift+Tab"));
    key(QStringLiteral("shift+Tab"));
    EXPECT_EQ(QApplication::focusWidget(), c.DBGrid1);
    key(QStringLiteral("alt+e"));
    EXPECT_EQ(QApplication::focusWidget(), c.edtCpf);
}

} // namespace
} // namespace ctavrin::e2e
