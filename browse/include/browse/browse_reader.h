#pragma once

#include <QStringList>

#include <functional>
#include <memory>

namespace ctavrin {

class ClientLibrary;
class TConnection;

// The thread on which the grids read the database. It holds a connection of its own, made
// and used on that thread alone (a Qt Sql connection belongs to the thread that opened it),
// with the parameters of the window's connection; the window's thread hands it work and
// hears of the results through queued calls, so that it never waits on the database.
// Work runs one piece at a time, in the order it was posted.
class BrowseReader {
public:
    explicit BrowseReader(const ClientLibrary* clientLibrary = nullptr);
    // Lets the piece of work under way end, drops the rest, and closes the connection.
    ~BrowseReader();
    BrowseReader(const BrowseReader&) = delete;
    BrowseReader& operator=(const BrowseReader&) = delete;

    // The connection's parameters (TConnection::Params), taken before the next piece of work:
    // a connection opened with others is closed first.
    void SetParams(const QStringList& params);
    QStringList Params() const;

    // Runs `work` on the reader's thread with its connection, which the work opens when it
    // needs it (TConnection::EnsureOpen). An exception that leaves the work is dropped: the
    // work reports its own failures.
    void Post(std::function<void(TConnection&)> work);
    // Waits until the work posted before has run. For the end of a query that posted some.
    void Wait();

private:
    class Thread;
    std::unique_ptr<Thread> m_thread;
};

} // namespace ctavrin
