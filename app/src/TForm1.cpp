#include "app/TForm1.h"

#include "app/background.h"
#include "app/status_line.h"
#include "app/window_name.h"
#include "common/version.h"
#include "core/cedente.h"
#include "core/connection_setup.h"
#include "ui_TForm1.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QCompleter>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QScreen>
#include <QScrollBar>
#include <QShowEvent>
#include <QStringListModel>
#include <QTimer>
#include <QWindow>

// The form: how it is built and shown, its events, and the names of its components as thin
// calls into the libraries. Its layout and grids, its settings, its reception run and its
// "Histórico" tab have files of their own (TForm1_layout.cpp, TForm1_settings.cpp,
// TForm1_run.cpp, TForm1_history.cpp).

const QString TForm1::kClientLibraryName = QStringLiteral("libfbclient.so");

namespace {

// The tax numbers received last, kept as they are stored; the list shows them punctuated, as
// the grid does.
class RecentTaxNumbers : public QStringListModel {
public:
    using QStringListModel::QStringListModel;
    QVariant data(const QModelIndex& index, int role) const override {
        if (role == Qt::DisplayRole)
            return ctavrin::formattedTaxNumber(
                QStringListModel::data(index, Qt::EditRole).toString());
        return QStringListModel::data(index, role);
    }
};

// "Cedente:"'s list matches what is typed with or without punctuation, and puts the number
// chosen into the field punctuated.
class RecentCompleter : public QCompleter {
public:
    using QCompleter::QCompleter;
    QStringList splitPath(const QString& path) const override {
        return {ctavrin::cleanTaxNumber(path)};
    }
    QString pathFromIndex(const QModelIndex& index) const override {
        return ctavrin::formattedTaxNumber(index.data(Qt::EditRole).toString());
    }
};

} // namespace

TForm1::TForm1(const QStringList& arguments, const QString& programPath,
               std::unique_ptr<ctavrin::Dialogs> dialogs, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                          Qt::WindowCloseButtonHint),
      ui(std::make_unique<Ui::TForm1>()), m_dialogs(std::move(dialogs)), m_arguments(arguments) {
    // Before any control of the window tells assistive technology anything: what it is told
    // first is kept.
    ctavrin::installAccessibleRoles();
    const QFileInfo program(programPath);
    m_programDir = QDir::toNativeSeparators(program.absolutePath());
    if (!m_programDir.endsWith(QDir::separator()))
        m_programDir += QDir::separator();
    m_settingsFiles =
        ctavrin::SettingsFiles::find(ctavrin::takeConfigArgument(m_arguments), m_programDir);
    m_settingsPath = m_settingsFiles.path;
    if (!m_dialogs)
        m_dialogs =
            std::make_unique<ctavrin::MessageBoxDialogs>(this, ctavrin::programTitle(programPath));

    // The icons live in this static library; register them before the form uses them.
    Q_INIT_RESOURCE(resources);
    ui->setupUi(this);
    ui->lblVersao->setText(QStringLiteral("Versão ") + QLatin1String(ctavrin::kVersion));
    // Where Tahoma is not installed, a sans-serif of close metrics stands in for it.
    QFont::insertSubstitutions(QStringLiteral("Tahoma"),
                               {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(11);
    setFont(font);
    QFont bold(QStringLiteral("Tahoma"));
    bold.setPixelSize(19);
    bold.setBold(true);
    ui->cxLabel1->setFont(bold);
    QFont buttonFont = QApplication::font();
    buttonFont.setPointSize(8);
    ui->Tb03->setFont(buttonFont);
    for (QLabel* label : findChildren<QLabel*>())
        if (label != ui->lblStatus && label != ui->lblStatusConf && label != ui->lblCedente &&
            label != ui->lblArquivoConf && label != ui->lblSenhasConf)
            label->adjustSize();
    showSettingsFile();
    // The layout's places at the smallest size, as the form file gives them; a larger window
    // moves or widens some of them (adjustLayout).
    for (QWidget* widget : findChildren<QWidget*>())
        m_formPlaces.insert(widget, widget->geometry());
    // The window's smallest size: the form file's size in full mode, its "compactSize"
    // in compact mode.
    m_fullSize = size();
    m_compactSize = property("compactSize").toSize();
    setUpGrids();
    setUpOutage();
    setUpHistory();
    // What a screen reader names: each field by its caption (the labels' buddies, in the form
    // file), each grid by the caption above it; the status lines are status bars
    // (ctavrin::StatusLine, in the form file).
    ui->DBGrid1->setAccessibleName(QStringLiteral("Operações"));
    ui->DBGrid2->setAccessibleName(QStringLiteral("Títulos"));
    ui->grdHistorico->setAccessibleName(QStringLiteral("Histórico"));

    connect(ui->btn1, &QPushButton::clicked, this, &TForm1::btn1Click);
    connect(ui->Button1, &QPushButton::clicked, this, &TForm1::btn1Click);
    connect(ui->Tb03, &QToolButton::clicked, this, &TForm1::Tb03Click);
    connect(ui->btnTestar, &QPushButton::clicked, this, &TForm1::btnTestarClick);
    // Enter in "Cedente:" runs "Pesquisa", the page's default button.
    ui->btn1->setDefault(true);
    // Enter runs it as well while the list of recent numbers is open: with the entry chosen
    // in the list or with the number as typed. The run starts once the list has handled the
    // key: the list completes the field with the row chosen after the field's own Enter, and
    // a run inside that Enter would reorder the list first (the number received goes to its
    // top), so that the field would end up holding another entry.
    connect(ui->edtCpf, &QLineEdit::returnPressed, this, &TForm1::btn1Click, Qt::QueuedConnection);
    // "Cedente:" offers the tax numbers received last; Down opens the list, which is as
    // wide as a punctuated CNPJ.
    m_recentModel = new RecentTaxNumbers(this);
    m_completer = new RecentCompleter(m_recentModel, this);
    m_completer->setCompletionMode(QCompleter::PopupCompletion);
    m_completer->setFilterMode(Qt::MatchStartsWith);
    ui->edtCpf->setCompleter(m_completer);
    ui->edtCpf->installEventFilter(this);
    QAbstractItemView* popup = m_completer->popup();
    // The list is a window of its own: it takes the field's font, not the desktop's.
    popup->setFont(ui->edtCpf->font());
    popup->setMinimumWidth(
        popup->fontMetrics().horizontalAdvance(QStringLiteral("00.000.000/0000-00")) +
        popup->verticalScrollBar()->sizeHint().width() + 4 * popup->frameWidth() + 16);

    FormCreate();
}

TForm1::~TForm1() {
    // "Testar conexão"'s client gives up within seconds; the window waits for it.
    delete m_test;
    // The grids let go of the queries before the queries go.
    ui->DBGrid1->setModel(nullptr);
    ui->DBGrid2->setModel(nullptr);
}

void TForm1::FormCreate() {
    m_cnpjCedente = m_arguments.value(1);
    if (!m_cnpjCedente.isEmpty()) {
        ui->edtCpf->setText(ctavrin::TiraChr(m_cnpjCedente));
        const QString formatted = ctavrin::formattedTaxNumber(ui->edtCpf->text());
        ui->lblCedente->setTextQuietly(formatted.isEmpty()
                                           ? QStringLiteral("Cedente não informado")
                                           : QStringLiteral("Cedente: %1").arg(formatted));
        // The button, which has the keyboard, tells a screen reader what it is for.
        ui->Button1->setAccessibleDescription(ui->cxLabel1->text() + QStringLiteral(". ") +
                                              ui->lblCedente->text());
    }
    m_noSettingsFile = !QFileInfo::exists(m_settingsPath) && !m_settingsFiles.named &&
                       !QFileInfo::exists(m_settingsFiles.adminDefaults);
    LerConf();
    if (!m_settingsProblem.isEmpty()) {
        // Another program's file, or one that cannot be read: its defaults are nobody's
        // settings, so no database is opened and no run starts with them.
        m_dialogs->showError(m_settingsProblem);
        if (!compactMode())
            ui->PageControl1->setCurrentWidget(ui->TabSheet2);
        return;
    }
    try {
        ConectaBanco();
        AbreTabelas(QStringLiteral("Erro ao Acessar o Banco\r"));
    } catch (const std::exception& e) {
        if (m_noSettingsFile) {
            // At the first start the defaults seldom name a database: ask for the
            // settings rather than report the defaults' failure.
            QString advice = QStringLiteral("Configuração não encontrada: o arquivo %1 não existe, "
                                            "e o banco padrão não abriu.\r")
                                 .arg(m_settingsPath);
            if (compactMode())
                advice += QStringLiteral("Abra o programa sem argumentos, preencha a aba "
                                         "\"Configuração\" e clique em \"Salvar\".");
            else
                advice += QStringLiteral("Preencha os dados do serviço e do banco na aba "
                                         "\"Configuração\" e clique em \"Salvar\".");
            m_dialogs->showError(advice);
            ui->PageControl1->setCurrentWidget(ui->TabSheet2);
        } else {
            m_dialogs->showError(QStringLiteral("Erro ao Acessar o Banco\r") +
                                 QString::fromUtf8(e.what()));
        }
    }
}

void TForm1::FormShow() {
    // Part of the layout's size is the smallest; the window may grow, and the full window
    // opens at the size it had when it was last closed.
    const QSize smallest = minimumLayoutSize();
    setMinimumSize(smallest);
    QSize windowSize = smallest;
    m_fittedSize = QSize();
    if (!compactMode()) {
        const QStringList wh = m_settings.janela.split(QLatin1Char('x'));
        if (wh.size() == 2)
            windowSize = windowSize.expandedTo(QSize(wh[0].toInt(), wh[1].toInt()));
        if (const QScreen* s = screen()) {
            // A size remembered on a larger screen (or at another scale) is fitted to this
            // one, and that fitted size is not saved over it unless the person resizes.
            const QSize fitted =
                windowSize.boundedTo(s->availableGeometry().size()).expandedTo(smallest);
            if (fitted != windowSize)
                m_fittedSize = fitted;
            windowSize = fitted;
        }
    }
    resize(windowSize);
    ui->cxLabel1->setVisible(compactMode());
    ui->lblCedente->setVisible(compactMode());
    ui->PageControl1->setVisible(!compactMode());
    // "Inicia Recepção" is the compact window's: in the full one the tabs would cover it, and
    // Tab would still stop on it.
    ui->Button1->setVisible(compactMode());
    adjustLayout();
    if (const QScreen* s = screen()) {
        const QRect area = s->availableGeometry();
        move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
    }
    if (!compactMode() && m_settings.janelaMaximizada)
        setWindowState(windowState() | Qt::WindowMaximized);
    raise();
    activateWindow();
    // Typing goes where the person works: "Cedente:" (or the settings when they are
    // missing), or "Inicia Recepção", which Enter presses. Set once the window is up, as
    // showing it gives the focus to its first control.
    ui->Button1->setDefault(compactMode());
    QTimer::singleShot(0, this, [this] {
        // The grids' columns once more, now that the grids are polished and shown at their
        // size: the header's and cells' measures are final only then.
        if (!compactMode())
            for (QTableView* grid : {ui->DBGrid1, ui->DBGrid2})
                if (gridColumns(grid))
                    fitColumns(grid);
        auto placeCursor = [this] {
            if (compactMode())
                ui->Button1->setFocus();
            else if (ui->PageControl1->currentWidget() == ui->TabSheet2)
                ui->edtBaseUrl->setFocus();
            else {
                ui->edtCpf->setFocus();
                ui->edtCpf->selectAll();
            }
        };
        placeCursor();
        if (isActiveWindow() || !windowHandle())
            return;
        // The cursor was placed before the window had the keyboard: once it has it, a screen
        // reader, which hears the window come first, is told again where the cursor is.
        auto* once = new QObject(this);
        connect(qApp, &QGuiApplication::focusWindowChanged, once, [this, once](QWindow* focused) {
            if (focused != windowHandle())
                return;
            once->deleteLater();
            QTimer::singleShot(0, this, [this] {
                if (QWidget* cursor = focusWidget(); cursor && isActiveWindow()) {
                    QAccessibleEvent told(cursor, QAccessible::Focus);
                    QAccessible::updateAccessibility(&told);
                }
            });
        });
    });
    QCoreApplication::processEvents();
}

void TForm1::showEvent(QShowEvent* event) {
    if (!event->spontaneous())
        FormShow();
    QWidget::showEvent(event);
    ctavrin::setLegacyWindowName(this);
}

void TForm1::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    adjustLayout();
}

void TForm1::closeEvent(QCloseEvent* event) {
    // Closing during a run stops the run first; the window closes when it has ended.
    if (m_session) {
        event->ignore();
        stopAndClose();
        return;
    }
    saveWindow();
    QWidget::closeEvent(event);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ToolTip)
        for (QTableView* grid : {ui->DBGrid1, ui->DBGrid2})
            if (watched == grid->viewport())
                return showWholeText(grid, event);
    if (watched == ui->edtCpf && event->type() == QEvent::KeyPress && !isReceiving() &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Down &&
        !m_completer->popup()->isVisible() && !m_settings.ultimosCedentes.isEmpty()) {
        // Down opens the list of the tax numbers received last.
        m_completer->setCompletionPrefix(QString());
        m_completer->complete();
        return true;
    }
    // While a run lasts the window takes no input; its dialogs and message boxes do.
    if (!isReceiving())
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Wheel:
    case QEvent::Shortcut:
    case QEvent::ShortcutOverride:
        if (auto* widget = qobject_cast<QWidget*>(watched); widget && widget->window() == this)
            return true;
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void TForm1::showStatus(const QString& line) {
    ui->lblStatusConf->setText(line);
}

QStringList TForm1::ultimosCedentes() const {
    return m_settings.ultimosCedentes;
}

void TForm1::ConectaBanco() {
    // The login comes from the settings file; host and path from their fields, taken here.
    // The grids' reader takes the same parameters, whether the connection opens or not: the
    // next reading tries them again.
    try {
        ctavrin::openConnection(Tavrin, currentSettings());
    } catch (...) {
        m_reader.SetParams(Tavrin.Params());
        throw;
    }
    m_reader.SetParams(Tavrin.Params());
}

void TForm1::AbreTabelas(const QString& failurePrefix) {
    // Both read anew off the window's thread; the operations shown stay until the new ones
    // arrive, the titles follow the first of them.
    m_readFailurePrefix = failurePrefix;
    Aditivos.Open();
    Titulos.Open();
}

bool TForm1::gridsReading() const {
    for (const ctavrin::TBrowseQuery* query : {&Aditivos, &Titulos})
        if (!query->Idle())
            return true;
    return false;
}
