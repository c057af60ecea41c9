#include "core/settings.h"

#include "core/inifile.h"
#include "core/keyring.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <optional>

namespace ctavrin {

namespace {

// The keys of the "Configuração" tab and of the database login.
const QString kBaseUrl = QStringLiteral("BaseUrl");
const QString kEmailAut = QStringLiteral("EmailAut");
const QString kPassAut = QStringLiteral("PassAut");
const QString kHostTavrin = QStringLiteral("HostTavrin");
const QString kBancoTavrin = QStringLiteral("BancoTavrin");
const QString kUserTavrin = QStringLiteral("UserTavrin");
const QString kPassTavrin = QStringLiteral("PassTavrin");

// What a key that is absent reads as: no value of a settings file holds a NUL.
const QString kAusente = QString(QChar(0));

// Nobody but the file's owner may read or write it.
void tornaPrivado(const QString& path) {
    const QFileDevice::Permissions outros = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                            QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                            QFileDevice::WriteOther | QFileDevice::ExeOther;
    if (QFile::permissions(path) & outros)
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                        QFileDevice::ReadUser | QFileDevice::WriteUser);
}

} // namespace

const QString Settings::Section = QStringLiteral("Parametros do Sistema");
const QString Settings::FileName = QStringLiteral("CTavrin.Ini");
const QString Settings::DefaultBaseUrl = QStringLiteral("https://backoffice.example.com/api/v1/");
const QString Settings::DefaultEmailAut = QStringLiteral("integracao@backoffice.example.com");
const QString Settings::DefaultPassAut = QStringLiteral("lupin805$%&");
const QString Settings::DefaultHostTavrin = QStringLiteral("localhost");
const QString Settings::DefaultDatabaseName = QStringLiteral("factori.gdb");
const QString Settings::DefaultUserTavrin = QStringLiteral("SYSDBA");
const QString Settings::DefaultPassTavrin = QStringLiteral("bluefjord");

const QString Settings::PassAutKey = kPassAut;
const QString Settings::PassTavrinKey = kPassTavrin;
const QString Settings::RecentKey = QStringLiteral("UltimosCedentes");
const QString Settings::WindowKey = QStringLiteral("Janela");
const QString Settings::MaximizedKey = QStringLiteral("JanelaMaximizada");
const QString Settings::OperationColumnsKey = QStringLiteral("ColunasOperacoes");
const QString Settings::TitleColumnsKey = QStringLiteral("ColunasTitulos");
const QString Settings::AllowHttpKey = QStringLiteral("PermitirHttp");
const QString Settings::ResponseLimitKey = QStringLiteral("LimiteRespostaMB");
const QString Settings::CaFileKey = QStringLiteral("CertificadoCA");

QStringList Settings::withRecent(QStringList recent, const QString& taxNumber) {
    recent.removeAll(taxNumber);
    recent.prepend(taxNumber);
    while (recent.size() > MaxRecent)
        recent.removeLast();
    return recent;
}

Settings Settings::read(const QString& path, const QString& programDir) {
    return read(SettingsFiles{path, {}, false}, programDir);
}

Settings Settings::read(const SettingsFiles& files, const QString& programDir) {
    const IniFile ini(files.arquivo);
    // Without an administrator's file every key falls through to the program's default.
    const std::optional<IniFile> adminDefaults =
        files.adminDefaults.isEmpty() ? std::nullopt : std::optional<IniFile>(files.adminDefaults);
    const auto value = [&](const QString& key, const QString& def) {
        return ini.ReadString(Section, key,
                              adminDefaults ? adminDefaults->ReadString(Section, key, def) : def);
    };
    Settings s;
    if (files.named && !QFileInfo::exists(files.arquivo) && ini.Problem(Section).isEmpty())
        s.problema = QStringLiteral("Arquivo de configuração não encontrado: %1")
                         .arg(QDir::toNativeSeparators(files.arquivo));
    if (s.problema.isEmpty() && adminDefaults)
        s.problema = adminDefaults->Problem(Section);
    if (s.problema.isEmpty())
        s.problema = ini.Problem(Section);
    s.baseUrl = value(kBaseUrl, DefaultBaseUrl);
    s.emailAut = value(kEmailAut, DefaultEmailAut);
    s.passAut = value(kPassAut, DefaultPassAut);
    s.hostTavrin = value(kHostTavrin, DefaultHostTavrin);
    s.bancoTavrin = value(kBancoTavrin, programDir + DefaultDatabaseName);
    s.userTavrin = value(kUserTavrin, DefaultUserTavrin);
    s.passTavrin = value(kPassTavrin, DefaultPassTavrin);
    // The passwords: systemd's credential, the keyring's entry of the file in use, the file.
    {
        const auto origem = [&](const QString& key) {
            return ini.ReadString(Section, key, kAusente) != kAusente ? PasswordSource::File
                                                                      : PasswordSource::Default;
        };
        s.passAutSource = origem(kPassAut);
        s.passTavrinSource = origem(kPassTavrin);
        const std::optional<QString> credencialAut = keyring::credential(kPassAut);
        const std::optional<QString> credencialTavrin = keyring::credential(kPassTavrin);
        keyring::StoredPasswords lidas;
        if (!credencialAut || !credencialTavrin)
            lidas = keyring::read(files.arquivo);
        const auto escolhe = [](QString& senha, PasswordSource& de,
                                const std::optional<QString>& credential,
                                const std::optional<QString>& keyring) {
            if (credential) {
                senha = *credential;
                de = PasswordSource::Credential;
            } else if (keyring) {
                senha = *keyring;
                de = PasswordSource::Keyring;
            }
        };
        escolhe(s.passAut, s.passAutSource, credencialAut, lidas.passAut);
        escolhe(s.passTavrin, s.passTavrinSource, credencialTavrin, lidas.passTavrin);
        // An empty password in the file, with a keyring that did not answer: "Salvar" may have
        // put it there, and nobody can tell now.
        for (auto [senha, de] : {std::pair{&s.passAut, &s.passAutSource},
                                 std::pair{&s.passTavrin, &s.passTavrinSource}})
            if (*de == PasswordSource::File && senha->isEmpty() && !lidas.problem.isEmpty())
                *de = PasswordSource::OutOfReach;
        if (s.passAutSource == PasswordSource::OutOfReach ||
            s.passTavrinSource == PasswordSource::OutOfReach)
            s.keyringProblem = lidas.problem;
    }
    s.permitirHttp = value(AllowHttpKey, {}).trimmed() == QLatin1String("1");
    s.certificadoCA = value(CaFileKey, {}).trimmed();
    if (!s.certificadoCA.isEmpty() && s.problema.isEmpty()) {
        QFile pem(s.certificadoCA);
        if (!QFileInfo(s.certificadoCA).isFile() || !pem.open(QIODevice::ReadOnly))
            s.problema = QStringLiteral("O arquivo de \"%1\" no arquivo de configuração, %2, não "
                                        "existe ou não pode ser lido. Confira o caminho do arquivo "
                                        "PEM da autoridade certificadora da empresa, ou apague a "
                                        "chave para confiar só nas autoridades deste computador.")
                             .arg(CaFileKey, QDir::toNativeSeparators(s.certificadoCA));
    }
    {
        const QString limite = value(ResponseLimitKey, {}).trimmed();
        bool ok = true;
        if (!limite.isEmpty())
            s.limiteRespostaMB = limite.toLongLong(&ok);
        // Up to a petabyte: the megabytes are counted in octets of 64 bits.
        if (!ok || s.limiteRespostaMB < 0 || s.limiteRespostaMB > (qint64{1} << 30)) {
            s.limiteRespostaMB = DefaultResponseLimitMB;
            if (s.problema.isEmpty())
                s.problema = QStringLiteral("\"%1=%2\" no arquivo de configuração não é um número "
                                            "de megabytes: use um número inteiro, como 1024, ou 0 "
                                            "para não limitar o tamanho da resposta do serviço.")
                                 .arg(ResponseLimitKey, limite);
        }
    }
    // What the window remembers of itself is the user's, never the administrator's.
    for (const QString& item : ini.ReadString(Section, RecentKey, {}).split(QLatin1Char(',')))
        if (!item.trimmed().isEmpty() && s.ultimosCedentes.size() < MaxRecent)
            s.ultimosCedentes << item.trimmed();
    s.janela = ini.ReadString(Section, WindowKey, {});
    s.janelaMaximizada = ini.ReadString(Section, MaximizedKey, {}).trimmed() == QLatin1String("1");
    s.colunasOperacoes = ini.ReadString(Section, OperationColumnsKey, {});
    s.colunasTitulos = ini.ReadString(Section, TitleColumnsKey, {});
    return s;
}

QString Settings::passwordsOutOfReach() const {
    const bool aut = passAutSource == PasswordSource::OutOfReach && passAut.isEmpty();
    const bool tavrin = passTavrinSource == PasswordSource::OutOfReach && passTavrin.isEmpty();
    if (!aut && !tavrin)
        return {};
    const QString qual = aut && tavrin ? QStringLiteral("A senha de autenticação e a do banco "
                                                        "estão")
                         : aut         ? QStringLiteral("A senha de autenticação está")
                                       : QStringLiteral("A senha do banco está");
    const QString remedio =
        aut ? QStringLiteral("digite a senha em \"Senha de autenticação\" na aba "
                             "\"Configuração\" e clique em \"Salvar\"")
            : QStringLiteral("escreva-a em \"%1\" no arquivo de configuração").arg(kPassTavrin);
    return QStringLiteral("%1 no chaveiro da sessão, que não está disponível agora. %2 Nada foi "
                          "enviado ao serviço nem ao banco. Rode o programa na sessão em que as "
                          "senhas foram salvas, ou %3.")
        .arg(qual, keyringProblem, remedio);
}

const QString SettingsFiles::AdminDefaults = QStringLiteral("/etc/ctavrin/CTavrin.Ini");

QString SettingsFiles::userFile() {
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // Only an absolute path counts, as the XDG rules say.
    if (config.isEmpty() || !QDir::isAbsolutePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/CTavrin/") + Settings::FileName;
}

SettingsFiles SettingsFiles::find(const QString& config, const QString& programDir,
                                  const QString& adminDefaults) {
    SettingsFiles files;
    files.adminDefaults = adminDefaults;
    if (!config.isEmpty()) {
        files.arquivo = config;
        files.named = true;
    } else if (const QString beside = programDir + Settings::FileName;
               QFileInfo::exists(beside) || !IniFile(beside).Problem(Settings::Section).isEmpty()) {
        files.arquivo = beside;
    } else {
        files.arquivo = userFile();
    }
    return files;
}

bool SettingsFiles::makeFolder() const {
    return QDir().mkpath(QFileInfo(arquivo).absolutePath());
}

QString takeConfigArgument(QStringList& arguments) {
    for (qsizetype i = 1; i + 1 < arguments.size(); ++i)
        if (arguments[i] == QLatin1String("--config")) {
            const QString file = arguments[i + 1];
            arguments.remove(i, 2);
            return file;
        }
    return {};
}

void Settings::writeForm(IniFile& ini) const {
    ini.WriteString(Section, kBaseUrl, baseUrl);
    ini.WriteString(Section, kEmailAut, emailAut);
    ini.WriteString(Section, kPassAut, passAut);
    ini.WriteString(Section, kHostTavrin, hostTavrin);
    ini.WriteString(Section, kBancoTavrin, bancoTavrin);
    // The file holds a password: nobody but its owner may read it.
    if (!passAut.isEmpty() || !passTavrin.isEmpty())
        tornaPrivado(ini.path());
}

bool Settings::saveForm(IniFile& ini) const {
    std::vector<std::pair<QString, QString>> senhas{{kPassAut, passAut}};
    const bool tavrin = !keyring::credential(kPassTavrin) &&
                        ini.ReadString(Section, kPassTavrin, kAusente) != kAusente;
    if (tavrin)
        senhas.emplace_back(kPassTavrin, passTavrin);
    if (!keyring::store(ini.path(), senhas).isEmpty()) {
        writeForm(ini);
        return false;
    }
    Settings semSenhas = *this;
    semSenhas.passAut.clear();
    semSenhas.passTavrin.clear();
    semSenhas.writeForm(ini);
    if (tavrin)
        ini.WriteString(Section, kPassTavrin, {});
    return true;
}

QString Settings::savePasswordsToKeyring(const QString& path, QStringList& moved) {
    moved.clear();
    const QString nome = QDir::toNativeSeparators(path);
    if (!QFileInfo::exists(path))
        return QStringLiteral("Arquivo de configuração não encontrado: %1").arg(nome);
    IniFile ini(path);
    if (const QString problema = ini.Problem(Section); !problema.isEmpty())
        return problema;
    if (!keyring::hasSessionBus())
        return QStringLiteral("Não há chaveiro da sessão para guardar as senhas de %1: não há "
                              "barramento de sessão do D-Bus (DBUS_SESSION_BUS_ADDRESS). Rode o "
                              "comando na sessão do usuário que roda o programa. Nada foi "
                              "alterado.")
            .arg(nome);
    std::vector<std::pair<QString, QString>> senhas;
    for (const QString& key : {kPassAut, kPassTavrin}) {
        const QString senha = ini.ReadString(Section, key, {});
        if (!senha.isEmpty())
            senhas.emplace_back(key, senha);
    }
    if (senhas.empty())
        return {};
    if (const QString erro = keyring::store(path, senhas); !erro.isEmpty())
        return QStringLiteral("As senhas de %1 não foram guardadas no chaveiro da sessão. %2 "
                              "Nada foi alterado.")
            .arg(nome, erro);
    for (const auto& senha : senhas) {
        ini.WriteString(Section, senha.first, {});
        moved << senha.first;
    }
    return {};
}

void Settings::writeRecent(const QString& path, const QStringList& recent) {
    IniFile(path).WriteString(Section, RecentKey, recent.join(QLatin1Char(',')));
}

void Settings::writeWindow(const QString& path, const QString& size, bool maximized,
                           const QString& operationColumns, const QString& titleColumns) {
    IniFile ini(path);
    if (!size.isEmpty())
        ini.WriteString(Section, WindowKey, size);
    ini.WriteString(Section, MaximizedKey, maximized ? QStringLiteral("1") : QStringLiteral("0"));
    ini.WriteString(Section, OperationColumnsKey, operationColumns);
    ini.WriteString(Section, TitleColumnsKey, titleColumns);
}

service::Settings Settings::serviceSettings() const {
    return {baseUrl.toStdString(),
            emailAut.toStdString(),
            passAut.toStdString(),
            permitirHttp,
            static_cast<std::uint64_t>(limiteRespostaMB) << 20,
            QFile::encodeName(certificadoCA).toStdString()};
}

} // namespace ctavrin
