// TTransaction and SavepointScope: a transaction and a savepoint of a connection for as long as
// their guards live.

#include "database/connection.h"

namespace ctavrin {

TTransaction::TTransaction(TConnection& connection) : m_connection(connection) {
    m_connection.StartTransaction();
    m_active = true;
}

TTransaction::~TTransaction() {
    if (!m_active)
        return;
    try {
        m_connection.Rollback();
    } catch (...) {
        // The error that unwinds is the one to report; a rollback that fails leaves the
        // transaction to the server, which undoes it when the connection goes.
    }
}

void TTransaction::Commit() {
    m_active = false;
    m_connection.Commit();
}

void TTransaction::Rollback() {
    m_active = false;
    m_connection.Rollback();
}

SavepointScope::SavepointScope(TConnection& connection, QString name)
    : m_connection(connection), m_name(std::move(name)) {
    m_connection.Savepoint(m_name);
    m_active = true;
}

SavepointScope::~SavepointScope() {
    if (!m_active)
        return;
    try {
        m_connection.RollbackToSavepoint(m_name);
        m_connection.ReleaseSavepoint(m_name);
    } catch (...) {
        // As for TTransaction: the first error is the one that counts.
    }
}

void SavepointScope::Release() {
    m_active = false;
    m_connection.ReleaseSavepoint(m_name);
}

} // namespace ctavrin
