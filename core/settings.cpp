#include "settings.h"

#include "inifile.h"

namespace ctavrin {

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
    s.problema = ini.Problem(Section);
    s.baseUrl = ini.ReadString(Section, QStringLiteral("BaseUrl"), DefaultBaseUrl);
    s.emailAut = ini.ReadString(Section, QStringLiteral("EmailAut"), DefaultEmailAut);
    s.passAut = ini.ReadString(Section, QStringLiteral("PassAut"), DefaultPassAut);
    s.hostTavrin = ini.ReadString(Section, QStringLiteral("HostTavrin"), DefaultHostTavrin);
    s.bancoTavrin =
        ini.ReadString(Section, QStringLiteral("BancoTavrin"), programDir + DefaultDatabaseName);
    s.userTavrin = ini.ReadString(Section, QStringLiteral("UserTavrin"), DefaultUserTavrin);
    s.passTavrin = ini.ReadString(Section, QStringLiteral("PassTavrin"), DefaultPassTavrin);
    s.permitirHttp = ini.ReadString(Section, AllowHttpKey, {}).trimmed() == QLatin1String("1");
    for (const QString& item : ini.ReadString(Section, RecentKey, {}).split(QLatin1Char(',')))
        if (!item.trimmed().isEmpty() && s.ultimosCedentes.size() < MaxRecent)
            s.ultimosCedentes << item.trimmed();
    s.janela = ini.ReadString(Section, WindowKey, {});
    s.janelaMaximizada = ini.ReadString(Section, MaximizedKey, {}).trimmed() == QLatin1String("1");
    s.colunasOperacoes = ini.ReadString(Section, OperationColumnsKey, {});
    s.colunasTitulos = ini.ReadString(Section, TitleColumnsKey, {});
    return s;
}

service::Settings Settings::servico() const {
    return {baseUrl.toStdString(), emailAut.toStdString(), passAut.toStdString(), permitirHttp};
}

} // namespace ctavrin
