// What a BlockWriter keeps between writes: statements prepared in the caller's
// transaction, and statement texts made for the connection's columns.

#include "packed_rows.h"

#include <QSqlError>
#include <QSqlQuery>

namespace ctavrin {

using namespace writes;

BlockWriter::BlockWriter(TConnection& connection) : m_connection(connection) {}

BlockWriter::~BlockWriter() = default;

QSqlQuery& BlockWriter::prepared(const QString& sql, std::unique_ptr<QSqlQuery>& own) {
    auto prepare = [&](QSqlQuery& query) {
        if (!query.prepare(sql))
            fail(errorText(query.lastError()));
    };
    // The Qt driver binds a prepared statement to the transaction it ran in, so a kept
    // statement lives only as long as the caller's transaction.
    if (!m_connection.InTransaction()) {
        own = std::make_unique<QSqlQuery>(m_connection.Database());
        prepare(*own);
        return *own;
    }
    if (m_preparedTransaction != m_connection.TransactionId() ||
        m_preparedGeneration != m_connection.Generation()) {
        m_prepared.clear();
        m_preparedTransaction = m_connection.TransactionId();
        m_preparedGeneration = m_connection.Generation();
    }
    std::unique_ptr<QSqlQuery>& kept = m_prepared[sql];
    if (!kept) {
        auto query = std::make_unique<QSqlQuery>(m_connection.Database());
        prepare(*query);
        kept = std::move(query);
    }
    return *kept;
}

void BlockWriter::resetForConnection() {
    if (m_textsGeneration == m_connection.Generation())
        return;
    m_texts.clear();
    if (m_packer)
        m_packer->Reset();
    m_textsGeneration = m_connection.Generation();
}

} // namespace ctavrin
