#pragma once

#include "core/settings.h"

#include <QString>

namespace ctavrin {

// What "Testar conexão" found.
struct ConnectionTestResult {
    bool serviceOk = false;
    bool databaseOk = false;
    QString text; // one line for the service, one for the database
};

// Logs in to the service and opens the database with these settings, receiving nothing:
// the service with a client of its own that gives up soon, the database through the client
// library at clientLibraryPath (or the system's), reading a row of each table the program
// uses. Runs on any thread; never throws.
ConnectionTestResult testConnection(const Settings& settings, const QString& clientLibraryPath);

// The database half of testConnection: throws Error naming what failed (the server, the
// login, the file, a table).
void testDatabase(const Settings& settings, const QString& clientLibraryPath);

} // namespace ctavrin
