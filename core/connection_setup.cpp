/*
 * Copies the settings' login, server and database into a connection's named parameters, and
 * compares those parameters back against the settings.
 */
#include "connection_setup.h"

#include "reception/connection.h"

namespace ctavrin {

namespace {

// The connection's parameter names.
const QString kUser = QStringLiteral("User_Name");
const QString kPassword = QStringLiteral("Password");
const QString kServer = QStringLiteral("Server");
const QString kDatabase = QStringLiteral("DataBase");

} // namespace

void ConfiguraConexao(TConnection& conexao, const Settings& settings) {
    conexao.SetParam(kUser, settings.userTavrin);
    conexao.SetParam(kPassword, settings.passTavrin);
    conexao.SetParam(kServer, settings.hostTavrin);
    conexao.SetParam(kDatabase, settings.bancoTavrin);
}

void AbreConexao(TConnection& conexao, const Settings& settings) {
    ConfiguraConexao(conexao, settings);
    conexao.Open();
}

bool MesmoBanco(const TConnection& conexao, const Settings& settings) {
    // Only server and database are compared, so a changed login or password alone still counts as
    // the same database.
    return conexao.Param(kServer) == settings.hostTavrin &&
           conexao.Param(kDatabase) == settings.bancoTavrin;
}

} // namespace ctavrin
