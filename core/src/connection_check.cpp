/*
 * Tests the settings' service login and database, writing one line about each. testConnection
 * first returns early when a password cannot be reached. Otherwise it tests the service with a
 * client of its own that gives up soon, then opens the database and probes each table the program
 * uses. Both tests always run, and each sets its own flag in the result.
 */
#include "core/connection_check.h"

#include "core/connection_setup.h"
#include "database/connection.h"
#include "database/errors.h"
#include "service/errors.h"
#include "service/service_client.h"

#include <QSqlError>
#include <QSqlQuery>

namespace ctavrin {

namespace {

// The tables the program reads and writes.
constexpr const char* kTables[] = {"operacoes_aditivos", "operacoes_titulos", "sacados"};

// ok is set only when the login is accepted; every other path leaves it as it was.
QString testService(const Settings& settings, bool& ok) {
    // A Base URL the login refuses sends nothing: the reason is all there is to say.
    if (const std::string refusal = service::baseUrlRefusal(settings.serviceSettings());
        !refusal.empty())
        return QStringLiteral("Serviço: não testado. ") + QString::fromStdString(refusal);
    try {
        // A client of its own that gives up soon: no retries, short time limits.
        service::TransportOptions options;
        options.connectTimeout = std::chrono::seconds(10);
        options.stallTimeout = std::chrono::seconds(15);
        // With no retry waits and short limits, a test of an unreachable service answers within
        // seconds.
        options.retryWaits.clear();
        service::ServiceClient client(options);
        const std::string token = client.GetToken(settings.serviceSettings());
        // An empty token without an exception is reported with the status code of the client's
        // last response.
        if (token.empty())
            return QStringLiteral("Serviço: login recusado (HTTP %1). Confira o e-mail e a "
                                  "senha de autenticação.")
                .arg(client.RESTResponse1.StatusCode);
        ok = true;
        return QStringLiteral("Serviço: login aceito.");
    } catch (const service::LoginRefused& e) {
        return QStringLiteral("Serviço: login recusado. Confira o e-mail e a senha de "
                              "autenticação.\r%1")
            .arg(QString::fromUtf8(e.what()));
    } catch (const std::exception& e) {
        return QStringLiteral("Serviço: sem resposta. Confira a Base URL e a rede.\r%1")
            .arg(QString::fromUtf8(e.what()));
    }
}

} // namespace

// Raises at the first table that cannot be read, and the message names that table.
void testDatabase(const Settings& settings, const QString& clientLibraryPath) {
    ClientLibrary library;
    library.SetVendorLib(clientLibraryPath);
    TConnection connection(&library);
    openConnection(connection, settings);
    for (const char* table : kTables) {
        QSqlQuery query(connection.Database());
        // "first 1" reads at most one row, so a large table costs little to probe.
        if (!query.exec(QStringLiteral("select first 1 1 from %1").arg(QLatin1String(table))))
            throw Error(QStringLiteral("tabela %1: %2")
                            .arg(QLatin1String(table), errorText(query.lastError()))
                            .toStdString());
    }
    connection.Close();
}

ConnectionTestResult testConnection(const Settings& settings, const QString& clientLibraryPath) {
    ConnectionTestResult r;
    // When a password cannot be reached, neither test runs and the text holds only that reason.
    if (const QString outOfReach = settings.passwordsOutOfReach(); !outOfReach.isEmpty()) {
        r.text = outOfReach;
        return r;
    }
    // A failed service test does not stop the database test.
    const QString serviceLine = testService(settings, r.serviceOk);
    QString databaseLine;
    try {
        testDatabase(settings, clientLibraryPath);
        r.databaseOk = true;
        databaseLine = QStringLiteral("Banco de dados: aberto.");
    } catch (const std::exception& e) {
        databaseLine =
            QStringLiteral("Banco de dados: não abriu. Confira o servidor e o caminho do "
                           "banco.\r%1")
                .arg(QString::fromUtf8(e.what()));
    }
    // The two lines are joined by a carriage return.
    r.text = serviceLine + QStringLiteral("\r") + databaseLine;
    return r;
}

} // namespace ctavrin
