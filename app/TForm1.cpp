#include "TForm1.h"

#include "cedente.h"

#include "progress.h"
#include "reception/conversions.h"
#include "reception/errors.h"
#include "reception/run.h"
#include "service/json_field.h"
#include "ui_TForm1.h"

#include "service/errors.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCloseEvent>
#include <QCompleter>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMessageBox>
#include <QScreen>
#include <QScrollBar>
#include <QShowEvent>
#include <QSortFilterProxyModel>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringListModel>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>

const QString TForm1::ClientLibraryName = QStringLiteral("libfbclient.so");

namespace {

constexpr int kFullWidth = 602;
constexpr int kFullHeight = 327;
constexpr int kCompactWidth = 299;
constexpr int kCompactHeight = 95;

// The grids' columns at their smallest, in their order: the widths the layout gives them
// (0: as wide as the title).
const std::vector<int> kOperationWidths = {0, 0, 39};
const std::vector<int> kTitleWidths = {0, 0, 0, 0, 85, 0, 41, 29, 0};

// "60,39,110" as widths, each at least its minimum; the minimums where the text says less.
std::vector<int> larguras(const QString& texto, const std::vector<int>& minimas) {
    std::vector<int> result = minimas;
    const QStringList parts = texto.split(QLatin1Char(','));
    for (size_t i = 0; i < result.size() && i < static_cast<size_t>(parts.size()); ++i) {
        bool ok = false;
        const int w = parts[static_cast<qsizetype>(i)].trimmed().toInt(&ok);
        if (ok && w > 0 && w < 2000)
            result[i] = std::max(result[i], w);
    }
    return result;
}

QString textoLarguras(const QTableView* grid) {
    QStringList parts;
    for (int i = 0; i < grid->horizontalHeader()->count(); ++i)
        parts << QString::number(grid->columnWidth(i));
    return parts.join(QLatin1Char(','));
}

} // namespace

TForm1::TForm1(const QStringList& arguments, const QString& programPath,
               std::unique_ptr<ctavrin::Dialogs> dialogs, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                          Qt::WindowCloseButtonHint),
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
        if (label != ui->lblStatus && label != ui->lblStatusConf && label != ui->lblCedente)
            label->adjustSize();
    // The layout's places at the smallest size, as the form file gives them; a larger window
    // moves or widens some of them (ajustaLayout).
    for (QWidget* widget : findChildren<QWidget*>())
        m_geometria.insert(widget, widget->geometry());
    configuraGrades();

    connect(ui->btn1, &QPushButton::clicked, this, &TForm1::btn1Click);
    connect(ui->Button1, &QPushButton::clicked, this, &TForm1::btn1Click);
    connect(ui->Tb03, &QToolButton::clicked, this, &TForm1::Tb03Click);
    connect(ui->btnTestar, &QPushButton::clicked, this, &TForm1::btnTestarClick);
    // Enter in "Cedente:" runs "Pesquisa", the page's default button.
    ui->btn1->setDefault(true);
    // Enter runs it as well while the list of recent numbers is open: with the entry chosen
    // in the list (the field holds it already) or with the number as typed.
    connect(ui->edtCpf, &QLineEdit::returnPressed, this, &TForm1::btn1Click);
    // "Cedente:" offers the tax numbers received last; Down opens the list, which is as
    // wide as a punctuated CNPJ.
    m_cedentes = new QStringListModel(this);
    m_completer = new QCompleter(m_cedentes, this);
    m_completer->setCompletionMode(QCompleter::PopupCompletion);
    m_completer->setFilterMode(Qt::MatchStartsWith);
    ui->edtCpf->setCompleter(m_completer);
    ui->edtCpf->installEventFilter(this);
    QAbstractItemView* lista = m_completer->popup();
    lista->setMinimumWidth(
        lista->fontMetrics().horizontalAdvance(QStringLiteral("00.000.000/0000-00")) +
        lista->verticalScrollBar()->sizeHint().width() + 4 * lista->frameWidth() + 16);

    FormCreate();
}

TForm1::~TForm1() {
    if (m_teste) {
        // Its client gives up within seconds; the window waits for it.
        m_teste->wait();
        delete m_teste;
    }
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
    if (!m_cnpjCedente.isEmpty()) {
        ui->edtCpf->setText(TiraChr(m_cnpjCedente));
        const QString numero = CedenteFormatado(ui->edtCpf->text());
        ui->lblCedente->setText(numero.isEmpty() ? QStringLiteral("Cedente não informado")
                                                 : QStringLiteral("Cedente: %1").arg(numero));
    }
    m_semConfiguracao = !QFileInfo::exists(m_settingsPath);
    LerConf();
    if (!m_problemaConfiguracao.isEmpty()) {
        // Another program's file, or one that cannot be read: its defaults are nobody's
        // settings, so no database is opened and no run starts with them.
        m_dialogs->showError(m_problemaConfiguracao);
        if (!compactMode())
            ui->PageControl1->setCurrentWidget(ui->TabSheet2);
        return;
    }
    try {
        ConectaBanco();
        AbreTabelas();
    } catch (const std::exception& e) {
        if (m_semConfiguracao) {
            // At the first start the defaults seldom name a database: ask for the
            // settings rather than report the defaults' failure.
            QString texto = QStringLiteral("Configuração não encontrada: o arquivo %1 não existe, "
                                           "e o banco padrão não abriu.\r")
                                .arg(m_settingsPath);
            if (compactMode())
                texto += QStringLiteral("Abra o programa sem argumentos, preencha a aba "
                                        "\"Configuração\" e clique em \"Salvar\".");
            else
                texto += QStringLiteral("Preencha os dados do serviço e do banco na aba "
                                        "\"Configuração\" e clique em \"Salvar\".");
            m_dialogs->showError(texto);
            ui->PageControl1->setCurrentWidget(ui->TabSheet2);
        } else {
            m_dialogs->showError(QStringLiteral("Erro ao Acessar o Banco\r") +
                                 QString::fromUtf8(e.what()));
        }
    }
}

QSize TForm1::tamanhoMinimo() const {
    return compactMode() ? QSize(kCompactWidth, kCompactHeight) : QSize(kFullWidth, kFullHeight);
}

void TForm1::FormShow() {
    // Part of the layout's size is the smallest; the window may grow, and the full window
    // opens at the size it had when it was last closed.
    const QSize minimo = tamanhoMinimo();
    setMinimumSize(minimo);
    QSize tamanho = minimo;
    m_tamanhoAjustado = QSize();
    if (!compactMode()) {
        const QStringList wh = m_janela.split(QLatin1Char('x'));
        if (wh.size() == 2)
            tamanho = tamanho.expandedTo(QSize(wh[0].toInt(), wh[1].toInt()));
        if (const QScreen* s = screen()) {
            // A size remembered on a larger screen (or at another scale) is fitted to this
            // one, and that fitted size is not saved over it unless the person resizes.
            const QSize cabe = tamanho.boundedTo(s->availableGeometry().size()).expandedTo(minimo);
            if (cabe != tamanho)
                m_tamanhoAjustado = cabe;
            tamanho = cabe;
        }
    }
    resize(tamanho);
    ui->cxLabel1->setVisible(compactMode());
    ui->lblCedente->setVisible(compactMode());
    ui->PageControl1->setVisible(!compactMode());
    ajustaLayout();
    if (const QScreen* s = screen()) {
        const QRect area = s->availableGeometry();
        move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
    }
    if (!compactMode() && m_maximizada)
        setWindowState(windowState() | Qt::WindowMaximized);
    raise();
    activateWindow();
    // Typing goes where the person works: "Cedente:" (or the settings when they are
    // missing), or "Inicia Recepção", which Enter presses. Set once the window is up, as
    // showing it gives the focus to its first control.
    ui->Button1->setDefault(compactMode());
    QTimer::singleShot(0, this, [this] {
        if (compactMode())
            ui->Button1->setFocus();
        else if (ui->PageControl1->currentWidget() == ui->TabSheet2)
            ui->edtBaseUrl->setFocus();
        else {
            ui->edtCpf->setFocus();
            ui->edtCpf->selectAll();
        }
    });
    QCoreApplication::processEvents();
}

void TForm1::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    ajustaLayout();
}

void TForm1::ajustaLayout() {
    if (m_geometria.isEmpty())
        return; // still being built
    const QSize minimo = tamanhoMinimo();
    const int dw = std::max(0, width() - minimo.width());
    const int dh = std::max(0, height() - minimo.height());
    // Each control at its place in the form file, moved by (x, y) and grown by (w, h).
    auto place = [this](QWidget* widget, int x, int y, int w, int h) {
        const QRect base = m_geometria.value(widget);
        widget->setGeometry(base.x() + x, base.y() + y, base.width() + w, base.height() + h);
    };
    if (compactMode()) {
        for (QWidget* widget :
             {static_cast<QWidget*>(ui->cxLabel1), static_cast<QWidget*>(ui->lblCedente),
              static_cast<QWidget*>(ui->Button1)})
            place(widget, dw / 2, dh / 2, 0, 0);
        return;
    }
    place(ui->Button1, 0, 0, 0, 0);
    place(ui->PageControl1, 0, 0, dw, dh);
    // "Processo": the operations grid takes a third of the extra width, the titles grid
    // the rest; both take the extra height.
    const int esquerda = dw / 3;
    place(ui->lblStatus, 0, 0, dw, 0);
    place(ui->DBGrid1, 0, 0, esquerda, dh);
    place(ui->Label3, esquerda, 0, 0, 0);
    place(ui->DBGrid2, esquerda, 0, dw - esquerda, dh);
    // "Configuração": the fields grow with the window, the buttons stay at their ends.
    for (QLineEdit* edit :
         {ui->edtBaseUrl, ui->edtEmailAut, ui->edtPassAut, ui->edtHostTavrin, ui->edtBancoTavrin})
        place(edit, 0, 0, dw, 0);
    place(ui->Tb03, dw, 0, 0, 0);
    place(ui->lblStatusConf, 0, 0, dw, dh);
}

void TForm1::ajustaColunas(QTableView* grid) {
    std::vector<int>& minimas = grid == ui->DBGrid1 ? m_largurasOperacoes : m_largurasTitulos;
    m_ajustando = true;
    for (int i = 0; i < grid->horizontalHeader()->count(); ++i) {
        grid->resizeColumnToContents(i);
        const int minima =
            static_cast<size_t>(i) < minimas.size() ? minimas[static_cast<size_t>(i)] : 0;
        if (grid->columnWidth(i) < minima)
            grid->setColumnWidth(i, minima);
    }
    m_ajustando = false;
}

void TForm1::mostraStatus(const QString& texto) {
    ui->lblStatus->setText(texto);
    ui->lblStatusConf->setText(texto);
}

void TForm1::showEvent(QShowEvent* event) {
    if (!event->spontaneous())
        FormShow();
    QWidget::showEvent(event);
}

QString TForm1::TiraChr(const QString& Sender) {
    return ctavrin::tiraChr(Sender);
}

QString TForm1::CedenteValido(const QString& texto, QString& erro) {
    return ctavrin::cedenteValido(texto, erro);
}

QString TForm1::CedenteFormatado(const QString& digitos) {
    return ctavrin::cedenteFormatado(digitos);
}

QStringList TForm1::ultimosCedentes() const {
    return m_ultimosCedentes;
}

void TForm1::lembraCedente(const QString& cedente) {
    m_ultimosCedentes = ctavrin::Settings::withRecent(m_ultimosCedentes, cedente);
    m_cedentes->setStringList(m_ultimosCedentes);
    if (!QFileInfo::exists(m_settingsPath))
        return; // the file is made by "Salvar", with the settings
    try {
        ctavrin::IniFile(m_settingsPath)
            .WriteString(ctavrin::Settings::Section, ctavrin::Settings::RecentKey,
                         m_ultimosCedentes.join(QLatin1Char(',')));
    } catch (const std::exception&) {
        // Only a convenience: the list is kept for this session all the same.
    }
}

void TForm1::salvaJanela() {
    if (compactMode() || !QFileInfo::exists(m_settingsPath))
        return;
    try {
        ctavrin::IniFile ini(m_settingsPath);
        const QString& section = ctavrin::Settings::Section;
        // A maximized window keeps the size it had before, to come back to it.
        const bool maximizada = isMaximized();
        const QSize tamanho = maximizada ? normalGeometry().size() : size();
        if (tamanho.isValid() && tamanho != m_tamanhoAjustado)
            ini.WriteString(section, ctavrin::Settings::WindowKey,
                            QStringLiteral("%1x%2").arg(tamanho.width()).arg(tamanho.height()));
        ini.WriteString(section, ctavrin::Settings::MaximizedKey,
                        maximizada ? QStringLiteral("1") : QStringLiteral("0"));
        ini.WriteString(section, ctavrin::Settings::OperationColumnsKey,
                        textoLarguras(ui->DBGrid1));
        ini.WriteString(section, ctavrin::Settings::TitleColumnsKey, textoLarguras(ui->DBGrid2));
    } catch (const std::exception&) {
        // Closing goes on; the next start uses the sizes of the layout.
    }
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
    m_permitirHttp = settings.permitirHttp;
    m_problemaConfiguracao = settings.problema;
    m_clientLibraryPath = m_programDir + ClientLibraryName;
    FBDriverLink1.SetVendorLib(m_clientLibraryPath);
    m_ultimosCedentes = settings.ultimosCedentes;
    m_cedentes->setStringList(m_ultimosCedentes);
    if (!compactMode() && ui->edtCpf->text().isEmpty() && !m_ultimosCedentes.isEmpty())
        ui->edtCpf->setText(m_ultimosCedentes.first());
    m_janela = settings.janela;
    m_maximizada = settings.janelaMaximizada;
    m_largurasOperacoes = larguras(settings.colunasOperacoes, kOperationWidths);
    m_largurasTitulos = larguras(settings.colunasTitulos, kTitleWidths);
    for (size_t i = 0; i < m_largurasOperacoes.size(); ++i)
        if (m_largurasOperacoes[i] > 0)
            ui->DBGrid1->setColumnWidth(static_cast<int>(i), m_largurasOperacoes[i]);
    for (size_t i = 0; i < m_largurasTitulos.size(); ++i)
        if (m_largurasTitulos[i] > 0)
            ui->DBGrid2->setColumnWidth(static_cast<int>(i), m_largurasTitulos[i]);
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
        // Saved on purpose: the file now holds this program's section.
        m_problemaConfiguracao =
            ctavrin::IniFile(m_settingsPath).Problem(ctavrin::Settings::Section);
        // The file holds a password: nobody but its owner may read it.
        if (!ui->edtPassAut->text().isEmpty() || !m_passTavrin.isEmpty()) {
            const QFileDevice::Permissions permissoes = QFile::permissions(m_settingsPath);
            const QFileDevice::Permissions outros =
                QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
            if (permissoes & outros)
                QFile::setPermissions(m_settingsPath,
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ReadUser | QFileDevice::WriteUser);
        }
        m_semConfiguracao = false;
        mostraStatus(QStringLiteral("Configuração salva"));
        // A new host or path takes effect now: the grids come from the new database.
        const bool outroBanco =
            Tavrin.Param(QStringLiteral("Server")) != ui->edtHostTavrin->text() ||
            Tavrin.Param(QStringLiteral("DataBase")) != ui->edtBancoTavrin->text();
        try {
            if (outroBanco) {
                Titulos.Close();
                Aditivos.Close();
                Tavrin.Close();
                ConectaBanco();
            }
            AbreTabelas();
        } catch (const std::exception& e) {
            throw ctavrin::Error(QStringLiteral("Configuração salva, mas o banco não abriu. "
                                                "Confira o servidor e o caminho do banco.\r%1")
                                     .arg(QString::fromUtf8(e.what()))
                                     .toStdString());
        }
    });
}

TForm1::ResultadoTeste TForm1::TestaConexao(const ctavrin::Settings& settings,
                                            const QString& clientLibraryPath) {
    ResultadoTeste r;
    QString servico;
    try {
        // A client of its own that gives up soon: no retries, short time limits.
        ctavrin::service::TransportOptions opcoes;
        opcoes.connectTimeout = std::chrono::seconds(10);
        opcoes.stallTimeout = std::chrono::seconds(15);
        opcoes.retryWaits.clear();
        ctavrin::service::ServiceClient cliente(opcoes);
        const std::string token = cliente.GetToken(settings.servico());
        if (token.empty()) {
            servico = QStringLiteral("Serviço: login recusado (HTTP %1). Confira o e-mail e a "
                                     "senha de autenticação.")
                          .arg(cliente.RESTResponse1.StatusCode);
        } else {
            r.servicoOk = true;
            servico = QStringLiteral("Serviço: login aceito.");
        }
    } catch (const ctavrin::service::LoginRefused& e) {
        servico = QStringLiteral("Serviço: login recusado. Confira o e-mail e a senha de "
                                 "autenticação.\r%1")
                      .arg(QString::fromUtf8(e.what()));
    } catch (const std::exception& e) {
        servico = QStringLiteral("Serviço: sem resposta. Confira a Base URL e a rede.\r%1")
                      .arg(QString::fromUtf8(e.what()));
    }
    QString banco;
    try {
        ctavrin::TClientLibrary biblioteca;
        biblioteca.SetVendorLib(clientLibraryPath);
        ctavrin::TConnection conexao(&biblioteca);
        conexao.SetParam(QStringLiteral("User_Name"), settings.userTavrin);
        conexao.SetParam(QStringLiteral("Password"), settings.passTavrin);
        conexao.SetParam(QStringLiteral("Server"), settings.hostTavrin);
        conexao.SetParam(QStringLiteral("DataBase"), settings.bancoTavrin);
        conexao.Open();
        // The tables the program reads and writes must be there.
        for (const char* tabela : {"operacoes_aditivos", "operacoes_titulos", "sacados"}) {
            QSqlQuery query(conexao.Database());
            if (!query.exec(QStringLiteral("select first 1 1 from %1").arg(QLatin1String(tabela))))
                throw ctavrin::Error(
                    QStringLiteral("tabela %1: %2")
                        .arg(QLatin1String(tabela), ctavrin::errorText(query.lastError()))
                        .toStdString());
        }
        conexao.Close();
        r.bancoOk = true;
        banco = QStringLiteral("Banco de dados: aberto.");
    } catch (const std::exception& e) {
        banco = QStringLiteral("Banco de dados: não abriu. Confira o servidor e o caminho do "
                               "banco.\r%1")
                    .arg(QString::fromUtf8(e.what()));
    }
    r.texto = servico + QStringLiteral("\r") + banco;
    return r;
}

void TForm1::btnTestarClick() {
    if (m_teste)
        return;
    const ctavrin::Settings settings = configuracaoAtual();
    const QString biblioteca = m_clientLibraryPath;
    auto resultado = std::make_shared<ResultadoTeste>();
    m_teste = QThread::create(
        [settings, biblioteca, resultado] { *resultado = TestaConexao(settings, biblioteca); });
    ui->btnTestar->setEnabled(false);
    mostraStatus(QStringLiteral("Testando a conexão com o serviço e com o banco..."));
    connect(m_teste, &QThread::finished, this, [this, resultado] {
        m_teste->deleteLater();
        m_teste = nullptr;
        m_ultimoTeste = *resultado;
        ui->btnTestar->setEnabled(true);
        const bool ok = resultado->servicoOk && resultado->bancoOk;
        mostraStatus(ok ? QStringLiteral("Conexão testada: serviço e banco responderam.")
                        : QStringLiteral("Conexão testada: houve falha; veja a mensagem."));
        if (ok)
            m_dialogs->showMessage(resultado->texto);
        else
            m_dialogs->showError(resultado->texto);
    });
    m_teste->start();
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
    settings.permitirHttp = m_permitirHttp;
    return settings;
}

void TForm1::btn1Click() {
    if (recebendo())
        return; // no second run inside a first
    if (!m_problemaConfiguracao.isEmpty()) {
        m_dialogs->showError(m_problemaConfiguracao);
        return;
    }
    // Nothing goes to the service without a tax number that can be one.
    QString erro;
    const QString cedenteValido = CedenteValido(ui->edtCpf->text(), erro);
    if (cedenteValido.isEmpty()) {
        // What the last run did is no longer what the field shows.
        ui->lblStatus->clear();
        m_dialogs->showError(erro);
        if (!compactMode())
            ui->edtCpf->setFocus();
        return;
    }
    handleEvent([this, cedenteValido] {
        ctavrin::ReceptionSession sessao(configuracaoAtual(), m_clientLibraryPath, &m_servico);
        ctavrin::ReceptionProgress progresso(this, *m_dialogs, [&sessao] { sessao.RequestStop(); });
        const std::string cedente = cedenteValido.toStdString();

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

        if (error && m_fecharAoTerminar) {
            // The window was closed during the run: the run has stopped, and the program
            // ends without a box nobody asked to see; the cause goes to standard error.
            try {
                std::rethrow_exception(error);
            } catch (const ctavrin::SilentAbort&) {
            } catch (const std::exception& e) {
                std::fprintf(stderr, "%s\n", e.what());
            }
            m_sessao = nullptr;
            close();
            return;
        }
        if (error) {
            if (!compactMode()) {
                try {
                    std::rethrow_exception(error);
                } catch (const ctavrin::SilentAbort&) {
                    ui->lblStatus->setText(
                        QStringLiteral("Recepção encerrada: o serviço não localizou o cedente"));
                } catch (...) {
                    ui->lblStatus->setText(
                        QStringLiteral("Recepção interrompida por um erro (veja a mensagem)"));
                }
            }
            std::rethrow_exception(error);
        }
        m_ultimaRecepcao = summary;
        lembraCedente(cedenteValido);
        if (!compactMode())
            ui->lblStatus->setText(ctavrin::summaryLine(summary));
        if (m_fecharAoTerminar || (compactMode() && !summary.stopped)) {
            m_sessao = nullptr;
            close();
        } else if (!compactMode()) {
            AbreTabelas();
            selecionaOperacao(summary, cedenteValido);
        }
    });
}

void TForm1::selecionaOperacao(const ctavrin::reception::RunSummary& summary,
                               const QString& cedente) {
    int row = summary.firstWritten > 0
                  ? Aditivos.Locate(QStringLiteral("ID"), QVariant::fromValue(summary.firstWritten))
                  : -1;
    // Else the assignor's first operation in the grid's order.
    for (int i = 0; row < 0 && i < ui->DBGrid1->model()->rowCount(); ++i) {
        const int candidate = linhaDaConsulta(ui->DBGrid1, i);
        if (TiraChr(
                Aditivos.Value(candidate, QStringLiteral("TAX_DOCUMENT")).toString().trimmed()) ==
            cedente)
            row = candidate;
    }
    if (row < 0)
        return;
    Aditivos.SetCurrentRow(row);
    const QModelIndex index = ui->DBGrid1->currentIndex();
    ui->DBGrid1->scrollTo(index, QAbstractItemView::PositionAtCenter);
}

int TForm1::linhaDaConsulta(const QTableView* grid, int row) {
    const auto* ordem = static_cast<const QSortFilterProxyModel*>(grid->model());
    return ordem->mapToSource(ordem->index(row, 0)).row();
}

void TForm1::stopAndClose() {
    // A message box left open would hold the end up (a run waits on it, or the program
    // would go on behind it): it goes first.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
            box->reject();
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
    salvaJanela();
    QWidget::closeEvent(event);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui->edtCpf && event->type() == QEvent::KeyPress && !recebendo() &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Down &&
        !m_completer->popup()->isVisible() && !m_ultimosCedentes.isEmpty()) {
        // Down opens the list of the tax numbers received last.
        m_completer->setCompletionPrefix(QString());
        m_completer->complete();
        return true;
    }
    // While a run lasts the window takes no input; its dialogs and message boxes do.
    if (!recebendo())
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

ctavrin::service::Settings TForm1::servicoSettings() const {
    return configuracaoAtual().servico();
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
    auto setup = [this](QTableView* grid, ctavrin::TBrowseQuery* query, int sortedBy,
                        std::initializer_list<Column> columns) {
        std::vector<ctavrin::TGridColumns::Column> shown;
        for (const Column& c : columns)
            shown.push_back({QString::fromUtf8(c.field), QString::fromUtf8(c.title)});
        auto* campos = new ctavrin::TGridColumns(std::move(shown), grid);
        campos->setSourceModel(query);
        // A click on a column title sorts by it, numbers as numbers and dates as dates.
        auto* model = new QSortFilterProxyModel(grid);
        model->setSortRole(Qt::EditRole);
        model->setSourceModel(campos);
        grid->setModel(model);
        int i = 0;
        for (const Column& c : columns) {
            if (c.width > 0)
                grid->setColumnWidth(i, c.width);
            ++i;
        }
        // Columns fit their contents each time the rows change; a width the person sets by
        // hand is kept as the column's least.
        connect(model, &QAbstractItemModel::modelReset, this,
                [this, grid] { ajustaColunas(grid); });
        connect(grid->horizontalHeader(), &QHeaderView::sectionResized, this,
                [this, grid](int section, int, int size) {
                    if (m_ajustando || section < 0)
                        return;
                    std::vector<int>& minimas =
                        grid == ui->DBGrid1 ? m_largurasOperacoes : m_largurasTitulos;
                    if (static_cast<size_t>(section) < minimas.size())
                        minimas[static_cast<size_t>(section)] = size;
                });
        grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
        QHeaderView* header = grid->horizontalHeader();
        header->setSectionsClickable(true);
        header->setHighlightSections(true);
        // Until a title is clicked the rows come in the order given: by operation number for
        // the operations, as the query reads them for the titles.
        header->setSortIndicator(sortedBy, Qt::AscendingOrder);
        grid->setSortingEnabled(true);
        // The grid's current row is the query's current row, both ways.
        connect(grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
                [this, query, grid](const QModelIndex& current) {
                    if (current.isValid())
                        handleEvent(
                            [&] { query->SetCurrentRow(linhaDaConsulta(grid, current.row())); });
                });
        connect(query, &ctavrin::TBrowseQuery::currentRowChanged, grid,
                [grid, model, campos](int row) {
                    if (row < 0)
                        return;
                    // A query that opens anew makes its first row current; the grid's first
                    // row in its order is the one the person sees first.
                    const QModelIndex index = grid->currentIndex().isValid()
                                                  ? model->mapFromSource(campos->index(row, 0))
                                                  : model->index(0, 0);
                    if (index.isValid() && grid->currentIndex() != index)
                        grid->setCurrentIndex(index);
                });
    };
    setup(ui->DBGrid1, &Aditivos, 0,
          {{"ID", "", 0}, {"TAX_DOCUMENT", "", 0}, {"TITLES_COUNT", "", 39}});
    setup(ui->DBGrid2, &Titulos, -1,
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
