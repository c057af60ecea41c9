#pragma once

#include "service/service_client.h"

#include <QString>
#include <QStringList>

#include <variant>
#include <vector>

namespace ctavrin {

class IniFile;

// Where the settings are found. The file in use is the first of: the file named by
// "--config"; CTavrin.Ini beside the program when it exists (where the back office has
// always kept it: a copied program keeps working as it did); the user's own,
// $XDG_CONFIG_HOME/CTavrin/CTavrin.Ini (by default ~/.config/CTavrin/CTavrin.Ini). Under it
// lie the administrator's defaults, /etc/ctavrin/CTavrin.Ini: read first, every key the
// file in use holds overrides them. Only the file in use is ever written.
struct SettingsFiles {
    static const QString kAdminDefaults; // "/etc/ctavrin/CTavrin.Ini"

    QString path;          // the file in use
    QString adminDefaults; // the administrator's defaults; none when empty
    bool named = false;    // named by "--config": it must exist

    // `config` is the value of "--config", or empty; programDir ends in a separator.
    static SettingsFiles find(const QString& config, const QString& programDir,
                              const QString& adminDefaults = kAdminDefaults);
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
// Sistema". Each setting is one row of one table (settings.cpp): its key, the member that
// holds its value here, its default, how its text reads and is checked, the message when
// the text is wrong, and whether the "Configuração" tab shows it. The window,
// ctavrin-receive, "Testar conexão" and the service's transport all read and write them
// through this table; a member's name mirrors its key's spelling.
struct Settings {
    static const QString kSection;  // "Parametros do Sistema"
    static const QString kFileName; // "CTavrin.Ini"

    // Every setting at its default; the database's path, which lies beside the program,
    // empty.
    Settings();

    // On the "Configuração" tab, in its order: the service's address and login, the
    // database's server (empty: the embedded engine) and path.
    QString baseUrl;
    QString emailAut;
    QString passAut;
    QString hostTavrin;
    QString bancoTavrin;
    // The database login; only in the file.
    QString userTavrin;
    QString passTavrin;
    // Only in the file: the administrator lets the e-mail and password go over http to
    // another machine; a PEM file of the company's own certificate authority, trusted for
    // the service besides the machine's store (empty: the store alone); the most megabytes
    // an answer of the service may decode to before the run stops it (0: no limit).
    bool permitirHttp = false;
    QString certificadoCA;
    qint64 limiteRespostaMB = 0;
    // What the window remembers between starts, from the user's file only: the tax numbers
    // received last, newest first; its size as "<width>x<height>" when it is not maximized;
    // whether it was closed maximized; the grids' column widths in pixels, separated by
    // commas. Empty when absent.
    QStringList ultimosCedentes;
    QString janela;
    bool janelaMaximizada = false;
    QString colunasOperacoes;
    QString colunasTitulos;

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

    // Why the settings cannot be taken as they are (the file cannot be read, is another
    // program's, or a setting's text is wrong), in a message that names the file or the key;
    // empty when they can. No run starts while it says something.
    QString problem;

    // The settings the service client reads at each request.
    service::Settings serviceSettings() const;

    // The table. A row's member is one of the members above.
    using Member = std::variant<QString Settings::*, bool Settings::*, qint64 Settings::*,
                                QStringList Settings::*>;
    // Where a setting is read from and who writes it: the "Configuração" tab ("Salvar"); the
    // file alone (an administrator, or a script); the window, which remembers it for the
    // user (never the administrator's defaults).
    enum class Place { Form, File, Window };
    struct Row {
        QString key;
        Member member;
        Place place;
        // The default as the file would hold it; besideProgram: a file name in the program's
        // folder.
        QString defaultText = {};
        bool besideProgram = false;
        // A password: systemd's credential and the session's keyring come before the file.
        bool password = false;
        // A text taken without the blanks around it (a path); other texts as written.
        bool trimmed = false;
        // A number's range; a list's length at most (the items past it are dropped).
        qint64 least = 0;
        qint64 most = 0;
        // A number that does not read or is out of range takes its default, and the settings
        // this problem, with %1 the key and %2 the text.
        QString wrongNumber = {};
        // Checks the value read; returns why it is wrong, in a message naming the key, or
        // empty.
        QString (*check)(const Settings& settings, const QString& key) = nullptr;
    };
    static const std::vector<Row>& rows();
    // The row of a member (each member has one).
    static const Row& row(Member member);
    static QString key(Member member) { return row(member).key; }
    // The value's text as the file holds it.
    QString text(Member member) const;

    // The list of recent tax numbers with `taxNumber` put first, without repeats, at most
    // as long as the row allows.
    static QStringList withRecent(QStringList recent, const QString& taxNumber);

    // Reads every setting from the file in use, each missing one taking the administrator's
    // default, then the program's. programDir ends in a separator; the program's default
    // database lies there. A file named by "--config" that does not exist is a problem.
    // Each password is the first found of: systemd's credential ($CREDENTIALS_DIRECTORY/
    // <key>); the session keyring's entry for the file in use (a keyring that is locked,
    // absent or slow counts as none: see keyring::read); the settings file.
    static Settings read(const SettingsFiles& files, const QString& programDir);
    // The same from one file, without the administrator's defaults.
    static Settings read(const QString& path, const QString& programDir);

    // Writing. Each key is a whole write of the file (IniFile's rules): a key that cannot be
    // written raises IniFile's error, and the keys after it are not written.

    // The settings of the "Configuração" tab, in its order. When the settings hold a
    // password, the file is then made readable and writable by its owner only.
    void writeForm(IniFile& ini) const;
    // The window's "Salvar": the same, but with the passwords kept in the session's keyring
    // when one answers, and written empty in the file: the form's always, the database's
    // (not on the form) when the file holds its key and no credential gives it. Where no
    // keyring answers, writeForm as it is. Returns whether the keyring keeps the passwords.
    bool saveForm(IniFile& ini) const;
    // ctavrin-receive --save-passwords-to-keyring: the passwords the file at `path` holds
    // (not empty) are stored in the keyring, then written empty in the file. Returns empty
    // text when done, with the keys moved in `moved` (none when the file held none);
    // otherwise why not, in Portuguese, and the file is left as it was, byte for byte.
    static QString savePasswordsToKeyring(const QString& path, QStringList& moved);
    // These members of the settings, in the file at `path`.
    void write(const QString& path, const std::vector<Member>& members) const;
};

} // namespace ctavrin
