#pragma once

// What other runs have recorded of an answer since this run looked, for the run that meets
// one of their operations: the ids of the rest of its answer looked up at once, on a
// connection of the run's own, with one statement prepared once for the whole run.

#include "database/connection.h"

#include <QList>
#include <QSet>
#include <QSqlQuery>

#include <memory>
#include <mutex>

namespace ctavrin::reception {

class RecordedElsewhere {
public:
    // The connection is opened, with `like`'s parameters, at the first look-up.
    explicit RecordedElsewhere(const TConnection& like) : m_like(like) {}
    ~RecordedElsewhere();
    RecordedElsewhere(const RecordedElsewhere&) = delete;
    RecordedElsewhere& operator=(const RecordedElsewhere&) = delete;

    // Which of the ids operacoes_aditivos holds now, committed by any run until this moment;
    // each statement executed counts one in `statements`. Raises Error with the engine's
    // text when the look-up fails.
    QSet<qint32> Find(const QList<qint32>& ids, int& statements);

    // Ids per execution: as many as the statement's one text parameter holds (8,000
    // characters, the most a text of the client's UTF8 may take in a statement's message,
    // each id at most 11 of them).
    static constexpr int kIdsPerStatement = 700;

private:
    const TConnection& m_like;
    std::unique_ptr<TConnection> m_connection;
    std::unique_ptr<QSqlQuery> m_query; // prepared once
};

// Ids found recorded by other runs, shared by the run's writes, which add them, and its
// packing thread, which skips them.
class SharedIds {
public:
    void Unite(const QSet<qint32>& ids) {
        const std::lock_guard lock(m_mutex);
        m_ids.unite(ids);
    }
    bool Contains(qint32 id) const {
        const std::lock_guard lock(m_mutex);
        return m_ids.contains(id);
    }

private:
    mutable std::mutex m_mutex;
    QSet<qint32> m_ids;
};

} // namespace ctavrin::reception
