#pragma once

#include "app/dialogs.h"
#include "app/status_line.h"
#include "core/session.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace ctavrin {

// The "Recepção" dialog: what the run is doing, and "Cancelar". Closing it or Escape is
// "Cancelar" too.
class ReceptionDialog : public QDialog {
    Q_OBJECT

public:
    explicit ReceptionDialog(QWidget* parent);
    // busy: a bar that moves without a measure; else value of maximum. The text is not
    // announced: the run's progress says when (announce).
    void show(const QString& text, bool busy, int value, int maximum);
    // Has a screen reader say the text shown now.
    void announce();
    QString text() const;
    QPushButton* cancelButton() const { return m_cancel; }
    QProgressBar* bar() const { return m_bar; }

Q_SIGNALS:
    void cancelRequested();

protected:
    void reject() override;
    void closeEvent(QCloseEvent* event) override;

private:
    StatusLine* m_text; // what the run is doing, announced to a screen reader
    QProgressBar* m_bar;
    QPushButton* m_cancel;
};

// Hears a run that works on another thread and shows it in the window's thread: the worker
// leaves the stage in atomics, and a timer of the window's thread shows it. A run that lasts
// more than half a second gets the dialog.
class ReceptionProgress : public QObject, public ReceptionObserver {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kShowAfter{500};
    // The dialog's text is announced when the run's stage changes, and within a stage at
    // most this often (the text changes with each operation written).
    static constexpr std::chrono::milliseconds kAnnounceEvery{20000};

    // cancel: what "Cancelar" does.
    ReceptionProgress(QWidget* window, Dialogs& dialogs, std::function<void()> cancel);
    ~ReceptionProgress() override;

    // In the window's thread, around the run.
    void start();
    void finish();

    // The dialog while it is shown, else null.
    ReceptionDialog* dialog() const { return m_dialog; }
    // How long the dialog was shown, and the longest time the window's thread went
    // without turning its event loop while the run lasted.
    std::chrono::milliseconds shownFor() const { return m_shownFor; }
    std::chrono::milliseconds longestStall() const { return m_longestStall; }

    // The run's side, from its thread.
    void showMessage(const std::string& text) override;
    void connecting() override;
    void receiving(std::uint64_t bytes) override;
    void writing(int number, int total) override;
    void retrying(int attempt, std::chrono::milliseconds wait) override;

    // What the run is doing, in a few words for the window's status line.
    QString stageLine() const;

Q_SIGNALS:
    // The stage line changed (heard in the window's thread).
    void stageChanged(const QString& line);

private:
    enum Stage : int { Idle, Connecting, Receiving, Retrying, Writing };
    void tick();
    void showMessageBox(const QString& text);

    QWidget* m_window;
    Dialogs& m_dialogs;
    std::function<void()> m_cancel;
    QString m_stageLine;
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_lastTick = 0;
    qint64 m_shownAt = -1;
    int m_announcedStage = -1; // the stage the dialog last announced, and when
    qint64 m_announcedAt = 0;
    bool m_cancelling = false;
    bool m_messageOpen = false; // a box the run waits on is open
    QPointer<ReceptionDialog> m_dialog;
    std::chrono::milliseconds m_shownFor{0};
    std::chrono::milliseconds m_longestStall{0};

    std::atomic<int> m_stage{Idle};
    std::atomic<std::uint64_t> m_bytes{0};
    std::atomic<int> m_number{0};
    std::atomic<int> m_total{0};
    std::atomic<qint64> m_retryUntil{0}; // on m_clock
};

// Text forms of the window's figures, as a Brazilian reader writes them.
QString formatBytes(std::uint64_t bytes);
QString formatSeconds(std::chrono::milliseconds elapsed);
// The line the window shows after a run in full mode.
QString summaryLine(const reception::RunSummary& summary);

} // namespace ctavrin
