// ctavrin-receive: the reception run without a window, for schedulers and scripts.
//
//   ctavrin-receive TAXNUMBER [--config FILE]
//
// Reads the settings file (by default CTavrin.Ini beside the program), receives the
// assignor's operations exactly as the window's "Pesquisa" does, and prints one summary
// line. The tax number is used as typed. Exit status: 0 when the run completed, 2 when
// the service does not know the assignor, 1 on any other failure.
#include "reception/connection.h"
#include "reception/errors.h"
#include "reception/run.h"
#include "reception/writer.h"
#include "service/service_client.h"
#include "settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <chrono>
#include <utility>
#include <cstdio>
#include <iostream>
#include <string>

#include <unistd.h>

namespace {

constexpr int kOk = 0;
constexpr int kFailure = 1;
constexpr int kUnknownAssignor = 2;

std::string forTerminal(std::string text) {
    for (char& c : text)
        if (c == '\r')
            c = '\n';
    return text;
}

// Shows the run's messages on standard error, and its progress there when it is a
// terminal.
class TerminalObserver : public ctavrin::reception::RunObserver {
public:
    void showMessage(const std::string& text) override {
        endProgress();
        std::cerr << forTerminal(text) << std::endl;
    }
    void progress(int done, int total) override {
        if (!m_terminal)
            return;
        const auto now = std::chrono::steady_clock::now();
        if (done != total && now - m_last < std::chrono::milliseconds(200))
            return;
        m_last = now;
        std::fprintf(stderr, "\rOperações: %d de %d", done, total);
        std::fflush(stderr);
        m_shown = true;
    }
    void endProgress() {
        if (m_shown)
            std::fputs("\n", stderr);
        m_shown = false;
    }

private:
    bool m_terminal = ::isatty(STDERR_FILENO) == 1;
    bool m_shown = false;
    std::chrono::steady_clock::time_point m_last{};
};

int usage() {
    std::cerr << "uso: ctavrin-receive CPF_OU_CNPJ [--config ARQUIVO]\n";
    return kFailure;
}

} // namespace

int receive(int argc, char* argv[]);

int main(int argc, char* argv[]) {
    const int status = receive(argc, argv);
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

    QString programDir = QDir::toNativeSeparators(QCoreApplication::applicationDirPath());
    if (!programDir.endsWith(QDir::separator()))
        programDir += QDir::separator();
    if (configPath.isEmpty()) {
        configPath = programDir + ctavrin::Settings::FileName;
    } else if (!QFileInfo(configPath).isFile() || !QFileInfo(configPath).isReadable()) {
        // A file named on purpose must be the one used: its defaults would point the run
        // at another database or service.
        std::cerr << "Arquivo de configuração não encontrado: " << configPath.toStdString()
                  << std::endl;
        return kFailure;
    }
    const ctavrin::Settings settings = ctavrin::Settings::read(configPath, programDir);

    TerminalObserver observer;
    try {
        ctavrin::TClientLibrary clientLibrary;
        clientLibrary.SetVendorLib(programDir + QStringLiteral("libfbclient.so"));
        ctavrin::TConnection Tavrin(&clientLibrary);
        Tavrin.SetParam(QStringLiteral("User_Name"), settings.userTavrin);
        Tavrin.SetParam(QStringLiteral("Password"), settings.passTavrin);
        Tavrin.SetParam(QStringLiteral("Server"), settings.hostTavrin);
        Tavrin.SetParam(QStringLiteral("DataBase"), settings.bancoTavrin);
        Tavrin.Open();
        ctavrin::TAddRegistros AddRegistros(Tavrin);
        ctavrin::TIncTitulos IncTitulos(Tavrin);

        ctavrin::service::ServiceClient servico;
        const ctavrin::service::Settings servicoSettings{settings.baseUrl.toStdString(),
                                                         settings.emailAut.toStdString(),
                                                         settings.passAut.toStdString()};
        auto fetch = [&](const std::string& chave) {
            servico.getOperacoes(servicoSettings, chave);
            return std::move(servico.RESTResponse1.Content);
        };
        ctavrin::reception::ReceptionRun run(Tavrin, AddRegistros, IncTitulos);
        const auto summary = run.Execute(taxNumber.toStdString(), fetch, observer);
        observer.endProgress();
        std::cout << "Operações na resposta: " << summary.operations
                  << "; novas gravadas: " << summary.written
                  << "; já registradas: " << summary.alreadyRecorded
                  << "; títulos gravados: " << summary.titles << std::endl;
        return kOk;
    } catch (const ctavrin::SilentAbort&) {
        return kUnknownAssignor;
    } catch (const std::exception& e) {
        observer.endProgress();
        std::cerr << forTerminal(e.what()) << std::endl;
        return kFailure;
    }
}
