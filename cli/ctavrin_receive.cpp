// ctavrin-receive: the reception run without a window, for schedulers and scripts.
//
//   ctavrin-receive CPF_OU_CNPJ [CPF_OU_CNPJ…] [--config FILE] [--json]
//   ctavrin-receive --save-passwords-to-keyring [--config FILE]
//   ctavrin-receive --version | --help
//
// Reads the settings (see SettingsFiles: --config, CTavrin.Ini beside the program, or the
// user's own file, over the administrator's defaults) and receives each assignor's
// operations exactly as the window's "Pesquisa" does, one after another on one login to
// the service. For each it prints one summary line, prefixed by the tax number when there
// are several; with --json, one JSON object instead (the journal's fields). Exit status: 0
// when every run completed, 2 when the service did not know some assignor and none failed,
// 1 when any failed (the others still run), 64 when the command line is wrong (an unknown
// option, no tax number: the usage goes to stderr), 130 or 143 when SIGINT or SIGTERM
// stopped a run or came before some assignor was received (what was committed before the
// stop is kept, and no further assignor is received; a signal once the work is done stops
// nothing; a second signal of the same kind ends the program at once, and the operation
// in progress leaves no trace).
//
// --save-passwords-to-keyring moves the passwords of the settings file in use (the service's
// and the database's) into the session's keyring and writes them empty in the file: 0 when done,
// 1 (the file unchanged) when no keyring answers or the file is not this program's.
#include "common/version.h"
#include "core/cedente.h"
#include "core/connection_setup.h"
#include "core/journal.h"
#include "core/session.h"
#include "core/settings.h"
#include "core/utf8_locale.h"
#include "database/connection.h"
#include "database/errors.h"
#include "stop_signals.h"
#include "terminal.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>

namespace {

using ctavrin::JournalEntry;

constexpr int kOk = 0;
constexpr int kFailure = 1;
constexpr int kUnknownAssignor = 2;
constexpr int kUsage = 64; // the command line is wrong (EX_USAGE)

// %1 and %2: the keys of the two passwords.
const char kUsageText[] =
    "uso: ctavrin-receive CPF_OU_CNPJ [CPF_OU_CNPJ...] [--config ARQUIVO] [--json]\n"
    "     ctavrin-receive --save-passwords-to-keyring [--config ARQUIVO]\n"
    "     ctavrin-receive --version | --help\n"
    "\n"
    "Recebe as operações de cada cedente e grava as novas no banco, como \"Pesquisa\" na\n"
    "janela; vários cedentes são recebidos um após o outro, com um só login no serviço.\n"
    "  --config ARQUIVO  as configurações (em vez de CTavrin.Ini ao lado do programa ou\n"
    "                    em ~/.config/CTavrin)\n"
    "  --json            um objeto JSON por cedente em vez da linha de resumo\n"
    "  --save-passwords-to-keyring\n"
    "                    guarda as senhas do arquivo de configuração (%1, %2)\n"
    "                    no chaveiro da sessão e as apaga do arquivo; sem chaveiro, sai\n"
    "                    com 1 e não altera nada\n"
    "  --version         a versão do programa\n"
    "  --help            este texto\n"
    "Senhas: a primeira encontrada em $CREDENTIALS_DIRECTORY/%1 (e %2), no\n"
    "chaveiro da sessão, no arquivo de configuração.\n"
    "Status de saída: 0 todas concluídas, 2 algum cedente não localizado e nenhuma falha,\n"
    "1 alguma falha, 64 linha de comando errada, 130 ou 143 interrompida por SIGINT ou\n"
    "SIGTERM.\n";

std::string usageText() {
    using ctavrin::Settings;
    return QString::fromUtf8(kUsageText)
        .arg(Settings::key(&Settings::passAut), Settings::key(&Settings::passTavrin))
        .toStdString();
}

// A command line that is not one: the usage on standard error.
int usage() {
    std::cerr << usageText();
    return kUsage;
}

struct CommandLine {
    QStringList taxNumbers; // as typed
    QString config;
    bool json = false;
    bool saveToKeyring = false; // --save-passwords-to-keyring: no tax number, no --json
};

std::optional<CommandLine> parse(const QStringList& args) {
    CommandLine line;
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--config") && i + 1 < args.size())
            line.config = args[++i];
        else if (args[i] == QLatin1String("--json"))
            line.json = true;
        else if (args[i] == QLatin1String("--save-passwords-to-keyring"))
            line.saveToKeyring = true;
        else if (!args[i].startsWith(QLatin1String("--")))
            line.taxNumbers << args[i];
        else
            return std::nullopt;
    }
    if (line.saveToKeyring)
        return line.taxNumbers.isEmpty() && !line.json ? std::optional(line) : std::nullopt;
    if (line.taxNumbers.isEmpty())
        return std::nullopt;
    return line;
}

// What is printed of one assignor's run on standard output.
struct Output {
    bool json = false;
    bool prefixed = false; // several assignors: each line names its own

    std::string operator()(const JournalEntry& e) const {
        if (json)
            return e.toJson().toStdString() + "\n";
        const std::string head = (prefixed ? e.cedente.toStdString() + ": " : std::string()) +
                                 "Operações na resposta: " + std::to_string(e.operacoesResposta);
        // A count would claim what the database may not hold.
        if (e.outcomeUnknown)
            return head + "; já registradas: " + std::to_string(e.jaRegistradas) +
                   "; novas gravadas e títulos gravados: o resultado da última gravação não é "
                   "conhecido; a próxima recepção completa o que faltar\n";
        return head + "; novas gravadas: " + std::to_string(e.novas) +
               "; já registradas: " + std::to_string(e.jaRegistradas) +
               "; títulos gravados: " + std::to_string(e.titulos) + "\n";
    }
};

// The status of the whole call from each assignor's result.
class Status {
public:
    void tally(const QString& resultado) {
        if (resultado == JournalEntry::CedenteNaoLocalizado)
            m_unknown = true;
        else if (resultado == JournalEntry::Interrompida || resultado == JournalEntry::Cancelada)
            m_stopped = true;
        else if (resultado != JournalEntry::Concluida)
            m_failed = true;
    }
    // A signal stopped a run, or came before some assignor was received.
    void stopped() { m_stopped = true; }
    // A signal that came once the work was done stops nothing: the call ends as it would have.
    int value(int signalNumber) const {
        if (signalNumber != 0 && m_stopped)
            return 128 + signalNumber;
        return m_failed ? kFailure : m_unknown ? kUnknownAssignor : kOk;
    }

private:
    bool m_failed = false;
    bool m_unknown = false;
    bool m_stopped = false;
};

int receive(const CommandLine& line, ctavrin::cli::StopSignals& signals, const Output& output);
int saveToKeyring(const CommandLine& line);

} // namespace

int main(int argc, char* argv[]) {
    // Only the version, or the usage asked for: no settings, no database.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("ctavrin-receive %s\n", ctavrin::kVersion);
        return kOk;
    }
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(usageText().c_str(), stdout);
        return kOk;
    }
    ctavrin::useUtf8Locale();
    int status = kFailure;
    {
        // Before any thread starts; it prints nothing until a session is under way, when
        // the command line has said how.
        Output output;
        ctavrin::cli::StopSignals signals([&output](const JournalEntry& e) { return output(e); });
        QCoreApplication application(argc, argv);
        ctavrin::quietDriverNoise();
        const std::optional<CommandLine> line = parse(QCoreApplication::arguments());
        if (!line)
            return usage();
        if (line->saveToKeyring)
            return saveToKeyring(*line);
        output = {line->json, line->taxNumbers.size() > 1};
        status = receive(*line, signals, output);
    }
    // Every connection is closed by now; let the database client end cleanly.
    ctavrin::ClientLibrary::Shutdown();
    return status;
}

namespace {

QString programFolder() {
    QString programDir = QDir::toNativeSeparators(QCoreApplication::applicationDirPath());
    if (!programDir.endsWith(QDir::separator()))
        programDir += QDir::separator();
    return programDir;
}

// --save-passwords-to-keyring: what was moved on standard output, why nothing was on
// standard error. Never a password.
int saveToKeyring(const CommandLine& line) {
    const QString path = ctavrin::SettingsFiles::find(line.config, programFolder()).path;
    const QString name = QDir::toNativeSeparators(path);
    QStringList moved;
    QString error;
    try {
        error = ctavrin::Settings::savePasswordsToKeyring(path, moved);
    } catch (const std::exception& e) {
        // The keyring holds them; the file could not be written.
        error = QStringLiteral("As senhas foram guardadas no chaveiro da sessão, mas o arquivo "
                               "de configuração %1 não pôde ser alterado: %2")
                    .arg(name, QString::fromUtf8(e.what()));
    }
    if (!error.isEmpty()) {
        std::cerr << error.toStdString() << std::endl;
        return kFailure;
    }
    if (moved.isEmpty())
        std::cout << QStringLiteral("Nenhuma senha no arquivo de configuração %1: nada a guardar "
                                    "no chaveiro da sessão.")
                         .arg(name)
                         .toStdString()
                  << std::endl;
    else
        std::cout << QStringLiteral("Senhas guardadas no chaveiro da sessão (%1) e apagadas do "
                                    "arquivo de configuração %2.")
                         .arg(moved.join(QStringLiteral(", ")), name)
                         .toStdString()
                  << std::endl;
    return kOk;
}

int receive(const CommandLine& line, ctavrin::cli::StopSignals& signals, const Output& output) {
    const QString programDir = programFolder();
    const ctavrin::Settings settings =
        ctavrin::Settings::read(ctavrin::SettingsFiles::find(line.config, programDir), programDir);
    if (!settings.problem.isEmpty()) {
        // Its defaults would point the run at another database or service.
        std::cerr << settings.problem.toStdString() << std::endl;
        return kFailure;
    }
    ctavrin::ReceptionSession session(settings, programDir + QStringLiteral("libfbclient.so"));
    session.SetJournal(ctavrin::Journal(), QStringLiteral("ctavrin-receive"));
    signals.follow(&session);
    struct Forget {
        ctavrin::cli::StopSignals& signals;
        ~Forget() { signals.follow(nullptr); }
    } forget{signals};

    ctavrin::cli::TerminalObserver observer;
    Status status;
    for (const QString& typed : line.taxNumbers) {
        if (signals.stoppedBy() != 0) {
            status.stopped();
            break;
        }
        observer.prefix = output.prefixed ? typed.toStdString() + ": " : std::string();
        // Punctuation and lower case allowed, as the window takes them; anything but a CPF or
        // a CNPJ whose check digits match is refused before anything is sent.
        QString why;
        const QString taxNumber = ctavrin::checkedTaxNumber(typed, why);
        if (taxNumber.isEmpty()) {
            observer.showMessage(why.toStdString());
            status.tally(JournalEntry::Erro);
            if (output.prefixed || output.json) {
                JournalEntry refused;
                refused.inicio = refused.fim = QDateTime::currentDateTime();
                refused.programa = QStringLiteral("ctavrin-receive");
                refused.cedente = typed;
                refused.resultado = JournalEntry::Erro;
                refused.mensagem = why;
                std::cout << output(refused) << std::flush;
            }
            continue;
        }
        observer.prefix = output.prefixed ? taxNumber.toStdString() + ": " : std::string();
        bool printed = true;
        try {
            const auto summary = session.Receive(taxNumber.toStdString(), observer);
            observer.endProgress();
            if (summary.stopped)
                observer.showMessage(summary.leftToServer
                                         ? "Recepção interrompida. " +
                                               session.LastEntry().mensagem.toStdString()
                                         : std::string("Recepção interrompida"));
        } catch (const ctavrin::SilentAbort&) {
            // The observer showed the service's message. One assignor alone keeps the line
            // off standard output, as a failed run's.
            printed = output.prefixed || output.json;
        } catch (const std::exception& e) {
            observer.showMessage(e.what());
            printed = output.prefixed || output.json;
        }
        const JournalEntry entry = session.LastEntry();
        status.tally(entry.resultado);
        if (printed)
            std::cout << output(entry) << std::flush;
        // The journal is a convenience: a line it could not take fails nothing, and is said.
        if (!session.journalProblem().isEmpty())
            std::cerr << session.journalProblem().toStdString() << std::endl;
    }
    return status.value(signals.stoppedBy());
}

} // namespace
