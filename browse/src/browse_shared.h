#pragma once

// What a browse query shares with the work it posts to the reader's thread, and the way that
// work hands its results back.

#include "browse/browse_query.h"

#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace ctavrin {

// What the query and the work it posted share across the two threads.
struct TBrowseQuery::Shared {
    // Changes with each reading asked for: work of an older one is not done, and what it
    // found is dropped.
    std::atomic<std::uint64_t> generation{0};
    // Changes each time the rows are replaced: a page read for older rows is dropped.
    std::atomic<std::uint64_t> rows{0};
    // The pages a grid asked for last; a page asked for earlier is not read any more.
    QMutex mutex;
    std::deque<int> wanted;

    void want(int page) {
        const QMutexLocker lock(&mutex);
        wanted.push_back(page);
        while (wanted.size() > static_cast<size_t>(kKeptPages))
            wanted.pop_front();
    }
    bool wants(int page) {
        const QMutexLocker lock(&mutex);
        return std::find(wanted.begin(), wanted.end(), page) != wanted.end();
    }
    void forget() {
        const QMutexLocker lock(&mutex);
        wanted.clear();
    }

    // The keys of the last reading the reader did, in an order by another field than the
    // key (null in the key's own order): what a search posted after that reading is made for.
    void keep(std::uint64_t reading, std::shared_ptr<const std::vector<QVariant>> keys) {
        const QMutexLocker lock(&mutex);
        keysReading = reading;
        lastKeys = std::move(keys);
    }
    std::shared_ptr<const std::vector<QVariant>>
    keysOf(std::uint64_t reading, std::shared_ptr<const std::vector<QVariant>> otherwise) {
        const QMutexLocker lock(&mutex);
        return keysReading == reading ? lastKeys : otherwise;
    }
    std::uint64_t keysReading = 0;
    std::shared_ptr<const std::vector<QVariant>> lastKeys;
};

namespace browse {

// Runs `f` on the query's thread, between two of its events.
template <class F> void deliver(TBrowseQuery* query, F f) {
    QMetaObject::invokeMethod(query, std::move(f), Qt::QueuedConnection);
}

} // namespace browse
} // namespace ctavrin
