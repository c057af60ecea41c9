#pragma once

#include "core/settings.h"

#include <QString>

namespace ctavrin {

// What "Testar conexão" found.
struct ResultadoTeste {
    bool servicoOk = false;
    bool bancoOk = false;
    QString texto; // one line for the service, one for the database
};

// Logs in to the service and opens the database with these settings, receiving nothing:
// the service with a client of its own that gives up soon, the database through the client
// library at clientLibraryPath (or the system's), reading a row of each table the program
// uses. Runs on any thread; never throws.
ResultadoTeste TestaConexao(const Settings& settings, const QString& clientLibraryPath);

// The database half of TestaConexao: throws Error naming what failed (the server, the
// login, the file, a table).
void TestaBanco(const Settings& settings, const QString& clientLibraryPath);

} // namespace ctavrin
