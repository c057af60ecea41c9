#include "app/TForm1.h"

#include "app/background.h"
#include "core/cedente.h"
#include "core/connection_check.h"
#include "core/connection_setup.h"
#include "ui_TForm1.h"

#include <QDir>
#include <QFileInfo>
#include <QStringListModel>

// The form's settings: the "Configuração" tab read from and written to the settings file,
// "Testar conexão", and the tax numbers remembered for "Cedente:".

namespace {

// Where the passwords are kept, in one line under the settings file's name; when the
// keyring that keeps one cannot be read now, that, and why in the tooltip.
void showPasswordPlace(QLabel* label, bool inKeyring, const QString& outOfReach = {}) {
    label->setToolTip(outOfReach);
    if (!outOfReach.isEmpty())
        label->setText(QStringLiteral("A senha está no chaveiro da sessão, que não está "
                                      "disponível agora"));
    else
        label->setText(inKeyring ? QStringLiteral("Senhas guardadas no chaveiro da sessão")
                                 : QStringLiteral("Senhas guardadas no arquivo de configuração"));
}

} // namespace

void TForm1::LerConf() {
    m_settings = ctavrin::Settings::read(m_settingsFiles, m_programDir);
    const ctavrin::Settings& settings = m_settings;
    ui->edtBaseUrl->setText(settings.baseUrl);
    ui->edtEmailAut->setText(settings.emailAut);
    ui->edtPassAut->setText(settings.passAut);
    ui->edtHostTavrin->setText(settings.hostTavrin);
    ui->edtBancoTavrin->setText(settings.bancoTavrin);
    showPasswordPlace(ui->lblSenhasConf,
                      settings.passAutSource == ctavrin::Settings::PasswordSource::Keyring ||
                          settings.passTavrinSource == ctavrin::Settings::PasswordSource::Keyring,
                      settings.passwordsOutOfReach());
    m_settingsProblem = settings.problem;
    m_clientLibraryPath = m_programDir + kClientLibraryName;
    FBDriverLink1.SetVendorLib(m_clientLibraryPath);
    m_recentModel->setStringList(settings.ultimosCedentes);
    if (!compactMode() && ui->edtCpf->text().isEmpty() && !settings.ultimosCedentes.isEmpty())
        ui->edtCpf->setText(ctavrin::formattedTaxNumber(settings.ultimosCedentes.first()));
    // The widths remembered, never below the layout's (setUpGrids set those).
    m_operationWidths = columnWidths(settings.colunasOperacoes, m_operationWidths);
    m_titleWidths = columnWidths(settings.colunasTitulos, m_titleWidths);
    for (size_t i = 0; i < m_operationWidths.size(); ++i)
        if (m_operationWidths[i] > 0)
            ui->DBGrid1->setColumnWidth(static_cast<int>(i), m_operationWidths[i]);
    for (size_t i = 0; i < m_titleWidths.size(); ++i)
        if (m_titleWidths[i] > 0)
            ui->DBGrid2->setColumnWidth(static_cast<int>(i), m_titleWidths[i]);
}

void TForm1::showSettingsFile() {
    QLabel* label = ui->lblArquivoConf;
    const QString path = QDir::toNativeSeparators(m_settingsPath);
    label->setText(QStringLiteral("Arquivo de configuração:\n") +
                   label->fontMetrics().elidedText(path, Qt::ElideMiddle, label->width()));
    label->setToolTip(path);
}

void TForm1::SalvaConf() {
    // The user's own file may be the first in its folder; when the folder cannot be made,
    // the write says so.
    m_settingsFiles.makeFolder();
    Ini = std::make_unique<ctavrin::IniFile>(m_settingsPath);
    // The object is released whatever happens; a failed key stops the rest.
    struct Release {
        std::unique_ptr<ctavrin::IniFile>& ini;
        ~Release() { ini.reset(); }
    } release{Ini};
    // The passwords go to the session's keyring when one answers, to the file otherwise: the
    // form's is within reach from now on.
    const bool inKeyring = currentSettings().saveForm(*Ini);
    m_settings.passAutSource = ctavrin::Settings::PasswordSource::File;
    showPasswordPlace(ui->lblSenhasConf, inKeyring, currentSettings().passwordsOutOfReach());
}

void TForm1::Tb03Click() {
    handleEvent([this] {
        SalvaConf();
        // Saved on purpose: the file now holds this program's section.
        m_settingsProblem = ctavrin::IniFile(m_settingsPath).Problem(ctavrin::Settings::kSection);
        m_noSettingsFile = false;
        // The administrator may be preparing the file for later: a Base URL that a run
        // would refuse is saved all the same, and the same box says why it will be refused.
        const std::string refusal =
            ctavrin::service::baseUrlRefusal(currentSettings().serviceSettings());
        if (refusal.empty()) {
            showStatus(QStringLiteral("Configuração salva"));
        } else {
            showStatus(QStringLiteral("Configuração salva; a recepção vai recusar a Base URL "
                                      "(veja a mensagem)"));
            m_dialogs->showMessage(QStringLiteral("Configuração salva. Mas, com esta Base URL, "
                                                  "a recepção não envia nada ao serviço:\r") +
                                   QString::fromStdString(refusal));
        }
        // A new host or path takes effect now: the grids come from the new database.
        const bool otherDatabase = !ctavrin::sameDatabase(Tavrin, currentSettings());
        const QString notOpened = QStringLiteral("Configuração salva, mas o banco não abriu. "
                                                 "Confira o servidor e o caminho do banco.\r");
        try {
            if (otherDatabase) {
                Titulos.Close();
                Aditivos.Close();
                Tavrin.Close();
                ConectaBanco();
            }
        } catch (const std::exception& e) {
            throw ctavrin::Error(QString(notOpened + QString::fromUtf8(e.what())).toStdString());
        }
        AbreTabelas(notOpened);
    });
}

TForm1::ConnectionTestResult TForm1::testConnection(const ctavrin::Settings& settings,
                                                    const QString& clientLibraryPath) {
    return ctavrin::testConnection(settings, clientLibraryPath);
}

void TForm1::btnTestarClick() {
    if (m_test)
        return;
    const ctavrin::Settings settings = currentSettings();
    const QString library = m_clientLibraryPath;
    auto result = std::make_shared<ConnectionTestResult>();
    ui->btnTestar->setEnabled(false);
    showStatus(QStringLiteral("Testando a conexão com o serviço e com o banco..."));
    auto test = [settings, library, result] { *result = testConnection(settings, library); };
    m_test = new ctavrin::BackgroundWork(test, [this, result] {
        m_test->deleteLater();
        m_test = nullptr;
        m_lastTest = *result;
        ui->btnTestar->setEnabled(true);
        const bool ok = result->serviceOk && result->databaseOk;
        showStatus(ok ? QStringLiteral("Conexão testada: serviço e banco responderam.")
                      : QStringLiteral("Conexão testada: houve falha; veja a mensagem."));
        if (ok)
            m_dialogs->showMessage(result->text);
        else
            m_dialogs->showError(result->text);
    });
}

ctavrin::Settings TForm1::currentSettings() const {
    ctavrin::Settings settings = m_settings;
    settings.baseUrl = ui->edtBaseUrl->text();
    settings.emailAut = ui->edtEmailAut->text();
    settings.passAut = ui->edtPassAut->text();
    settings.hostTavrin = ui->edtHostTavrin->text();
    settings.bancoTavrin = ui->edtBancoTavrin->text();
    return settings;
}

void TForm1::rememberTaxNumber(const QString& cedente) {
    m_settings.ultimosCedentes = ctavrin::Settings::withRecent(m_settings.ultimosCedentes, cedente);
    m_recentModel->setStringList(m_settings.ultimosCedentes);
    if (!QFileInfo::exists(m_settingsPath))
        return; // the file is made by "Salvar", with the settings
    try {
        m_settings.write(m_settingsPath, {&ctavrin::Settings::ultimosCedentes});
    } catch (const std::exception&) {
        // Only a convenience: the list is kept for this session all the same.
    }
}
