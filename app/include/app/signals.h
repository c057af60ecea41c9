#pragma once

#include <QObject>

class QSocketNotifier;

namespace ctavrin {

// SIGINT and SIGTERM, turned into a Qt signal of the window's thread. The handler only
// writes the signal's number into a pipe; the rest happens in the event loop.
class TerminationSignals : public QObject {
    Q_OBJECT

public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

Q_SIGNALS:
    void received(int signalNumber);

private:
    void readPipe();
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace ctavrin
