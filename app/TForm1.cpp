#include "TForm1.h"

#include "progress.h"
#include "reception/conversions.h"
#include "reception/errors.h"
#include "reception/run.h"
#include "service/json_field.h"
#include "ui_TForm1.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QShowEvent>
#include <QThread>

const QString TForm1::ClientLibraryName = QStringLiteral("libfbclient.so");

namespace {

constexpr int kFullWidth = 602;
constexpr int kFullHeight = 327;
constexpr int kCompactWidth = 299;
constexpr int kCompactHeight = 95;

} // namespace

TForm1::TForm1(const QStringList& arguments, const QString& programPath,
               std::unique_ptr<ctavrin::Dialogs> dialogs, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      ui(std::make_unique<Ui::TForm1>()), m_dialogs(std::move(dialogs)), m_arguments(arguments) {
    const QFileInfo program(programPath);
    m_programDir = QDir::toNativeSeparators(program.absolutePath());
    if (!m_programDir.endsWith(QDir::separator()))
        m_programDir += QDir::separator();
    m_settingsPath = m_programDir + ctavrin::Settings::FileName;
    if (!m_dialogs)
        m_dialogs =
            std::make_unique<ctavrin::MessageBoxDialogs>(this, ctavrin::programTitle(programPath));

    // The icons live in this static library; register them before the form uses them.
    Q_INIT_RESOURCE(resources);
    ui->setupUi(this);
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
        if (label != ui->lblStatus)
            label->adjustSize();
    configuraGrades();

    connect(ui->btn1, &QPushButton::clicked, this, &TForm1::btn1Click);
    connect(ui->Button1, &QPushButton::clicked, this, &TForm1::btn1Click);
    connect(ui->Tb03, &QToolButton::clicked, this, &TForm1::Tb03Click);

    FormCreate();
}

TForm1::~TForm1() {
    // The grids let go of the queries before the queries go.
    ui->DBGrid1->setModel(nullptr);
    ui->DBGrid2->setModel(nullptr);
}

template <class Work> void TForm1::handleEvent(Work&& work) {
    try {
        work();
    } catch (const ctavrin::SilentAbort&) {
    } catch (const std::exception& e) {
        m_dialogs->showError(QString::fromUtf8(e.what()));
    }
}

void TForm1::FormCreate() {
    m_cnpjCedente = m_arguments.value(1);
    if (!m_cnpjCedente.isEmpty())
        ui->edtCpf->setText(TiraChr(m_cnpjCedente));
    LerConf();
    try {
        ConectaBanco();
        AbreTabelas();
    } catch (const std::exception& e) {
        m_dialogs->showMessage(QStringLiteral("Erro ao Acessar o Banco\r") +
                               QString::fromUtf8(e.what()));
    }
}

void TForm1::FormShow() {
    if (compactMode())
        setFixedSize(kCompactWidth, kCompactHeight);
    else
        setFixedSize(kFullWidth, kFullHeight);
    ui->cxLabel1->setVisible(compactMode());
    ui->PageControl1->setVisible(!compactMode());
    if (const QScreen* s = screen()) {
        const QRect area = s->availableGeometry();
        move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
    }
    raise();
    activateWindow();
    QCoreApplication::processEvents();
}

void TForm1::showEvent(QShowEvent* event) {
    if (!event->spontaneous())
        FormShow();
    QWidget::showEvent(event);
}

QString TForm1::TiraChr(const QString& Sender) {
    QString result;
    result.reserve(Sender.size());
    for (const QChar c : Sender) {
        if (c == QLatin1Char('.') || c == QLatin1Char(',') || c == QLatin1Char('-') ||
            c == QLatin1Char('/') || c == QLatin1Char(':'))
            continue;
        result += c;
    }
    return result;
}

void TForm1::LerConf() {
    const ctavrin::Settings settings = ctavrin::Settings::read(m_settingsPath, m_programDir);
    ui->edtBaseUrl->setText(settings.baseUrl);
    ui->edtEmailAut->setText(settings.emailAut);
    ui->edtPassAut->setText(settings.passAut);
    ui->edtHostTavrin->setText(settings.hostTavrin);
    ui->edtBancoTavrin->setText(settings.bancoTavrin);
    m_userTavrin = settings.userTavrin;
    m_passTavrin = settings.passTavrin;
    m_clientLibraryPath = m_programDir + ClientLibraryName;
    FBDriverLink1.SetVendorLib(m_clientLibraryPath);
}

void TForm1::SalvaConf() {
    const QString& section = ctavrin::Settings::Section;
    Ini = std::make_unique<ctavrin::IniFile>(m_settingsPath);
    // The object is released whatever happens; a failed key stops the rest.
    struct Release {
        std::unique_ptr<ctavrin::IniFile>& ini;
        ~Release() { ini.reset(); }
    } release{Ini};
    Ini->WriteString(section, QStringLiteral("BaseUrl"), ui->edtBaseUrl->text());
    Ini->WriteString(section, QStringLiteral("EmailAut"), ui->edtEmailAut->text());
    Ini->WriteString(section, QStringLiteral("PassAut"), ui->edtPassAut->text());
    Ini->WriteString(section, QStringLiteral("HostTavrin"), ui->edtHostTavrin->text());
    Ini->WriteString(section, QStringLiteral("BancoTavrin"), ui->edtBancoTavrin->text());
}

void TForm1::Tb03Click() {
    handleEvent([this] {
        SalvaConf();
        AbreTabelas();
    });
}

ctavrin::Settings TForm1::configuracaoAtual() const {
    ctavrin::Settings settings;
    settings.baseUrl = ui->edtBaseUrl->text();
    settings.emailAut = ui->edtEmailAut->text();
    settings.passAut = ui->edtPassAut->text();
    settings.hostTavrin = ui->edtHostTavrin->text();
    settings.bancoTavrin = ui->edtBancoTavrin->text();
    settings.userTavrin = m_userTavrin;
    settings.passTavrin = m_passTavrin;
    return settings;
}

void TForm1::btn1Click() {
    if (recebendo())
        return; // no second run inside a first
    handleEvent([this] {
        ctavrin::ReceptionSession sessao(configuracaoAtual(), m_clientLibraryPath, &m_servico);
        ctavrin::ReceptionProgress progresso(this, *m_dialogs, [&sessao] { sessao.RequestStop(); });
        const std::string cedente = ui->edtCpf->text().toStdString();

        // The run works on a thread of its own, so that the window repaints and answers the
        // desktop; the window itself takes no input until it ends.
        ctavrin::reception::RunSummary summary;
        std::exception_ptr error;
        QThread* worker = QThread::create([&] {
            try {
                summary = sessao.Receive(cedente, progresso);
            } catch (...) {
                error = std::current_exception();
            }
        });
        m_sessao = &sessao;
        m_progresso = &progresso;
        qApp->installEventFilter(this);
        struct Restore {
            TForm1* form;
            ~Restore() {
                qApp->removeEventFilter(form);
                form->m_sessao = nullptr;
                form->m_progresso = nullptr;
            }
        } restore{this};
        QEventLoop loop;
        connect(worker, &QThread::finished, &loop, &QEventLoop::quit);
        progresso.start();
        worker->start();
        loop.exec();
        worker->wait();
        delete worker;
        progresso.finish();
        m_ultimoDialogo = progresso.shownFor();
        m_ultimaEspera = progresso.longestStall();

        if (error) {
            if (m_fecharAoTerminar)
                close();
            std::rethrow_exception(error);
        }
        m_ultimaRecepcao = summary;
        if (!compactMode())
            ui->lblStatus->setText(ctavrin::summaryLine(summary));
        if (m_fecharAoTerminar || (compactMode() && !summary.stopped)) {
            m_sessao = nullptr;
            close();
        } else if (!compactMode()) {
            AbreTabelas();
        }
    });
}

void TForm1::stopAndClose() {
    if (m_sessao) {
        m_fecharAoTerminar = true;
        m_sessao->RequestStop();
        return;
    }
    close();
}

void TForm1::closeEvent(QCloseEvent* event) {
    // Closing during a run stops the run first; the window closes when it has ended.
    if (m_sessao) {
        event->ignore();
        stopAndClose();
        return;
    }
    QWidget::closeEvent(event);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    // While a run lasts the window takes no input; its dialogs and message boxes do.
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

ctavrin::service::Settings TForm1::servicoSettings() const {
    return {ui->edtBaseUrl->text().toStdString(), ui->edtEmailAut->text().toStdString(),
            ui->edtPassAut->text().toStdString()};
}

std::string TForm1::GetToken() {
    return m_servico.GetToken(servicoSettings());
}

void TForm1::getOperacoes(const std::string& _chave) {
    m_servico.getOperacoes(servicoSettings(), _chave);
}

std::string TForm1::MudaCaracter(const std::string& _texto, const std::string& _de,
                                 const std::string& _para) {
    return ctavrin::reception::MudaCaracter(_texto, _de, _para);
}

std::string TForm1::getCamposJsonString(const std::string& json, const std::string& value) {
    return ctavrin::service::getCamposJsonString(json, value);
}

void TForm1::ConectaBanco() {
    // The login comes from the settings file; host and path are taken here, once.
    Tavrin.SetParam(QStringLiteral("User_Name"), m_userTavrin);
    Tavrin.SetParam(QStringLiteral("Password"), m_passTavrin);
    Tavrin.SetParam(QStringLiteral("Server"), ui->edtHostTavrin->text());
    Tavrin.SetParam(QStringLiteral("DataBase"), ui->edtBancoTavrin->text());
    Tavrin.Open();
}

void TForm1::AbreTabelas() {
    Aditivos.Close();
    Aditivos.Open();
    Titulos.Close();
    Titulos.Open();
}

void TForm1::configuraGrades() {
    Titulos.SetMaster(&dsAditivos, QStringLiteral("ID"), QStringLiteral("ID"));
    struct Column {
        const char* field;
        const char* title; // empty: the field's display label
        int width;         // 0: the default
    };
    auto setup = [this](QTableView* grid, ctavrin::TBrowseQuery* query,
                        std::initializer_list<Column> columns) {
        std::vector<ctavrin::TGridColumns::Column> shown;
        for (const Column& c : columns)
            shown.push_back({QString::fromUtf8(c.field), QString::fromUtf8(c.title)});
        auto* model = new ctavrin::TGridColumns(std::move(shown), grid);
        model->setSourceModel(query);
        grid->setModel(model);
        int i = 0;
        for (const Column& c : columns) {
            if (c.width > 0)
                grid->setColumnWidth(i, c.width);
            ++i;
        }
        grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
        grid->setSortingEnabled(false);
        QHeaderView* header = grid->horizontalHeader();
        header->setSectionsClickable(true);
        header->setHighlightSections(true);
        header->setSortIndicatorShown(false);
        // A click on a title looks pressed and does nothing else: no sorting, no selection.
        disconnect(header, &QHeaderView::sectionPressed, grid, nullptr);
        disconnect(header, &QHeaderView::sectionEntered, grid, nullptr);
        // The grid's current row is the query's current row, both ways.
        connect(grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
                [this, query](const QModelIndex& current) {
                    if (current.isValid())
                        handleEvent([&] { query->SetCurrentRow(current.row()); });
                });
        connect(query, &ctavrin::TBrowseQuery::currentRowChanged, grid, [grid](int row) {
            if (row >= 0 && grid->currentIndex().row() != row)
                grid->setCurrentIndex(grid->model()->index(row, 0));
        });
    };
    setup(ui->DBGrid1, &Aditivos, {{"ID", "", 0}, {"TITLES_COUNT", "", 39}});
    setup(ui->DBGrid2, &Titulos,
          {{"ID", "", 0},
           {"BUYERS_ID", "", 0},
           {"NOME", "", 0},
           {"TOTAL", "", 0},
           {"LOCALIZATION", "", 85},
           {"OUR_NUMBER", "Num.Título", 0},
           {"DAYS_COMPENSATION", "", 41},
           {"TITLE_TYPE", "", 29},
           {"STATUS", "", 0}});
}
