/*
 * Describes each setting as a row that binds an INI key to a member of Settings, with its place,
 * default, limits and check, and walks that table to read, convert and write the settings. Reading
 * layers the chosen file over an optional administrator's file over the program's default,
 * converting text through setFromText. It then takes each password from a systemd credential, the
 * session keyring or the file, in that order, and records which one gave it. Writing goes the
 * other way through text(); saveForm moves passwords into the keyring and blanks them in the file
 * when the keyring accepts them. SettingsFiles picks the file: a --config argument, the file
 * beside the program, or the user's XDG config file.
 */
#include "core/settings.h"

#include "core/inifile.h"
#include "core/keyring.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <optional>

namespace ctavrin {

namespace {

using Place = Settings::Place;

// Why the certificate authority's file cannot be used, or empty.
QString checkCaFile(const Settings& settings, const QString& key) {
    // The path comes from the member already converted, not from the file; `key` only names the
    // setting in the message. An empty path means no company authority is configured, which is not
    // a problem.
    const QString& file = settings.certificadoCA;
    if (file.isEmpty())
        return {};
    QFile pem(file);
    // isFile rejects a directory or a missing path, and open checks that this process can read it;
    // the file is closed again when `pem` goes out of scope.
    if (QFileInfo(file).isFile() && pem.open(QIODevice::ReadOnly))
        return {};
    return QStringLiteral("O arquivo de \"%1\" no arquivo de configuração, %2, não existe ou não "
                          "pode ser lido. Confira o caminho do arquivo PEM da autoridade "
                          "certificadora da empresa, ou apague a chave para confiar só nas "
                          "autoridades deste computador.")
        .arg(key, QDir::toNativeSeparators(file));
}

// The settings, one row each. A new setting is a member of Settings and a row here.
const std::vector<Settings::Row> kRows = {
    // The "Configuração" tab, in its order ("Salvar" writes them so).
    {.key = QStringLiteral("BaseUrl"),
     .member = &Settings::baseUrl,
     .place = Place::Form,
     .defaultText = QStringLiteral("https://backoffice.example.com/api/v1/")},
    {.key = QStringLiteral("EmailAut"),
     .member = &Settings::emailAut,
     .place = Place::Form,
     .defaultText = QStringLiteral("integracao@backoffice.example.com")},
    {.key = QStringLiteral("PassAut"),
     .member = &Settings::passAut,
     .place = Place::Form,
     .defaultText = QStringLiteral("lupin805$%&"),
     .password = true},
    {.key = QStringLiteral("HostTavrin"),
     .member = &Settings::hostTavrin,
     .place = Place::Form,
     .defaultText = QStringLiteral("localhost")},
    {.key = QStringLiteral("BancoTavrin"),
     .member = &Settings::bancoTavrin,
     .place = Place::Form,
     .defaultText = QStringLiteral("factori.gdb"),
     .besideProgram = true},
    // The database's login.
    {.key = QStringLiteral("UserTavrin"),
     .member = &Settings::userTavrin,
     .place = Place::File,
     .defaultText = QStringLiteral("SYSDBA")},
    {.key = QStringLiteral("PassTavrin"),
     .member = &Settings::passTavrin,
     .place = Place::File,
     .defaultText = QStringLiteral("bluefjord"),
     .password = true},
    // The administrator's: "1" lets http go to another machine; the company's certificate
    // authority; the answer's size limit, up to a petabyte (the megabytes are counted in
    // octets of 64 bits).
    {.key = QStringLiteral("PermitirHttp"),
     .member = &Settings::permitirHttp,
     .place = Place::File,
     .defaultText = QStringLiteral("0")},
    {.key = QStringLiteral("CertificadoCA"),
     .member = &Settings::certificadoCA,
     .place = Place::File,
     .trimmed = true,
     .check = checkCaFile},
    {.key = QStringLiteral("LimiteRespostaMB"),
     .member = &Settings::limiteRespostaMB,
     .place = Place::File,
     .defaultText = QStringLiteral("1024"),
     .most = qint64{1} << 30,
     .wrongNumber = QStringLiteral("\"%1=%2\" no arquivo de configuração não é um número de "
                                   "megabytes: use um número inteiro, como 1024, ou 0 para não "
                                   "limitar o tamanho da resposta do serviço.")},
    // What the window remembers: the last six tax numbers received, its size, the grids'
    // column widths.
    {.key = QStringLiteral("UltimosCedentes"),
     .member = &Settings::ultimosCedentes,
     .place = Place::Window,
     .most = 6},
    {.key = QStringLiteral("Janela"), .member = &Settings::janela, .place = Place::Window},
    {.key = QStringLiteral("JanelaMaximizada"),
     .member = &Settings::janelaMaximizada,
     .place = Place::Window,
     .defaultText = QStringLiteral("0")},
    {.key = QStringLiteral("ColunasOperacoes"),
     .member = &Settings::colunasOperacoes,
     .place = Place::Window},
    {.key = QStringLiteral("ColunasTitulos"),
     .member = &Settings::colunasTitulos,
     .place = Place::Window},
};

// What a key that is absent reads as: no value of a settings file holds a NUL.
const QString kAbsent = QString(QChar(0));

// Nobody but the file's owner may read or write it.
void makePrivate(const QString& path) {
    // These are every group and other bit; the owner's bits are left out of the test.
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                            QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                            QFileDevice::WriteOther | QFileDevice::ExeOther;
    // The permissions are reset only when some group or other bit is set, so a file that is
    // already private is not touched.
    if (QFile::permissions(path) & others)
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                        QFileDevice::ReadUser | QFileDevice::WriteUser);
}

// Lets std::visit take one lambda per alternative of Settings::Member, so setFromText and text can
// each handle every member type in one expression.
template <class... Ts> struct Overloaded : Ts... { using Ts::operator()...; };
template <class... Ts> Overloaded(Ts...) -> Overloaded<Ts...>;

// Gives the member of `row` the value of `text`; returns why the text is wrong, or empty.
QString setFromText(Settings& settings, const Settings::Row& row, const QString& text) {
    // The conversion depends on the member's type. A bool is true only for "1", so "yes" or "2"
    // read as false. A number must lie within the row's least and most. A list is split on commas,
    // blank items are dropped and at most row.most are kept, so "a,,b" gives [a, b].
    return std::visit(Overloaded{
                          [&](QString Settings::*member) {
                              settings.*member = row.trimmed ? text.trimmed() : text;
                              return QString();
                          },
                          [&](bool Settings::*member) {
                              settings.*member = text.trimmed() == QLatin1String("1");
                              return QString();
                          },
                          [&](qint64 Settings::*member) {
                              const QString number = text.trimmed();
                              bool ok = true;
                              // Empty or blank text means the row's default, not zero: with
                              // LimiteRespostaMB, "  " gives 1024. The default text is parsed
                              // without a check and is taken to be a number.
                              const qint64 value = number.isEmpty() ? row.defaultText.toLongLong()
                                                                    : number.toLongLong(&ok);
                              if (ok && value >= row.least && value <= row.most) {
                                  settings.*member = value;
                                  return QString();
                              }
                              // On bad text the member still gets a usable value, the default. For
                              // example "abc" or 2000000000 (above 2^30) both leave 1024 and
                              // return the message, and the caller decides whether it becomes the
                              // problem.
                              settings.*member = row.defaultText.toLongLong();
                              // In wrongNumber, %1 is the key and %2 the trimmed text that was
                              // rejected.
                              return row.wrongNumber.arg(row.key, number);
                          },
                          [&](QStringList Settings::*member) {
                              QStringList items;
                              for (const QString& item : text.split(QLatin1Char(',')))
                                  if (!item.trimmed().isEmpty() && items.size() < row.most)
                                      items << item.trimmed();
                              settings.*member = items;
                              return QString();
                          },
                      },
                      row.member);
}

} // namespace

const QString Settings::kSection = QStringLiteral("Parametros do Sistema");
const QString Settings::kFileName = QStringLiteral("CTavrin.Ini");

const std::vector<Settings::Row>& Settings::rows() {
    return kRows;
}

// Linear search over the table. Every member that code passes here must have a row; a missing one
// throws logic_error instead of returning a default.
const Settings::Row& Settings::row(Member member) {
    for (const Row& row : kRows)
        if (row.member == member)
            return row;
    throw std::logic_error("a member of Settings without its row");
}

// Fills every member with its default. A besideProgram default is only a file name that read()
// joins to the program's folder, and that folder is unknown here, so those members start empty.
Settings::Settings() {
    for (const Row& row : kRows)
        setFromText(*this, row, row.besideProgram ? QString() : row.defaultText);
}

// The inverse of setFromText for each type: bool as "1" or "0", and a list joined by commas
// without spaces. Reading the text back gives the same value as long as no item holds a comma or
// surrounding spaces.
QString Settings::text(Member member) const {
    return std::visit(
        Overloaded{
            [&](QString Settings::*m) { return this->*m; },
            [&](bool Settings::*m) { return this->*m ? QStringLiteral("1") : QStringLiteral("0"); },
            [&](qint64 Settings::*m) { return QString::number(this->*m); },
            [&](QStringList Settings::*m) { return (this->*m).join(QLatin1Char(',')); },
        },
        member);
}

// Moves the number to the front without duplicates and keeps the row's most (6). For example
// [A,B,C,D,E,F] with D gives [D,A,B,C,E,F], and with G gives [G,A,B,C,D,E].
QStringList Settings::withRecent(QStringList recent, const QString& taxNumber) {
    recent.removeAll(taxNumber);
    recent.prepend(taxNumber);
    while (recent.size() > row(&Settings::ultimosCedentes).most)
        recent.removeLast();
    return recent;
}

Settings Settings::read(const QString& path, const QString& programDir) {
    // A plain path is not "named" and has no administrator's file, so a missing file is not
    // reported and every key falls back to its default.
    return read(SettingsFiles{path, {}, false}, programDir);
}

Settings Settings::read(const SettingsFiles& files, const QString& programDir) {
    const IniFile ini(files.path);
    // Without an administrator's file every key falls through to the program's default.
    const std::optional<IniFile> adminDefaults =
        files.adminDefaults.isEmpty() ? std::nullopt : std::optional<IniFile>(files.adminDefaults);
    Settings s;
    // A missing named file is reported only when IniFile has no problem of its own to report for
    // it. Only the first problem is kept: the missing file, then the administrator's file, then
    // the file in use, then the first wrong value found below.
    if (files.named && !QFileInfo::exists(files.path) && ini.Problem(kSection).isEmpty())
        s.problem = QStringLiteral("Arquivo de configuração não encontrado: %1")
                        .arg(QDir::toNativeSeparators(files.path));
    if (s.problem.isEmpty() && adminDefaults)
        s.problem = adminDefaults->Problem(kSection);
    if (s.problem.isEmpty())
        s.problem = ini.Problem(kSection);

    // The passwords come first from systemd's credentials, then from the keyring's entries
    // of the file in use; the keyring is asked only when a credential is missing.
    bool everyCredential = true;
    // Every password row is checked first so that the keyring is not opened at all when the
    // credentials cover every password.
    for (const Row& row : kRows)
        if (row.password && !keyring::credential(row.key))
            everyCredential = false;
    const keyring::StoredPasswords stored =
        everyCredential ? keyring::StoredPasswords{} : keyring::read(files.path);

    for (const Row& row : kRows) {
        // A besideProgram default is prefixed with programDir exactly as given; no separator is
        // added here.
        const QString def = row.besideProgram ? programDir + row.defaultText : row.defaultText;
        // What the window remembers of itself is the user's, never the administrator's.
        const QString text = ini.ReadString(kSection, row.key,
                                            adminDefaults && row.place != Place::Window
                                                ? adminDefaults->ReadString(kSection, row.key, def)
                                                : def);
        // A row's check runs only when its text converted cleanly. Its message, like a conversion
        // message, becomes the problem only if nothing came before it.
        QString wrong = setFromText(s, row, text);
        if (wrong.isEmpty() && row.check)
            wrong = row.check(s, row.key);
        if (s.problem.isEmpty())
            s.problem = wrong;
        if (!row.password)
            continue;
        // Password rows are taken to hold QString members; std::get throws bad_variant_access for
        // any other type.
        QString& password = s.*std::get<QString Settings::*>(row.member);
        PasswordSource& source =
            row.member == Member(&Settings::passAut) ? s.passAutSource : s.passTavrinSource;
        // The kAbsent fallback tells "key present but empty" (File) apart from "key missing"
        // (Default). The next steps may then overrule this with a higher source.
        source = ini.ReadString(kSection, row.key, kAbsent) != kAbsent ? PasswordSource::File
                                                                       : PasswordSource::Default;
        if (const std::optional<QString> credential = keyring::credential(row.key)) {
            password = *credential;
            source = PasswordSource::Credential;
        } else if (const auto kept = stored.passwords.find(row.key);
                   kept != stored.passwords.end()) {
            password = kept->second;
            source = PasswordSource::Keyring;
        } else if (source == PasswordSource::File && password.isEmpty() &&
                   !stored.problem.isEmpty()) {
            // An empty password in the file, with a keyring that did not answer: "Salvar" may
            // have put it there, and nobody can tell now.
            source = PasswordSource::OutOfReach;
            s.keyringProblem = stored.problem;
        }
    }
    return s;
}

QString Settings::passwordsOutOfReach() const {
    // A password counts only while it is still empty; a value the caller typed in afterwards
    // clears the case.
    const bool aut = passAutSource == PasswordSource::OutOfReach && passAut.isEmpty();
    const bool tavrin = passTavrinSource == PasswordSource::OutOfReach && passTavrin.isEmpty();
    if (!aut && !tavrin)
        return {};
    const QString which = aut && tavrin ? QStringLiteral("A senha de autenticação e a do banco "
                                                         "estão")
                          : aut         ? QStringLiteral("A senha de autenticação está")
                                        : QStringLiteral("A senha do banco está");
    // When both passwords are out of reach, only the authentication password's remedy, retyping it
    // and saving the form, is offered.
    const QString remedy =
        aut ? QStringLiteral("digite a senha em \"Senha de autenticação\" na aba "
                             "\"Configuração\" e clique em \"Salvar\"")
            : QStringLiteral("escreva-a em \"%1\" no arquivo de configuração")
                  .arg(key(&Settings::passTavrin));
    return QStringLiteral("%1 no chaveiro da sessão, que não está disponível agora. %2 Nada foi "
                          "enviado ao serviço nem ao banco. Rode o programa na sessão em que as "
                          "senhas foram salvas, ou %3.")
        .arg(which, keyringProblem, remedy);
}

const QString SettingsFiles::kAdminDefaults = QStringLiteral("/etc/ctavrin/CTavrin.Ini");

QString SettingsFiles::userFile() {
    // The XDG base directory rules ignore a relative XDG_CONFIG_HOME, so it falls back to
    // ~/.config just as an unset one does.
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // Only an absolute path counts, as the XDG rules say.
    if (config.isEmpty() || !QDir::isAbsolutePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/CTavrin/") + Settings::kFileName;
}

SettingsFiles SettingsFiles::find(const QString& config, const QString& programDir,
                                  const QString& adminDefaults) {
    SettingsFiles files;
    files.adminDefaults = adminDefaults;
    // A --config file wins and is marked named, so that read() reports it when it is missing.
    if (!config.isEmpty()) {
        files.path = config;
        files.named = true;
    } else if (const QString beside = programDir + Settings::kFileName;
               QFileInfo::exists(beside) ||
               !IniFile(beside).Problem(Settings::kSection).isEmpty()) {
        files.path = beside;
    } else {
        files.path = userFile();
    }
    return files;
}

bool SettingsFiles::makeFolder() const {
    // mkpath creates every missing parent folder and returns false when it cannot.
    return QDir().mkpath(QFileInfo(path).absolutePath());
}

QString takeConfigArgument(QStringList& arguments) {
    // Starts at 1 to skip the program's name and stops before the last argument, because --config
    // needs a value. Only the first occurrence is taken, and it is removed together with its value
    // so later parsing does not see them.
    for (qsizetype i = 1; i + 1 < arguments.size(); ++i)
        if (arguments[i] == QLatin1String("--config")) {
            const QString file = arguments[i + 1];
            arguments.remove(i, 2);
            return file;
        }
    return {};
}

void Settings::writeForm(IniFile& ini) const {
    bool holdsPassword = false;
    for (const Row& row : kRows) {
        if (row.place == Place::Form)
            ini.WriteString(kSection, row.key, text(row.member));
        // Every password row counts here, File ones included, because the object's values decide
        // whether the file may end up holding a password.
        holdsPassword = holdsPassword || (row.password && !text(row.member).isEmpty());
    }
    // The file holds a password: nobody but its owner may read it.
    if (holdsPassword)
        makePrivate(ini.path());
}

bool Settings::saveForm(IniFile& ini) const {
    // The form's passwords always; the others when the file holds them and no credential
    // gives them.
    std::vector<std::pair<QString, QString>> passwords;
    std::vector<QString> emptied;
    for (const Row& row : kRows) {
        if (!row.password)
            continue;
        // A password kept only in the file (PassTavrin) moves to the keyring only when the file
        // has the key and no systemd credential supplies it. Otherwise it is not the file's to
        // move.
        if (row.place != Place::Form &&
            (keyring::credential(row.key) || ini.ReadString(kSection, row.key, kAbsent) == kAbsent))
            continue;
        passwords.emplace_back(row.key, text(row.member));
        if (row.place != Place::Form)
            emptied.push_back(row.key);
    }
    // When the keyring refuses, the form is written with its passwords in plain text, and
    // writeForm then makes the file private. False tells the caller that the keyring did not take
    // them.
    if (!keyring::store(ini.path(), passwords).isEmpty()) {
        writeForm(ini);
        return false;
    }
    // A copy with every password cleared, so the form's password is written as an empty value.
    // holdsPassword then stays false and the file's permissions are left as they are.
    Settings withoutPasswords = *this;
    for (const Row& row : kRows)
        if (row.password)
            withoutPasswords.*std::get<QString Settings::*>(row.member) = QString();
    withoutPasswords.writeForm(ini);
    // Blanked only after the keyring accepted them, so a password is never lost from both places
    // at once.
    for (const QString& key : emptied)
        ini.WriteString(kSection, key, {});
    return true;
}

QString Settings::savePasswordsToKeyring(const QString& path, QStringList& moved) {
    // Checks the file, its syntax and the session bus before touching the keyring. Any failure up
    // to the store returns a message with the file left unchanged. A file with no non-empty
    // password succeeds with `moved` left empty.
    moved.clear();
    const QString name = QDir::toNativeSeparators(path);
    if (!QFileInfo::exists(path))
        return QStringLiteral("Arquivo de configuração não encontrado: %1").arg(name);
    IniFile ini(path);
    if (const QString problem = ini.Problem(kSection); !problem.isEmpty())
        return problem;
    if (!keyring::hasSessionBus())
        return QStringLiteral("Não há chaveiro da sessão para guardar as senhas de %1: não há "
                              "barramento de sessão do D-Bus (DBUS_SESSION_BUS_ADDRESS). Rode o "
                              "comando na sessão do usuário que roda o programa. Nada foi "
                              "alterado.")
            .arg(name);
    std::vector<std::pair<QString, QString>> passwords;
    for (const Row& row : kRows)
        if (row.password)
            if (const QString password = ini.ReadString(kSection, row.key, {}); !password.isEmpty())
                passwords.emplace_back(row.key, password);
    if (passwords.empty())
        return {};
    if (const QString error = keyring::store(path, passwords); !error.isEmpty())
        return QStringLiteral("As senhas de %1 não foram guardadas no chaveiro da sessão. %2 "
                              "Nada foi alterado.")
            .arg(name, error);
    // Each password the keyring now holds is blanked in the file and its key is reported to the
    // caller.
    for (const auto& password : passwords) {
        ini.WriteString(kSection, password.first, {});
        moved << password.first;
    }
    return {};
}

void Settings::write(const QString& path, const std::vector<Member>& members) const {
    // Writes only the listed members, such as the window's remembered state, and leaves every
    // other key of the file as it is.
    IniFile ini(path);
    for (const Member& member : members)
        ini.WriteString(kSection, key(member), text(member));
}

service::Settings Settings::serviceSettings() const {
    // Megabytes become bytes by shifting 20 bits: 1024 gives 1073741824. The highest allowed
    // value, 2^30, gives 2^50, which fits in 64 bits. The CA path goes through QFile::encodeName
    // so that it is in the file system's encoding.
    return {baseUrl.toStdString(),
            emailAut.toStdString(),
            passAut.toStdString(),
            permitirHttp,
            static_cast<std::uint64_t>(limiteRespostaMB) << 20,
            QFile::encodeName(certificadoCA).toStdString()};
}

} // namespace ctavrin
