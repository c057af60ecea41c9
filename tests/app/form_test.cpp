#include "app/TForm1.h"
#include "ui_TForm1.h"

#include "app/dialogs.h"
#include "common/version.h"
#include "scoped_env.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>
#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// Records what the window would show in its message boxes.
struct RecordingDialogs : ctavrin::Dialogs {
    QStringList messages;
    QStringList errors;
    void showMessage(const QString& text) override { messages << text; }
    void showError(const QString& text) override { errors << text; }
};

class FormTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Each test's own user settings folder.
    const test::ScopedEnv configHome{"XDG_CONFIG_HOME",
                                     QFile::encodeName(dir.filePath(QStringLiteral("config")))};
    RecordingDialogs* dialogs = nullptr;

    QString programPath() const { return dir.filePath(QStringLiteral("ctavrin")); }
    // The file beside the program.
    QString settingsPath() const { return dir.filePath(QStringLiteral("CTavrin.Ini")); }
    // The user's own, used when none lies beside the program.
    QString userSettingsPath() const {
        return dir.filePath(QStringLiteral("config/CTavrin/CTavrin.Ini"));
    }

    std::unique_ptr<TForm1> open(QStringList extraArguments, const QString& program = QString()) {
        auto recorder = std::make_unique<RecordingDialogs>();
        dialogs = recorder.get();
        QStringList arguments{program.isEmpty() ? programPath() : program};
        arguments += extraArguments;
        auto form = std::make_unique<TForm1>(arguments, program.isEmpty() ? programPath() : program,
                                             std::move(recorder));
        form->show();
        return form;
    }
};

TEST_F(FormTest, FullModeWithoutArgument) {
    for (const QStringList& args : {QStringList{}, QStringList{QString()}}) {
        // A settings file whose database is not there.
        QFile f(settingsPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Parametros do Sistema]\r\nHostTavrin=\r\n");
        f.close();
        auto form = open(args);
        const Ui::TForm1& c = form->controls();
        EXPECT_FALSE(form->compactMode());
        EXPECT_EQ(form->size(), QSize(602, 327));
        EXPECT_EQ(form->minimumSize(), QSize(602, 327)) << "the smallest size";
        EXPECT_GT(form->maximumWidth(), 602) << "the window may grow";
        EXPECT_EQ(form->windowTitle(), QStringLiteral("Operações"));
        EXPECT_TRUE(c.PageControl1->isVisible());
        EXPECT_FALSE(c.cxLabel1->isVisible());
        EXPECT_EQ(c.PageControl1->currentWidget(), c.TabSheet1);
        EXPECT_EQ(c.PageControl1->tabText(0), QStringLiteral("P&rocesso"));
        EXPECT_EQ(c.PageControl1->tabText(1), QStringLiteral("&Configuração"));
        EXPECT_TRUE(c.edtCpf->text().isEmpty());
        // No database beside this program: the start says so in an error box and the
        // window opens anyway.
        ASSERT_EQ(dialogs->errors.size(), 1);
        EXPECT_TRUE(dialogs->messages.isEmpty());
        EXPECT_TRUE(
            dialogs->errors.front().startsWith(QStringLiteral("Erro ao Acessar o Banco\r")));
    }
}

// The first start, without a settings file: the person is asked for the settings instead
// of being shown the defaults' database error.
TEST_F(FormTest, FirstStartWithoutSettingsOpensConfiguracao) {
    for (const QStringList& args : {QStringList{}, QStringList{QStringLiteral("98765432100")}}) {
        auto form = open(args);
        const Ui::TForm1& c = form->controls();
        ASSERT_EQ(dialogs->errors.size(), 1);
        EXPECT_TRUE(dialogs->errors.front().startsWith(
            QStringLiteral("Configuração não encontrada: o arquivo ") + userSettingsPath()))
            << dialogs->errors.front().toStdString();
        EXPECT_FALSE(dialogs->errors.front().contains(QStringLiteral("Erro ao Acessar")));
        if (!form->compactMode()) {
            EXPECT_EQ(c.PageControl1->currentWidget(), c.TabSheet2);
        }
        EXPECT_FALSE(QFile::exists(settingsPath()));
        EXPECT_FALSE(QFile::exists(userSettingsPath()));
    }
}

// Another program's file in the settings file's place: the start says so and names it,
// opens no database with the defaults, and no run starts until "Salvar" writes the section.
TEST_F(FormTest, AnotherProgramsFileStopsTheStartAndTheRun) {
    QFile f(settingsPath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[Geral]\r\nIdioma=pt\r\n");
    f.close();
    const QString problem = QStringLiteral("O arquivo de configuração ") + settingsPath() +
                            QStringLiteral(" não tem a seção [Parametros do Sistema]: não é um "
                                           "arquivo de configuração deste programa. Confira o "
                                           "arquivo, ou apague-o para começar dos valores padrão.");
    auto form = open({});
    const Ui::TForm1& c = form->controls();
    EXPECT_EQ(dialogs->errors, QStringList{problem});
    EXPECT_EQ(c.PageControl1->currentWidget(), c.TabSheet2);
    EXPECT_FALSE(form->connection().Connected());

    c.edtCpf->setText(QStringLiteral("12.345.678/0001-95"));
    form->btn1Click();
    EXPECT_EQ(dialogs->errors, (QStringList{problem, problem}));

    form->Tb03Click();
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray saved = f.readAll();
    EXPECT_TRUE(saved.startsWith("[Geral]\r\nIdioma=pt\r\n")) << saved.toStdString();
    EXPECT_TRUE(saved.contains("[Parametros do Sistema]\r\nBaseUrl="));
    // The file no longer stands in the way: the tax number is checked next (too short here,
    // so that nothing is sent).
    dialogs->errors.clear();
    c.edtCpf->setText(QStringLiteral("1"));
    form->btn1Click();
    ASSERT_EQ(dialogs->errors.size(), 1);
    EXPECT_TRUE(dialogs->errors.front().startsWith(QStringLiteral("\"1\" tem 1 dígitos")))
        << dialogs->errors.front().toStdString();
}

TEST_F(FormTest, CompactModeKeepsTheArgumentAndFillsCedenteWithoutSeparators) {
    auto form = open({QStringLiteral("12.345.678/0001-95"), QStringLiteral("999")});
    const Ui::TForm1& c = form->controls();
    EXPECT_TRUE(form->compactMode());
    EXPECT_EQ(form->cnpjCedente(), QStringLiteral("12.345.678/0001-95"));
    EXPECT_EQ(c.edtCpf->text(), QStringLiteral("12345678000195")) << "first argument only";
    EXPECT_EQ(form->size(), QSize(299, 95));
    EXPECT_TRUE(c.cxLabel1->isVisible());
    EXPECT_EQ(c.cxLabel1->text(), QStringLiteral("Atualizando Operações"));
    EXPECT_TRUE(c.cxLabel1->font().bold());
    EXPECT_TRUE(c.Button1->isVisible());
    EXPECT_EQ(c.Button1->text(), QStringLiteral("&Inicia Recepção"));
    EXPECT_TRUE(c.Button1->autoDefault());
    EXPECT_EQ(c.Button1->geometry(), QRect(84, 60, 113, 25));
    EXPECT_FALSE(c.PageControl1->isVisible());
    // Under the title, the tax number it receives, in its usual form.
    EXPECT_TRUE(c.lblCedente->isVisible());
    EXPECT_EQ(c.lblCedente->text(), QStringLiteral("Cedente: 12.345.678/0001-95"));
    EXPECT_GT(c.lblCedente->y(), c.cxLabel1->geometry().bottom());
    EXPECT_LT(c.lblCedente->geometry().bottom(), c.Button1->y());
}

TEST_F(FormTest, ArgumentOfSeparatorsOnlyGivesCompactModeWithEmptyCedente) {
    auto form = open({QStringLiteral("./-")});
    EXPECT_TRUE(form->compactMode());
    EXPECT_TRUE(form->controls().edtCpf->text().isEmpty());
    EXPECT_EQ(form->size(), QSize(299, 95));
}

TEST_F(FormTest, TitleBarHasAMaximizeBoxButNoMinimizeBox) {
    auto form = open({});
    const Qt::WindowFlags flags = form->windowFlags();
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowMaximizeButtonHint);
}

// Grown, the window gives the room to the grids and the settings fields; shrunk back, every
// control stands where the layout puts it.
TEST_F(FormTest, GrownWindowGivesTheRoomToTheGridsAndFields) {
    auto form = open({});
    const Ui::TForm1& c = form->controls();
    form->resize(902, 627);
    EXPECT_EQ(c.PageControl1->geometry(), QRect(2, 2, 897, 621));
    EXPECT_EQ(c.DBGrid1->geometry(), QRect(8, 52, 350, 539));
    EXPECT_EQ(c.DBGrid2->geometry(), QRect(364, 52, 525, 539));
    EXPECT_EQ(c.edtBancoTavrin->width(), 673);
    EXPECT_EQ(c.Tb03->geometry(), QRect(557, 217, 132, 39));
    EXPECT_EQ(c.lblVersao->pos(), QPoint(700, 572)) << "the version keeps its corner";
    EXPECT_LT(c.lblStatusConf->geometry().right(), c.lblVersao->x());
    form->resize(100, 100);
    EXPECT_EQ(form->size(), QSize(602, 327)) << "never smaller than the layout";
    EXPECT_EQ(c.DBGrid2->geometry(), QRect(264, 52, 325, 239));
}

// Whatever the window's size, from its smallest up, a person sees every control whole: each
// lies inside its tab (or the window) and none covers another, in both modes.
TEST_F(FormTest, ControlsStayInsideAndNeverOverlap) {
    for (const QStringList& arguments : {QStringList{}, QStringList{"12345678000195"}}) {
        auto form = open(arguments);
        const Ui::TForm1& c = form->controls();
        SCOPED_TRACE(form->compactMode() ? "compact" : "full");
        const std::vector<QWidget*> containers =
            form->compactMode()
                ? std::vector<QWidget*>{form.get()}
                : std::vector<QWidget*>{form.get(), c.TabSheet1, c.TabSheet2, c.TabSheet3};
        for (const QSize size : {form->minimumSize(), form->minimumSize() + QSize(300, 200)}) {
            SCOPED_TRACE(size.width());
            form->resize(size);
            QCoreApplication::processEvents();
            for (QWidget* container : containers) {
                if (container != form.get()) {
                    // A tab is laid out when it is shown.
                    c.PageControl1->setCurrentWidget(container);
                    QCoreApplication::processEvents();
                }
                std::vector<QWidget*> shown;
                for (QObject* child : container->children())
                    if (auto* w = qobject_cast<QWidget*>(child);
                        w && !w->isWindow() && w->isVisibleTo(container))
                        shown.push_back(w);
                for (size_t i = 0; i < shown.size(); ++i) {
                    const QString name = shown[i]->objectName();
                    EXPECT_TRUE(container->rect().contains(shown[i]->geometry()))
                        << name.toStdString() << " leaves "
                        << container->objectName().toStdString();
                    for (size_t j = i + 1; j < shown.size(); ++j)
                        EXPECT_FALSE(shown[i]->geometry().intersects(shown[j]->geometry()))
                            << name.toStdString() << " covers "
                            << shown[j]->objectName().toStdString() << " ("
                            << shown[i]->geometry().y() << "+" << shown[i]->geometry().height()
                            << ", " << shown[j]->geometry().y() << ")";
                }
            }
        }
    }
}

// What a screen reader hears: every field, grid, button and tab a person sees, in both modes
// and on each tab, has a name, the fields their captions' and the grids the captions above
// them; each grid tells its columns' captions; the status lines are notifications named by
// what they say.
TEST_F(FormTest, EveryControlHasAnAccessibleName) {
    auto name = [](QObject* object) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(object);
        return accessible ? accessible->text(QAccessible::Name) : QString();
    };
    for (const QStringList& arguments : {QStringList{}, QStringList{"12345678000195"}}) {
        auto form = open(arguments);
        const Ui::TForm1& c = form->controls();
        SCOPED_TRACE(form->compactMode() ? "compact" : "full");
        const std::vector<QWidget*> pages =
            form->compactMode() ? std::vector<QWidget*>{form.get()}
                                : std::vector<QWidget*>{c.TabSheet1, c.TabSheet2, c.TabSheet3};
        for (QWidget* page : pages) {
            if (page != form.get())
                c.PageControl1->setCurrentWidget(page);
            QCoreApplication::processEvents();
            int controls = 0;
            for (QWidget* w : page->findChildren<QWidget*>()) {
                // The form's own controls; the views' inner parts (scroll bars, the
                // corner button) are the views'.
                if (w->objectName().isEmpty() || !w->isVisibleTo(form.get()) ||
                    !(qobject_cast<QLineEdit*>(w) || qobject_cast<QAbstractButton*>(w) ||
                      qobject_cast<QAbstractItemView*>(w)) ||
                    qobject_cast<QHeaderView*>(w))
                    continue;
                ++controls;
                EXPECT_FALSE(name(w).trimmed().isEmpty()) << w->objectName().toStdString();
            }
            EXPECT_GT(controls, 0) << page->objectName().toStdString();
        }
        if (form->compactMode()) {
            EXPECT_EQ(name(c.Button1), QStringLiteral("Inicia Recepção"));
            continue;
        }
        QAccessibleInterface* tabs =
            QAccessible::queryAccessibleInterface(c.PageControl1->tabBar());
        ASSERT_NE(tabs, nullptr);
        QStringList tabNames;
        for (int i = 0; i < tabs->childCount(); ++i)
            if (tabs->child(i)->role() == QAccessible::PageTab)
                tabNames << tabs->child(i)->text(QAccessible::Name);
        EXPECT_EQ(tabNames, (QStringList{"Processo", "Configuração", "Histórico"}));
        const std::vector<std::pair<QWidget*, QString>> named = {
            {c.edtCpf, "Cedente:"},
            {c.edtBaseUrl, "Base URL"},
            {c.edtEmailAut, "Email de Autenticação"},
            {c.edtPassAut, "Senha de autenticação"},
            {c.edtHostTavrin, "Host Name (Servidor)"},
            {c.edtBancoTavrin, "Banco Tavrin"},
            {c.DBGrid1, "Operações"},
            {c.DBGrid2, "Títulos"},
            {c.grdHistorico, "Histórico"},
            {c.btn1, "Pesquisa"},
            {c.Tb03, "Salvar"},
            {c.btnTestar, "Testar conexão"},
        };
        for (const auto& [widget, expected] : named)
            EXPECT_EQ(name(widget), expected) << widget->objectName().toStdString();
        QAccessibleTableInterface* grid =
            QAccessible::queryAccessibleInterface(c.DBGrid1)->tableInterface();
        ASSERT_NE(grid, nullptr);
        QStringList captions;
        for (int i = 0; i < grid->columnCount(); ++i)
            captions << grid->columnDescription(i);
        EXPECT_EQ(captions, (QStringList{"Operação", "Cedente", "Títulos"}));
        // (That a change is told is heard through the accessibility bus: tests/accessibility.)
        for (ctavrin::StatusLine* line : {c.lblStatus, c.lblStatusConf}) {
            QAccessibleInterface* status = QAccessible::queryAccessibleInterface(line);
            EXPECT_EQ(status->role(), QAccessible::Notification)
                << line->objectName().toStdString();
            line->setText(QStringLiteral("Configuração salva"));
            EXPECT_EQ(status->text(QAccessible::Name), QStringLiteral("Configuração salva"));
        }
    }
}

// The captions, keys and buttons a person reads and presses.
TEST_F(FormTest, CaptionsAndButtonsReadAsTheFormSays) {
    auto form = open({});
    const Ui::TForm1& c = form->controls();
    const std::vector<std::pair<QLabel*, QString>> labels = {
        {c.Label1, "C&edente:"},
        {c.Label2, "Operações"},
        {c.Label3, "Títulos"},
        {c.Label4, "Base URL"},
        {c.Label5, "Email de Autenticação"},
        {c.Label6, "Senha de autenticação"},
        {c.Label7, "Host Name (Servidor)"},
        {c.Label188, "Banco Tavrin"},
        {c.lblVersao, QStringLiteral("Versão ") + QLatin1String(ctavrin::kVersion)},
    };
    for (const auto& [label, text] : labels) {
        EXPECT_EQ(label->text(), text);
        EXPECT_GE(label->width(), label->sizeHint().width()) << "fitted: " << text.toStdString();
    }
    EXPECT_EQ(c.Label1->buddy(), c.edtCpf) << "Alt+E goes to the field";
    EXPECT_EQ(c.btn1->text(), QStringLiteral("&Pesquisa"));
    EXPECT_TRUE(c.btn1->isDefault());
    EXPECT_EQ(c.Tb03->text(), QStringLiteral("&Salvar"));
    EXPECT_EQ(c.btnTestar->text(), QStringLiteral("&Testar conexão"));
    EXPECT_EQ(c.Tb03->toolTip(), QStringLiteral("Salvar Partametros"));
    EXPECT_EQ(c.Tb03->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_FALSE(c.Tb03->icon().isNull());
    EXPECT_EQ(c.Tb03->iconSize(), QSize(16, 16));
    EXPECT_EQ(c.edtPassAut->echoMode(), QLineEdit::Password);
    // The version, in the free corner of "Configuração", right of the fields and below
    // "Salvar".
    EXPECT_EQ(c.lblVersao->parentWidget(), c.TabSheet2);
    EXPECT_GT(c.lblVersao->x(), c.edtBancoTavrin->geometry().right());
    EXPECT_GT(c.lblVersao->y(), c.Tb03->geometry().bottom());
    EXPECT_TRUE(c.TabSheet2->rect().contains(c.lblVersao->geometry()));
}

// The grid that has the keyboard is framed in the highlight colour; the other is not.
TEST_F(FormTest, TheFocusedGridIsFramed) {
    auto form = open({});
    const Ui::TForm1& c = form->controls();
    c.PageControl1->setCurrentWidget(c.TabSheet1);
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    // The frame's colour halfway down the grid's left edge.
    auto edge = [](QTableView* grid) {
        const QImage picture = grid->grab().toImage();
        return picture.pixelColor(0, picture.height() / 2);
    };
    for (QTableView* grid : {c.DBGrid1, c.DBGrid2}) {
        SCOPED_TRACE(grid->objectName().toStdString());
        QTableView* other = grid == c.DBGrid1 ? c.DBGrid2 : c.DBGrid1;
        grid->setFocus();
        QCoreApplication::processEvents();
        ASSERT_TRUE(grid->hasFocus());
        EXPECT_EQ(edge(grid), grid->palette().color(QPalette::Highlight));
        EXPECT_NE(edge(other), other->palette().color(QPalette::Highlight));
    }
}

// Each grid shows the columns of its table (browse/src/grids.cpp), in its order, under their
// captions, never narrower than the table's widths.
TEST_F(FormTest, GridsShowTheirColumnTablesAndAllowNoEditing) {
    auto form = open({});
    const Ui::TForm1& c = form->controls();
    for (const auto& [grid, table] : {std::pair{c.DBGrid1, &ctavrin::aditivosGrid()},
                                      std::pair{c.DBGrid2, &ctavrin::titulosGrid()}}) {
        SCOPED_TRACE(grid->objectName().toStdString());
        int column = 0;
        for (const ctavrin::TFieldDef& f : table->columns) {
            if (!f.Visible)
                continue;
            EXPECT_EQ(grid->model()->headerData(column, Qt::Horizontal).toString(), f.DisplayLabel);
            // A caption cut by a narrow column ends in "…", and its tooltip is whole.
            EXPECT_EQ(grid->model()->headerData(column, Qt::Horizontal, Qt::ToolTipRole).toString(),
                      f.DisplayLabel);
            // The table's widths are the least; columns grow to fit their contents.
            EXPECT_GE(grid->columnWidth(column), f.DisplayWidth) << f.FieldName.toStdString();
            ++column;
        }
        EXPECT_EQ(grid->model()->columnCount(), column);
        EXPECT_EQ(grid->horizontalHeader()->textElideMode(), Qt::ElideRight);
        EXPECT_EQ(grid->editTriggers(), QAbstractItemView::NoEditTriggers);
        EXPECT_TRUE(grid->isSortingEnabled()) << "a click on a title sorts";
        EXPECT_FALSE(grid->tabKeyNavigation()) << "Tab leaves the grid";
        EXPECT_FALSE(grid->verticalHeader()->isHidden()) << "row indicator";
    }
}

// The focus chain from `first`, limited to the widgets of `among`.
std::vector<QWidget*> tabOrder(QWidget* first, const std::vector<QWidget*>& among) {
    std::vector<QWidget*> order;
    QWidget* w = first;
    do {
        if (std::find(among.begin(), among.end(), w) != among.end())
            order.push_back(w);
        w = w->nextInFocusChain();
    } while (w != first && order.size() < among.size());
    return order;
}

TEST_F(FormTest, TabOrderOfBothPages) {
    auto form = open({});
    const Ui::TForm1& c = form->controls();
    // Each field comes before the button that acts on it.
    const std::vector<QWidget*> processTab = {c.PageControl1, c.edtCpf, c.btn1, c.DBGrid1,
                                              c.DBGrid2};
    EXPECT_EQ(tabOrder(c.PageControl1, processTab), processTab);
    const std::vector<QWidget*> settingsTab = {c.edtBaseUrl,    c.edtEmailAut,    c.edtPassAut,
                                               c.edtHostTavrin, c.edtBancoTavrin, c.btnTestar,
                                               c.Tb03};
    EXPECT_EQ(tabOrder(c.edtBaseUrl, settingsTab), settingsTab);
}

TEST_F(FormTest, SettingsDefaultsWithoutAFileAndNoFileCreated) {
    auto form = open({});
    const Ui::TForm1& c = form->controls();
    EXPECT_EQ(c.edtBaseUrl->text(), QStringLiteral("https://backoffice.example.com/api/v1/"));
    EXPECT_EQ(c.edtEmailAut->text(), QStringLiteral("integracao@backoffice.example.com"));
    EXPECT_EQ(c.edtPassAut->text(), QStringLiteral("lupin805$%&"));
    EXPECT_EQ(c.edtHostTavrin->text(), QStringLiteral("localhost"));
    EXPECT_EQ(c.edtBancoTavrin->text(), dir.path() + QStringLiteral("/factori.gdb"));
    EXPECT_EQ(form->currentSettings().userTavrin, QStringLiteral("SYSDBA"));
    EXPECT_EQ(form->currentSettings().passTavrin, QStringLiteral("bluefjord"));
    EXPECT_EQ(form->clientLibraryPath(), dir.path() + QStringLiteral("/libfbclient.so"));
    EXPECT_FALSE(QFile::exists(settingsPath()));
}

TEST_F(FormTest, SettingsComeFromTheFileBesideTheProgram) {
    QFile f(settingsPath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[parametros do sistema]\r\nbaseurl = http://127.0.0.1:8080/api/v1/ \r\n"
            "PassAut=\r\nHostTavrin='db.local'\r\nUserTavrin=OPER\r\nPassTavrin=\"s3nha\"\r\n");
    f.close();
    auto form = open({});
    const Ui::TForm1& c = form->controls();
    EXPECT_EQ(c.edtBaseUrl->text(), QStringLiteral("http://127.0.0.1:8080/api/v1/"));
    EXPECT_EQ(c.edtEmailAut->text(), QStringLiteral("integracao@backoffice.example.com"));
    EXPECT_TRUE(c.edtPassAut->text().isEmpty()) << "present but empty is not the default";
    EXPECT_EQ(c.edtHostTavrin->text(), QStringLiteral("db.local"));
    EXPECT_EQ(form->currentSettings().userTavrin, QStringLiteral("OPER"));
    EXPECT_EQ(form->currentSettings().passTavrin, QStringLiteral("s3nha"));
}

// The keys not on the form reach the service client as the file gives them: the company's
// certificate authority (for "Pesquisa" and "Testar conexão" alike) and the answer's limit.
TEST_F(FormTest, SettingsOffTheFormReachTheServiceClient) {
    const QString pem = QFileInfo(settingsPath()).absolutePath() + QStringLiteral("/ca.pem");
    {
        QFile ca(pem);
        ASSERT_TRUE(ca.open(QIODevice::WriteOnly));
        ca.write("-----BEGIN CERTIFICATE-----\n");
    }
    QFile f(settingsPath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[Parametros do Sistema]\r\nCertificadoCA=" + pem.toUtf8() +
            "\r\nLimiteRespostaMB=64\r\nPermitirHttp=1\r\n");
    f.close();
    auto form = open({});
    const ctavrin::service::Settings serviceLine = form->currentSettings().serviceSettings();
    EXPECT_EQ(serviceLine.caFile, pem.toStdString());
    EXPECT_EQ(serviceLine.maxResponseBytes, std::uint64_t{64} << 20);
    EXPECT_TRUE(serviceLine.allowHttp);
    EXPECT_TRUE(dialogs->errors.isEmpty() ||
                !dialogs->errors.front().contains(QStringLiteral("CertificadoCA")));
}

// A Base URL that a run refuses before sending anything: "Testar conexão" says only why
// (nothing went out, so there is no answer to speak of), and "Salvar" keeps it, as the
// administrator may be preparing the file, saying in its box that a run will refuse it.
TEST_F(FormTest, ABaseUrlARunRefusesIsSavedWithTheReasonAndNotTested) {
    struct Case {
        const char* url;
        bool allowHttp;
        const char* reason; // none: a run sends to it
    };
    const Case cases[] = {
        {"http://retaguarda.example/api/v1/", false, "\") usa http://, e o e-mail e a senha"},
        {"retaguarda.example/api/v1/", false, "\") não começa por https://."},
        {"https://ana:segredo@retaguarda.example/api/v1/", false, "\") traz uma senha."},
        {"http://retaguarda.example/api/v1/", true, nullptr},
        {"http://127.0.0.1:9/api/v1/", false, nullptr},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.url) + (k.allowHttp ? " PermitirHttp=1" : ""));
        QFile f(settingsPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(k.allowHttp ? "[Parametros do Sistema]\r\nPermitirHttp=1\r\n"
                            : "[Parametros do Sistema]\r\n");
        f.close();
        auto form = open({});
        const Ui::TForm1& c = form->controls();
        c.edtBaseUrl->setText(QString::fromUtf8(k.url));
        dialogs->messages.clear();
        c.Tb03->click();
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray line = "BaseUrl=" + QByteArray(k.url) + "\r\n";
        EXPECT_TRUE(f.readAll().contains(line));
        f.close();
        if (!k.reason) {
            EXPECT_TRUE(dialogs->messages.isEmpty()) << dialogs->messages.join('|').toStdString();
            EXPECT_EQ(c.lblStatusConf->text(), QStringLiteral("Configuração salva"));
            continue;
        }
        ASSERT_EQ(dialogs->messages.size(), 1);
        const QString box = dialogs->messages.front();
        EXPECT_TRUE(box.startsWith(QStringLiteral("Configuração salva. Mas, com esta Base URL, a "
                                                  "recepção não envia nada ao serviço:\rO "
                                                  "endereço em \"Base URL\"")))
            << box.toStdString();
        EXPECT_TRUE(box.contains(QString::fromUtf8(k.reason))) << box.toStdString();
        EXPECT_FALSE(box.contains(QStringLiteral("segredo"))) << box.toStdString();

        const TForm1::ConnectionTestResult tested =
            TForm1::testConnection(form->currentSettings(), QString());
        EXPECT_FALSE(tested.serviceOk);
        EXPECT_TRUE(tested.text.startsWith(
            QStringLiteral("Serviço: não testado. O endereço em \"Base URL\"")))
            << tested.text.toStdString();
        EXPECT_TRUE(tested.text.contains(QString::fromUtf8(k.reason)));
        EXPECT_FALSE(tested.text.contains(QStringLiteral("sem resposta")));
    }
}

TEST_F(FormTest, SalvarWritesTheFiveFieldsInOrderAndKeepsTheRest) {
    QFile f(settingsPath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[Outra]\r\nX=1\r\n[Parametros do Sistema]\r\nPassTavrin=db\r\n");
    f.close();
    auto form = open({});
    const Ui::TForm1& c = form->controls();
    c.edtBaseUrl->setText("https://h/api/v1/");
    c.edtEmailAut->setText("a@b.c");
    c.edtPassAut->setText("p w");
    c.edtHostTavrin->setText("");
    c.edtBancoTavrin->setText("/dados/factori.gdb");
    const QString lastRun = QStringLiteral("3 operações novas, 0 já registradas");
    c.lblStatus->setText(lastRun);
    c.Tb03->click();
    // The file is saved; reopening the grids then fails, as there is no database here.
    ASSERT_EQ(dialogs->errors.size(), 2) << "the start's error, then the new connection's";
    EXPECT_TRUE(dialogs->errors.back().startsWith(QStringLiteral("Configuração salva, mas")));
    EXPECT_EQ(c.lblStatusConf->text(), QStringLiteral("Configuração salva"));
    EXPECT_EQ(c.lblStatus->text(), lastRun) << "the last run's line stays on \"Processo\"";
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll().toStdString(),
              "[Outra]\r\nX=1\r\n[Parametros do Sistema]\r\nPassTavrin=db\r\n"
              "BaseUrl=https://h/api/v1/\r\nEmailAut=a@b.c\r\nPassAut=p w\r\nHostTavrin=\r\n"
              "BancoTavrin=/dados/factori.gdb\r\n");
}

// A settings file that others may read loses their access once "Salvar" writes a password
// into it.
TEST_F(FormTest, SalvarMakesAFileWithAPasswordPrivate) {
    for (const char* password : {"segredo", ""}) {
        SCOPED_TRACE(password);
        QFile f(settingsPath());
        f.remove();
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Parametros do Sistema]\r\nHostTavrin=\r\nPassTavrin=\r\n");
        f.close();
        const auto shared = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                            QFileDevice::ReadUser | QFileDevice::WriteUser |
                            QFileDevice::ReadGroup | QFileDevice::ReadOther;
        ASSERT_TRUE(QFile::setPermissions(settingsPath(), shared));
        auto form = open({});
        form->controls().edtPassAut->setText(QString::fromUtf8(password));
        form->controls().Tb03->click();
        const bool othersRead =
            QFile::permissions(settingsPath()) & (QFileDevice::ReadGroup | QFileDevice::ReadOther);
        EXPECT_EQ(othersRead, *password == 0);
    }
}

TEST_F(FormTest, SalvarThatCannotWriteShowsTheErrorAndTheWindowStaysOpen) {
    // A settings folder nobody may write to, whoever runs the test.
    QString configDir = QStringLiteral("/proc/ctavrin");
    if (geteuid() != 0) {
        configDir = dir.filePath("readonly");
        QDir().mkpath(configDir);
        QFile::setPermissions(configDir, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    }
    const test::ScopedEnv readonly("XDG_CONFIG_HOME", QFile::encodeName(configDir));
    auto form = open({});
    form->controls().Tb03->click();
    // The start asked for the missing settings; then the write failed.
    ASSERT_EQ(dialogs->errors.size(), 2);
    EXPECT_EQ(dialogs->errors.back(), QStringLiteral("Unable to write to ") + configDir +
                                          QStringLiteral("/CTavrin/CTavrin.Ini"));
    EXPECT_TRUE(form->isVisible());
}

// Without a file beside the program the window uses the user's own: "Configuração" names it,
// and the first "Salvar" makes it, private, in its folder. "--config FILE" names another
// file, in either mode, and is not taken for the tax number.
TEST_F(FormTest, SettingsFileInUseIsShownAndTheUsersOwnIsMadeBySalvar) {
    {
        auto form = open({});
        const Ui::TForm1& c = form->controls();
        EXPECT_EQ(form->settingsPath(), userSettingsPath());
        EXPECT_EQ(c.lblArquivoConf->toolTip(), userSettingsPath());
        EXPECT_TRUE(
            c.lblArquivoConf->text().startsWith(QStringLiteral("Arquivo de configuração:\n")));
        c.edtHostTavrin->setText(QStringLiteral("db-filial"));
        c.Tb03->click();
        QFile f(userSettingsPath());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_TRUE(f.readAll().contains("HostTavrin=db-filial\r\n"));
        EXPECT_EQ(f.permissions() & 0x0777, QFileDevice::ReadUser | QFileDevice::WriteUser);
        EXPECT_FALSE(QFile::exists(settingsPath()));
    }
    const QString named = dir.filePath(QStringLiteral("outra.ini"));
    {
        QFile f(named);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Parametros do Sistema]\r\nHostTavrin=db-nomeado\r\n");
    }
    for (const QStringList& args :
         {QStringList{QStringLiteral("--config"), named},
          QStringList{QStringLiteral("--config"), named, QStringLiteral("12345678909")},
          QStringList{QStringLiteral("12345678909"), QStringLiteral("--config"), named}}) {
        SCOPED_TRACE(args.join(' ').toStdString());
        auto form = open(args);
        EXPECT_EQ(form->settingsPath(), named);
        EXPECT_EQ(form->controls().edtHostTavrin->text(), QStringLiteral("db-nomeado"));
        EXPECT_EQ(form->compactMode(), args.size() == 3);
        if (form->compactMode()) {
            EXPECT_EQ(form->cnpjCedente(), QStringLiteral("12345678909"));
        }
    }
    // A named file that is not there: the start says so, and opens no database.
    auto form = open({QStringLiteral("--config"), named + QStringLiteral(".none")});
    ASSERT_FALSE(dialogs->errors.isEmpty());
    EXPECT_EQ(dialogs->errors.front(), QStringLiteral("Arquivo de configuração não encontrado: ") +
                                           named + QStringLiteral(".none"));
    EXPECT_FALSE(form->connection().Connected());
}

// Qt's own texts, the fields' context menu and the standard buttons, speak Brazilian
// Portuguese whatever the machine's locale.
TEST_F(FormTest, QtsOwnTextsSpeakPortuguese) {
    QTranslator* translator = ctavrin::installTranslations();
    ASSERT_NE(translator, nullptr) << "Qt's Brazilian Portuguese translations are missing";
    auto form = open({});
    std::unique_ptr<QMenu> menu(form->controls().edtCpf->createStandardContextMenu());
    QStringList actions;
    for (const QAction* action : menu->actions())
        if (!action->isSeparator())
            actions << action->text().section(QLatin1Char('\t'), 0, 0);
    QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    const QString cancel = box.button(QDialogButtonBox::Cancel)->text();
    QCoreApplication::removeTranslator(translator);
    delete translator;
    EXPECT_TRUE(actions.contains(QStringLiteral("&Desfazer"))) << actions.join('|').toStdString();
    EXPECT_TRUE(actions.contains(QStringLiteral("C&olar"))) << actions.join('|').toStdString();
    EXPECT_FALSE(actions.contains(QStringLiteral("&Undo")));
    EXPECT_EQ(cancel, QStringLiteral("Cancelar"));
}

// A size remembered on a larger screen is fitted to this one, and the fitted size is not
// saved over it; a window closed maximized comes back maximized, and its size before
// maximizing is the one kept.
TEST_F(FormTest, RememberedSizeFitsTheScreenAndMaximizedComesBack) {
    QFile f(settingsPath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[Parametros do Sistema]\r\nHostTavrin=\r\nJanela=3000x2000\r\n");
    f.close();
    auto saved = [this]() -> QString {
        const auto s = ctavrin::Settings::read(settingsPath(), dir.path() + QLatin1Char('/'));
        return s.janela + (s.janelaMaximizada ? QStringLiteral(" maximizada") : QString());
    };

    auto form = open({});
    const QSize screen = form->screen()->availableGeometry().size();
    ASSERT_LT(screen.width(), 3000);
    EXPECT_EQ(form->size(), screen) << "fitted to the screen";
    form->close();
    EXPECT_EQ(saved(), QStringLiteral("3000x2000")) << "the clerk's own size is kept";

    form = open({});
    form->showMaximized();
    form->close();
    EXPECT_EQ(saved(), QStringLiteral("3000x2000 maximizada"));

    form = open({});
    EXPECT_TRUE(form->isMaximized());
    form->showNormal();
    form->resize(700, 400);
    form->close();
    EXPECT_EQ(saved(), QStringLiteral("700x400"));
    form = open({});
    EXPECT_FALSE(form->isMaximized());
    EXPECT_EQ(form->size(), QSize(700, 400));
}

} // namespace
