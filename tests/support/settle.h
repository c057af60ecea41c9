#pragma once

// Waiting for what the grids read off the window's thread: the browse queries answer between
// two events, so a test turns the events until they have nothing under way.
#include "browse/browse_query.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <functional>
#include <initializer_list>
#include <vector>

namespace ctavrin::test {

// Turns the events until `done` holds, and once more for what its last event queued (a
// box); false after `timeoutMs`.
inline bool turnUntil(const std::function<bool()>& done, int timeoutMs = 30000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    QCoreApplication::processEvents();
    return true;
}

// Until the queries have no reading, sort, search or page under way.
inline bool settleQueries(std::initializer_list<const TBrowseQuery*> queries,
                          int timeoutMs = 30000) {
    const std::vector<const TBrowseQuery*> all(queries);
    return turnUntil(
        [&] {
            for (const TBrowseQuery* query : all)
                if (!query->Idle())
                    return false;
            return true;
        },
        timeoutMs);
}

// Every row's value of the field, in the query's order, each page read as it is asked for.
inline std::vector<QVariant> fieldValues(const TBrowseQuery& query, const QString& field) {
    std::vector<QVariant> values;
    for (int row = 0; row < query.RecordCount(); ++row) {
        if (!query.Holds(row)) {
            query.Value(row, field);
            settleQueries({&query});
        }
        values.push_back(query.Value(row, field));
    }
    return values;
}

} // namespace ctavrin::test
