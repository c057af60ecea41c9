// ctavrin-receive: the reception run without a window, for schedulers and scripts.
//
//   ctavrin-receive TAXNUMBER [--config FILE]
//   ctavrin-receive --version | --help
//
// Reads the settings file (by default CTavrin.Ini beside the program), receives the
// assignor's operations exactly as the window's "Pesquisa" does, and prints one summary
// line. The tax number is used as typed. Exit status: 0 when the run completed, 2 when
// the service does not know the assignor, 1 on any other failure, 64 when the command line
// is wrong (an unknown option, no tax number: the usage goes to stderr), 130 or 143 when SIGINT
// or SIGTERM stopped it (what was written before the stop is kept; a second signal of the
// same kind ends the program at once, and the operation in progress leaves no trace).
#include "cedente.h"
#include "common/version.h"
#include "reception/connection.h"
#include "reception/errors.h"
#include "session.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include <pthread.h>
#include <unistd.h>

namespace {

constexpr int kOk = 0;
constexpr int kFailure = 1;
constexpr int kUsage = 64; // the command line is wrong (EX_USAGE)
constexpr int kUnknownAssignor = 2;

std::string forTerminal(std::string text) {
    for (char& c : text)
        if (c == '\r')
            c = '\n';
    return text;
}

std::string summaryLine(const ctavrin::reception::RunSummary& summary) {
    return "Operações na resposta: " + std::to_string(summary.operations) +
           "; novas gravadas: " + std::to_string(summary.written) +
           "; já registradas: " + std::to_string(summary.alreadyRecorded) +
           "; títulos gravados: " + std::to_string(summary.titles) + "\n";
}

// The signal that stopped the run, and the session it stops.
std::atomic<int> g_signal{0};
std::mutex g_sessionLock;
ctavrin::ReceptionSession* g_session = nullptr; // under g_sessionLock

void writeAll(int fd, const char* text, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, text, size);
        if (n <= 0)
            return;
        text += n;
        size -= static_cast<std::size_t>(n);
    }
}

// SIGINT and SIGTERM are taken by a thread of their own, not by a handler, so that what
// they do may take locks and write files. The first asks the run to stop before its next
// operation. A second of the same kind does not wait for the run: the database rolls back
// the operation in progress and what was committed stays; the summary line and the
// journal's line say what that is, and the program ends.
class SignalWatcher {
public:
    SignalWatcher() {
        sigemptyset(&m_signals);
        sigaddset(&m_signals, SIGINT);
        sigaddset(&m_signals, SIGTERM);
        // Blocked before any other thread starts, so that every thread inherits it and only
        // this one takes them.
        ::pthread_sigmask(SIG_BLOCK, &m_signals, nullptr);
        m_thread = std::thread([this] { watch(); });
    }
    ~SignalWatcher() {
        m_done.store(true);
        ::pthread_kill(m_thread.native_handle(), SIGTERM);
        m_thread.join();
    }
    SignalWatcher(const SignalWatcher&) = delete;
    SignalWatcher& operator=(const SignalWatcher&) = delete;

private:
    void watch() {
        for (;;) {
            int signalNumber = 0;
            if (::sigwait(&m_signals, &signalNumber) != 0 || m_done.load())
                return;
            const std::lock_guard lock(g_sessionLock);
            if (g_signal.load() == signalNumber)
                endNow(signalNumber);
            g_signal.store(signalNumber);
            if (g_session != nullptr)
                g_session->RequestStop(ctavrin::ReceptionSession::StopCause::Interrupted);
        }
    }

    [[noreturn]] static void endNow(int signalNumber) {
        if (g_session != nullptr)
            if (const auto kept = g_session->EncerraAgora()) {
                const std::string line = summaryLine(*kept);
                writeAll(STDOUT_FILENO, line.data(), line.size());
                const QString problem = g_session->journalProblem();
                if (!problem.isEmpty()) {
                    const std::string text = "\n" + problem.toStdString();
                    writeAll(STDERR_FILENO, text.data(), text.size());
                }
            }
        static const char kStopped[] = "\nRecepção interrompida\n";
        writeAll(STDERR_FILENO, kStopped, sizeof kStopped - 1);
        ::_exit(128 + signalNumber);
    }

    sigset_t m_signals{};
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

// Shows the run's messages on standard error, and its progress there when it is a
// terminal.
class TerminalObserver : public ctavrin::ReceptionObserver {
public:
    void showMessage(const std::string& text) override {
        endProgress();
        std::cerr << forTerminal(text) << std::endl;
    }
    void connecting() override { show("Conectando ao serviço", true); }
    void receiving(std::uint64_t bytes) override {
        show("Recebendo operações: " + std::to_string(bytes / 1024) + " KB", false);
    }
    void retrying(int, std::chrono::milliseconds wait) override {
        show("Nova tentativa em " + std::to_string((wait.count() + 999) / 1000) + " s", true);
    }
    void writing(int number, int total) override {
        show("Gravando operação " + std::to_string(number) + " de " + std::to_string(total),
             number == total);
    }
    void endProgress() {
        if (m_shown)
            std::fputs("\n", stderr);
        m_shown = false;
    }

private:
    void show(const std::string& text, bool always) {
        if (!m_terminal)
            return;
        const auto now = std::chrono::steady_clock::now();
        if (!always && now - m_last < std::chrono::milliseconds(200))
            return;
        m_last = now;
        std::fprintf(stderr, "\r\033[K%s", text.c_str());
        std::fflush(stderr);
        m_shown = true;
    }

    bool m_terminal = ::isatty(STDERR_FILENO) == 1;
    bool m_shown = false;
    std::chrono::steady_clock::time_point m_last{};
};

const char kUsageText[] =
    "uso: ctavrin-receive CPF_OU_CNPJ [--config ARQUIVO]\n"
    "     ctavrin-receive --version | --help\n"
    "\n"
    "Recebe as operações do cedente e grava as novas no banco, como \"Pesquisa\" na janela.\n"
    "  --config ARQUIVO  as configurações (em vez de CTavrin.Ini ao lado do programa)\n"
    "  --version         a versão do programa\n"
    "  --help            este texto\n"
    "Status de saída: 0 concluída, 2 cedente não localizado, 1 falha, 64 linha de comando\n"
    "errada, 130 ou 143 interrompida por SIGINT ou SIGTERM.\n";

// A command line that is not one: the usage on standard error.
int usage() {
    std::cerr << kUsageText;
    return kUsage;
}

int stoppedStatus(int status) {
    const int signalNumber = g_signal.load();
    return signalNumber != 0 ? 128 + signalNumber : status;
}

} // namespace

int receive(int argc, char* argv[]);

int main(int argc, char* argv[]) {
    // Only the version, or the usage asked for: no settings, no database.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("ctavrin-receive %s\n", ctavrin::kVersao);
        return kOk;
    }
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(kUsageText, stdout);
        return kOk;
    }
    int status = kFailure;
    {
        const SignalWatcher watcher;
        status = receive(argc, argv);
    }
    // Every connection is closed by now; let the database client end cleanly.
    ctavrin::TClientLibrary::Shutdown();
    return status;
}

int receive(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    QString taxNumber;
    QString configPath;
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--config") && i + 1 < args.size())
            configPath = args[++i];
        else if (taxNumber.isNull() && !args[i].startsWith(QLatin1String("--")))
            taxNumber = args[i];
        else
            return usage();
    }
    if (taxNumber.isEmpty())
        return usage();
    // Punctuation allowed, as the window takes it; anything but a CPF's 11 digits or a
    // CNPJ's 14 is refused before anything is sent.
    QString erro;
    taxNumber = ctavrin::cedenteValido(taxNumber, erro);
    if (taxNumber.isEmpty()) {
        std::cerr << erro.toStdString() << std::endl;
        return kFailure;
    }

    QString programDir = QDir::toNativeSeparators(QCoreApplication::applicationDirPath());
    if (!programDir.endsWith(QDir::separator()))
        programDir += QDir::separator();
    if (configPath.isEmpty()) {
        configPath = programDir + ctavrin::Settings::FileName;
    } else if (!QFileInfo(configPath).exists()) {
        // A file named on purpose must be the one used: its defaults would point the run
        // at another database or service.
        std::cerr << "Arquivo de configuração não encontrado: " << configPath.toStdString()
                  << std::endl;
        return kFailure;
    }

    const ctavrin::Settings settings = ctavrin::Settings::read(configPath, programDir);
    if (!settings.problema.isEmpty()) {
        // Its defaults would point the run at another database or service.
        std::cerr << settings.problema.toStdString() << std::endl;
        return kFailure;
    }
    ctavrin::ReceptionSession session(settings, programDir + QStringLiteral("libfbclient.so"));
    session.Registra(ctavrin::Journal(), QStringLiteral("ctavrin-receive"));
    {
        const std::lock_guard lock(g_sessionLock);
        g_session = &session;
        if (g_signal.load() != 0)
            session.RequestStop(ctavrin::ReceptionSession::StopCause::Interrupted);
    }
    struct Forget {
        ~Forget() {
            const std::lock_guard lock(g_sessionLock);
            g_session = nullptr;
        }
    } forget;

    TerminalObserver observer;
    // The journal is a convenience: a line it could not take fails nothing, and is said once.
    struct SayJournal {
        const ctavrin::ReceptionSession& session;
        ~SayJournal() {
            if (!session.journalProblem().isEmpty())
                std::cerr << session.journalProblem().toStdString() << std::endl;
        }
    } sayJournal{session};
    try {
        const auto summary = session.Receive(taxNumber.toStdString(), observer);
        observer.endProgress();
        std::cout << summaryLine(summary) << std::flush;
        if (summary.stopped || g_signal.load() != 0) {
            std::cerr << "Recepção interrompida" << std::endl;
            return stoppedStatus(kFailure);
        }
        return kOk;
    } catch (const ctavrin::SilentAbort&) {
        return stoppedStatus(kUnknownAssignor);
    } catch (const std::exception& e) {
        observer.endProgress();
        std::cerr << forTerminal(e.what()) << std::endl;
        return stoppedStatus(kFailure);
    }
}
