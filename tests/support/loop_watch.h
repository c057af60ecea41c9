#pragma once
// The longest time the event loop of this thread went without turning, noted by a timer on
// it that fires every `intervalMs`: a freeze shows as a gap of seconds.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>

namespace ctavrin::test {

class LoopWatch {
public:
    explicit LoopWatch(int intervalMs) {
        m_timer.setInterval(intervalMs);
        QObject::connect(&m_timer, &QTimer::timeout,
                         [this] { m_longest = std::max(m_longest, m_clock.restart()); });
        m_clock.start();
        m_timer.start();
    }
    // The longest gap so far, the one under way included.
    qint64 longestMs() const { return std::max(m_longest, m_clock.elapsed()); }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_longest = 0;
};

} // namespace ctavrin::test
