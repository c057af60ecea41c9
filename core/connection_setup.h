#pragma once

#include "settings.h"

#include <QString>

namespace ctavrin {

class TConnection;

// The database as the settings name it: the login ("UserTavrin", "PassTavrin"), the server
// ("HostTavrin", empty for the embedded engine) and the path ("BancoTavrin"). The window,
// the reception session (ctavrin-receive's too) and the connection check all set their
// connections up here.

// Gives the connection the settings' login, server and database. Opens nothing.
void ConfiguraConexao(TConnection& conexao, const Settings& settings);
// ConfiguraConexao, then opens the connection. Throws Error with the cause.
void AbreConexao(TConnection& conexao, const Settings& settings);
// Whether the connection is set for the server and database the settings name (a new host
// or path makes the window open the database anew).
bool MesmoBanco(const TConnection& conexao, const Settings& settings);

} // namespace ctavrin
