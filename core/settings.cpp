/*
 * Reads and writes the program's settings as keys of one INI section through IniFile. read fills a
 * Settings from the file, and any key that is absent takes its default. writeForm, writeRecent and
 * writeWindow each write their own group of keys, so one can be saved without the others.
 * withRecent keeps the list of recent tax numbers ordered and bounded before writeRecent stores
 * it, and servico converts the connection fields for the service client.
 */
#include "settings.h"

#include "inifile.h"

#include <QFile>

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

// Nobody but the file's owner may read or write it.
void tornaPrivado(const QString& path) {
    // Every group and other bit, read, write and execute.
    const QFileDevice::Permissions outros = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                            QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                            QFileDevice::WriteOther | QFileDevice::ExeOther;
    // Permissions are reset only when one of those bits is set. The owner flags and the user flags
    // are both given, because Qt keeps them apart.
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

const QString Settings::RecentKey = QStringLiteral("UltimosCedentes");
const QString Settings::WindowKey = QStringLiteral("Janela");
const QString Settings::MaximizedKey = QStringLiteral("JanelaMaximizada");
const QString Settings::OperationColumnsKey = QStringLiteral("ColunasOperacoes");
const QString Settings::TitleColumnsKey = QStringLiteral("ColunasTitulos");
const QString Settings::AllowHttpKey = QStringLiteral("PermitirHttp");

// Example: recent ["A","B","C"] with taxNumber "B" first loses "B", then gets it in front, giving
// ["B","A","C"]. A new number added to a full list of 6 pushes the oldest one off the end.
QStringList Settings::withRecent(QStringList recent, const QString& taxNumber) {
    recent.removeAll(taxNumber);
    recent.prepend(taxNumber);
    while (recent.size() > MaxRecent)
        recent.removeLast();
    return recent;
}

Settings Settings::read(const QString& path, const QString& programDir) {
    const IniFile ini(path);
    Settings s;
    // The problem is recorded, but reading goes on, so a file that cannot be used still yields a
    // full set of defaults.
    s.problema = ini.Problem(Section);
    s.baseUrl = ini.ReadString(Section, kBaseUrl, DefaultBaseUrl);
    s.emailAut = ini.ReadString(Section, kEmailAut, DefaultEmailAut);
    s.passAut = ini.ReadString(Section, kPassAut, DefaultPassAut);
    s.hostTavrin = ini.ReadString(Section, kHostTavrin, DefaultHostTavrin);
    // The default database path is simply programDir followed by the file name, so programDir must
    // already end in a separator.
    s.bancoTavrin = ini.ReadString(Section, kBancoTavrin, programDir + DefaultDatabaseName);
    s.userTavrin = ini.ReadString(Section, kUserTavrin, DefaultUserTavrin);
    s.passTavrin = ini.ReadString(Section, kPassTavrin, DefaultPassTavrin);
    // Only the exact text "1", after trimming, turns this on; "true", "yes" or any other value
    // leaves it false.
    s.permitirHttp = ini.ReadString(Section, AllowHttpKey, {}).trimmed() == QLatin1String("1");
    // Example: "123, ,456,," splits into "123", " ", "456", "" and "". Only "123" and "456" are
    // kept, trimmed. At most MaxRecent items are taken, and repeats are not removed here.
    for (const QString& item : ini.ReadString(Section, RecentKey, {}).split(QLatin1Char(',')))
        if (!item.trimmed().isEmpty() && s.ultimosCedentes.size() < MaxRecent)
            s.ultimosCedentes << item.trimmed();
    s.janela = ini.ReadString(Section, WindowKey, {});
    // Treated like PermitirHttp: only "1" counts as maximized.
    s.janelaMaximizada = ini.ReadString(Section, MaximizedKey, {}).trimmed() == QLatin1String("1");
    s.colunasOperacoes = ini.ReadString(Section, OperationColumnsKey, {});
    s.colunasTitulos = ini.ReadString(Section, TitleColumnsKey, {});
    return s;
}

// Writes only the five form keys; the database user and password are not written here. If a write
// raises IniFile's error, the permission step below is never reached.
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

void Settings::writeRecent(const QString& path, const QStringList& recent) {
    // The list is stored as one comma-joined value, the form read splits apart again.
    IniFile(path).WriteString(Section, RecentKey, recent.join(QLatin1Char(',')));
}

void Settings::writeWindow(const QString& path, const QString& size, bool maximized,
                           const QString& operationColumns, const QString& titleColumns) {
    IniFile ini(path);
    // An empty size leaves the stored "Janela" as it was, so the last normal size survives a close
    // while maximized.
    if (!size.isEmpty())
        ini.WriteString(Section, WindowKey, size);
    // Written as "1" or "0" to match read, which accepts only "1".
    ini.WriteString(Section, MaximizedKey, maximized ? QStringLiteral("1") : QStringLiteral("0"));
    ini.WriteString(Section, OperationColumnsKey, operationColumns);
    ini.WriteString(Section, TitleColumnsKey, titleColumns);
}

// Converts the QString fields to std::string and passes permitirHttp along with them.
service::Settings Settings::servico() const {
    return {baseUrl.toStdString(), emailAut.toStdString(), passAut.toStdString(), permitirHttp};
}

} // namespace ctavrin
