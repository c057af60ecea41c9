#pragma once

#include <QObject>

#include <functional>

class QThread;

namespace ctavrin {

// Work run on a thread of its own while the window's thread goes on turning its events: the
// one way the window takes long work (a reception, "Testar conexão") off its thread. Waiting
// for it either turns the events (wait) or goes on at once and hears of the end (finished).
// Deleting it waits for the work to end.
class BackgroundWork final : public QObject {
    Q_OBJECT

public:
    // Starts `work` on a new thread. `finished`, when given, is called on the thread that made
    // this object once the work has ended, unless the object is deleted before.
    explicit BackgroundWork(std::function<void()> work, std::function<void()> finished = {});
    ~BackgroundWork() override;
    BackgroundWork(const BackgroundWork&) = delete;
    BackgroundWork& operator=(const BackgroundWork&) = delete;

    // Turns the calling thread's events until the work has ended (and `finished` was called).
    void wait();
    bool done() const { return m_done; }

Q_SIGNALS:
    void ended();

private:
    QThread* m_thread;
    bool m_done = false;
};

} // namespace ctavrin
