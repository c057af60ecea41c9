#pragma once

#include "service/service_client.h"

#include <QString>
#include <QStringList>

namespace ctavrin {

class IniFile;

// The settings kept in CTavrin.Ini beside the program, section "Parametros do Sistema".
// The window reads them into its edit fields; ctavrin-receive reads them here.
struct Settings {
    static const QString Section;         // "Parametros do Sistema"
    static const QString FileName;        // "CTavrin.Ini"
    static const QString DefaultBaseUrl;  // the service's HTTPS address, ".../api/v1/"
    static const QString DefaultEmailAut; // the service account
    static const QString DefaultPassAut;
    static const QString DefaultHostTavrin;   // "localhost"
    static const QString DefaultDatabaseName; // "factori.gdb", beside the program
    static const QString DefaultUserTavrin;   // database user
    static const QString DefaultPassTavrin;   // database password

    QString baseUrl;
    QString emailAut;
    QString passAut;
    QString hostTavrin;
    QString bancoTavrin;
    QString userTavrin;
    QString passTavrin;
    // "PermitirHttp=1": the administrator lets the e-mail and password go over http to
    // another machine. Not on the form.
    static const QString AllowHttpKey;
    bool permitirHttp = false;

    // The settings the service client reads at each request.
    service::Settings servico() const;

    // What the window remembers between starts, in the same section. "UltimosCedentes":
    // the tax numbers received last, newest first, separated by commas. "Janela": the
    // window's size as "<width>x<height>" when it is not maximized; "JanelaMaximizada": "1"
    // when it was closed maximized. "ColunasOperacoes" and "ColunasTitulos": the
    // grids' column widths in pixels, separated by commas. Empty when absent.
    static const QString RecentKey;
    static const QString WindowKey;
    static const QString MaximizedKey;
    static const QString OperationColumnsKey;
    static const QString TitleColumnsKey;
    static constexpr int MaxRecent = 6;
    QStringList ultimosCedentes;
    QString janela;
    bool janelaMaximizada = false;
    QString colunasOperacoes;
    QString colunasTitulos;

    // The list of recent tax numbers with `taxNumber` put first, without repeats, at most
    // MaxRecent long.
    static QStringList withRecent(QStringList recent, const QString& taxNumber);

    // Why the file at `path` cannot be taken as this program's settings (it cannot be read,
    // or it is another program's file), in a message that names it; empty when it can, or
    // when it is absent (every setting then takes its default).
    QString problema;

    // Reads every setting from the file at `path`, each missing one taking its default.
    // programDir ends in a separator; the default database lies there.
    static Settings read(const QString& path, const QString& programDir);

    // Writing. Each key is a whole write of the file (IniFile's rules): a key that cannot be
    // written raises IniFile's error, and the keys after it are not written.

    // The five settings of the "Configuração" tab, in their order: "BaseUrl", "EmailAut",
    // "PassAut", "HostTavrin", "BancoTavrin". When the settings hold a password, the file is
    // then made readable and writable by its owner only.
    void writeForm(IniFile& ini) const;
    // "UltimosCedentes".
    static void writeRecent(const QString& path, const QStringList& recent);
    // What the full window remembers of itself: "Janela" (unless `size` is empty),
    // "JanelaMaximizada", "ColunasOperacoes" and "ColunasTitulos".
    static void writeWindow(const QString& path, const QString& size, bool maximized,
                            const QString& operationColumns, const QString& titleColumns);
};

} // namespace ctavrin
