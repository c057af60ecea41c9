#pragma once

#include "service/service_client.h"

#include <QString>
#include <QStringList>

namespace ctavrin {

class IniFile;

// Where the settings are found. The file in use is the first of: the file named by
// "--config"; CTavrin.Ini beside the program when it exists (where the back office has
// always kept it: a copied program keeps working as it did); the user's own,
// $XDG_CONFIG_HOME/CTavrin/CTavrin.Ini (by default ~/.config/CTavrin/CTavrin.Ini). Under it
// lie the administrator's defaults, /etc/ctavrin/CTavrin.Ini: read first, every key the
// file in use holds overrides them. Only the file in use is ever written.
struct SettingsFiles {
    static const QString AdminDefaults; // "/etc/ctavrin/CTavrin.Ini"

    QString arquivo;       // the file in use
    QString adminDefaults; // the administrator's defaults; none when empty
    bool named = false;    // named by "--config": it must exist

    // `config` is the value of "--config", or empty; programDir ends in a separator.
    static SettingsFiles find(const QString& config, const QString& programDir,
                              const QString& adminDefaults = AdminDefaults);
    // The user's own file, from $XDG_CONFIG_HOME.
    static QString userFile();
    // Makes the folder of the file in use, as a first "Salvar" of the user's own file needs.
    // Returns false when it could not.
    bool makeFolder() const;
};

// Takes "--config FILE" out of a program's arguments, the rest keeping their order; returns
// FILE, or empty text. A "--config" without a value is left among the arguments.
QString takeConfigArgument(QStringList& arguments);

// The settings kept in the settings file (see SettingsFiles), section "Parametros do
// Sistema". The window reads them into its edit fields; ctavrin-receive reads them here.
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

    // The keys of the two passwords, "PassAut" (the service's) and "PassTavrin" (the
    // database's).
    static const QString PassAutKey;
    static const QString PassTavrinKey;

    QString baseUrl;
    QString emailAut;
    QString passAut;
    QString hostTavrin;
    QString bancoTavrin;
    QString userTavrin;
    QString passTavrin;
    // Where each password was found (see read): systemd's credential, the session's keyring,
    // the settings file in use, or neither (the administrator's defaults or the program's).
    // OutOfReach: the file holds the key empty, as "Salvar" leaves it when the keyring keeps
    // the password, and the keyring cannot be read now (keyringProblem says why).
    enum class PasswordSource { Credential, Keyring, File, Default, OutOfReach };
    PasswordSource passAutSource = PasswordSource::Default;
    PasswordSource passTavrinSource = PasswordSource::Default;
    QString keyringProblem;
    // What a run says, before it sends or opens anything, when a password it needs is empty
    // because the keyring that keeps it cannot be read now; empty when none is.
    QString passwordsOutOfReach() const;
    // "PermitirHttp=1": the administrator lets the e-mail and password go over http to
    // another machine. Not on the form.
    static const QString AllowHttpKey;
    bool permitirHttp = false;
    // "LimiteRespostaMB": the most megabytes an answer of the service may decode to before
    // the run stops it (default 1024; 0: no limit). Not on the form.
    // "CertificadoCA": a PEM file of one or more certificates of the company's own
    // certificate authority, trusted for the service besides the machine's store. Not on
    // the form. Empty: the machine's store alone.
    static const QString CaFileKey;
    QString certificadoCA;
    static const QString ResponseLimitKey;
    static constexpr qint64 DefaultResponseLimitMB = 1024;
    qint64 limiteRespostaMB = DefaultResponseLimitMB;

    // The settings the service client reads at each request.
    service::Settings serviceSettings() const;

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

    // Reads every setting from the file in use, each missing one taking the administrator's
    // default, then the program's. programDir ends in a separator; the program's default
    // database lies there. A file named by "--config" that does not exist is a problem.
    // Each password is the first found of: systemd's credential ($CREDENTIALS_DIRECTORY/
    // PassAut, .../PassTavrin); the session keyring's entry for the file in use (a keyring
    // that is locked, absent or slow counts as none: see keyring::le); the settings file.
    static Settings read(const SettingsFiles& files, const QString& programDir);
    // The same from one file, without the administrator's defaults.
    static Settings read(const QString& path, const QString& programDir);

    // Writing. Each key is a whole write of the file (IniFile's rules): a key that cannot be
    // written raises IniFile's error, and the keys after it are not written.

    // The five settings of the "Configuração" tab, in their order: "BaseUrl", "EmailAut",
    // "PassAut", "HostTavrin", "BancoTavrin". When the settings hold a password, the file is
    // then made readable and writable by its owner only.
    void writeForm(IniFile& ini) const;
    // The window's "Salvar": the same, but with the passwords kept in the session's keyring
    // when one answers, and written empty in the file. "PassAut" always; "PassTavrin" (not on
    // the form) when the file holds the key and no credential gives it. Where no keyring
    // answers, writeForm as it is. Returns whether the keyring keeps the passwords.
    bool saveForm(IniFile& ini) const;
    // ctavrin-receive --save-passwords-to-keyring: the passwords the file at `path` holds
    // (not empty) are stored in the keyring, then written empty in the file. Returns empty
    // text when done, with the keys moved in `moved` (none when the file held none);
    // otherwise why not, in Portuguese, and the file is left as it was, byte for byte.
    static QString savePasswordsToKeyring(const QString& path, QStringList& moved);
    // "UltimosCedentes".
    static void writeRecent(const QString& path, const QStringList& recent);
    // What the full window remembers of itself: "Janela" (unless `size` is empty),
    // "JanelaMaximizada", "ColunasOperacoes" and "ColunasTitulos".
    static void writeWindow(const QString& path, const QString& size, bool maximized,
                            const QString& operationColumns, const QString& titleColumns);
};

} // namespace ctavrin
