/*
 * Shows a reception run's progress. The run's thread sets the stage fields through connecting,
 * receiving, writing and retrying, and ReceptionProgress's 40 ms timer reads them with load() in
 * tick on the window's thread. tick emits stageChanged when the stage line changes and makes a
 * ReceptionDialog only once kShowAfter has passed. The dialog's button, Esc and close all go
 * through cancelRequested to the cancel callback, once. start must come before the first update,
 * since the retry deadline and tick share m_clock; finish takes a last tick and removes the
 * dialog. The remaining functions format bytes, seconds and a run summary the Brazilian way.
 */
#include "app/progress.h"

#include "app/status_line.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLocale>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

namespace ctavrin {

namespace {

const QLocale& brazil() {
    static const QLocale locale(QLocale::Portuguese, QLocale::Brazil);
    return locale;
}

// "1 operação nova" / "3 operações novas".
QString count(int n, const char* one, const char* many) {
    // Only n == 1 takes the singular, so zero is plural: "0 operações novas".
    return brazil().toString(n) + QLatin1Char(' ') + QString::fromUtf8(n == 1 ? one : many);
}

} // namespace

ReceptionDialog::ReceptionDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      m_text(new StatusLine(this)), m_bar(new QProgressBar(this)),
      m_cancel(new QPushButton(QStringLiteral("Cancelar"), this)) {
    setWindowTitle(QStringLiteral("Recepção"));
    // Not modal: the window keeps out input by itself while a run lasts, and a modal
    // dialog would make the window manager's close of the window go unheard.
    setWindowModality(Qt::NonModal);
    m_text->setMinimumWidth(280);
    m_bar->setTextVisible(false);
    m_bar->setAccessibleName(QStringLiteral("Andamento da recepção"));
    m_cancel->setAutoDefault(false);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_text);
    layout->addWidget(m_bar);
    layout->addWidget(m_cancel, 0, Qt::AlignRight);
    connect(m_cancel, &QPushButton::clicked, this, &ReceptionDialog::cancelRequested);
}

void ReceptionDialog::show(const QString& text, bool busy, int value, int maximum) {
    m_text->setTextQuietly(text);
    // A range of 0..0 makes QProgressBar show a bar with no known end.
    if (busy) {
        m_bar->setRange(0, 0);
    } else {
        // The maximum is at least 1, so a total of zero still gives a valid range: value 3 with
        // maximum 0 becomes range 0..1 with value 1.
        m_bar->setRange(0, std::max(maximum, 1));
        m_bar->setValue(std::clamp(value, 0, std::max(maximum, 1)));
    }
    // Called on every tick, it shows the dialog only the first time.
    if (!isVisible())
        QDialog::show();
}

void ReceptionDialog::announce() {
    m_text->announce();
}

QString ReceptionDialog::text() const {
    return m_text->text();
}

// Esc does not close the dialog; it asks to cancel, and the dialog stays until finish removes it.
void ReceptionDialog::reject() {
    Q_EMIT cancelRequested();
}

void ReceptionDialog::closeEvent(QCloseEvent* event) {
    // Ignored so that the window manager's close only asks to cancel.
    event->ignore();
    Q_EMIT cancelRequested();
}

ReceptionProgress::ReceptionProgress(QWidget* window, Dialogs& dialogs,
                                     std::function<void()> cancel)
    : m_window(window), m_dialogs(dialogs), m_cancel(std::move(cancel)) {
    m_timer.setInterval(40);
    connect(&m_timer, &QTimer::timeout, this, &ReceptionProgress::tick);
}

ReceptionProgress::~ReceptionProgress() {
    delete m_dialog;
}

void ReceptionProgress::start() {
    m_clock.start();
    // The first stall is counted from start.
    m_lastTick = 0;
    m_timer.start();
}

void ReceptionProgress::finish() {
    // The last tick makes the final stage line reach stageChanged before the timer stops.
    tick();
    m_timer.stop();
    if (m_shownAt >= 0)
        m_shownFor = std::chrono::milliseconds(m_clock.elapsed() - m_shownAt);
    delete m_dialog;
}

void ReceptionProgress::tick() {
    const qint64 now = m_clock.elapsed();
    // The gap between two ticks shows how long the window's thread was kept busy: ticks at 40 and
    // 540 ms give a 500 ms stall.
    m_longestStall = std::max(m_longestStall, std::chrono::milliseconds(now - m_lastTick));
    m_lastTick = now;
    if (QString line = stageLine(); line != m_stageLine) {
        m_stageLine = std::move(line);
        Q_EMIT stageChanged(m_stageLine);
    }
    // A message the run waits on has the screen to itself: the dialog must not cover it.
    if (m_messageOpen)
        return;
    // A run shorter than kShowAfter never shows the dialog; once made, it stays until finish.
    if (now < kShowAfter.count() && !m_dialog)
        return;
    if (!m_dialog) {
        m_dialog = new ReceptionDialog(m_window);
        m_shownAt = now;
        connect(m_dialog, &ReceptionDialog::cancelRequested, this, [this] {
            // m_cancelling lets the callback run once however often cancel is asked, and the
            // button is disabled to show it.
            if (m_cancelling)
                return;
            m_cancelling = true;
            m_dialog->cancelButton()->setEnabled(false);
            m_cancel();
        });
    }
    // A screen reader says the dialog's text at each new stage, and a few times a minute
    // while the run writes or receives; the text itself follows every operation.
    const int stage = m_cancelling ? -2 : m_stage.load();
    struct Announce {
        ReceptionProgress& progress;
        int stage;
        qint64 now;
        // Runs on every return path after the dialog's text was set, so a screen reader hears the
        // new text; the same stage is said again only after kAnnounceEvery.
        ~Announce() {
            if (!progress.m_dialog || (stage == progress.m_announcedStage &&
                                       now - progress.m_announcedAt < kAnnounceEvery.count()))
                return;
            progress.m_announcedStage = stage;
            progress.m_announcedAt = now;
            progress.m_dialog->announce();
        }
    } announce{*this, stage, now};
    if (m_cancelling) {
        m_dialog->show(QStringLiteral("Cancelando…"), true, 0, 0);
        return;
    }
    switch (m_stage.load()) {
    case Writing: {
        const int number = m_number.load();
        const int total = m_total.load();
        m_dialog->show(QStringLiteral("Gravando operação %1 de %2")
                           .arg(brazil().toString(number), brazil().toString(total)),
                       false, number, total);
        break;
    }
    case Receiving:
        m_dialog->show(QStringLiteral("Recebendo operações: %1").arg(formatBytes(m_bytes.load())),
                       true, 0, 0);
        break;
    case Retrying: {
        // Rounds the time left up to whole seconds: 1500 ms left shows 2 s, and a passed deadline
        // shows 0 s.
        const qint64 left = std::max<qint64>(0, m_retryUntil.load() - now);
        m_dialog->show(QStringLiteral("Nova tentativa em %1 s").arg((left + 999) / 1000), true, 0,
                       0);
        break;
    }
    default:
        m_dialog->show(QStringLiteral("Conectando ao serviço"), true, 0, 0);
        break;
    }
}

QString ReceptionProgress::stageLine() const {
    if (m_cancelling)
        return QStringLiteral("Cancelando…");
    switch (m_stage.load()) {
    case Writing:
        return QStringLiteral("Gravando…");
    case Receiving:
        return QStringLiteral("Recebendo operações…");
    case Retrying:
        return QStringLiteral("Aguardando para tentar de novo…");
    default:
        return QStringLiteral("Conectando ao serviço…");
    }
}

void ReceptionProgress::showMessage(const std::string& text) {
    const QString shown = QString::fromStdString(text);
    // Called on the window's thread, it calls the box directly, since a blocking queued call to
    // its own thread would never return.
    if (QThread::currentThread() == thread()) {
        showMessageBox(shown);
        return;
    }
    // The box belongs to the window's thread; the run waits until it is closed.
    QMetaObject::invokeMethod(
        this, [this, shown] { showMessageBox(shown); }, Qt::BlockingQueuedConnection);
}

void ReceptionProgress::showMessageBox(const QString& text) {
    // While the box is open the dialog stays out of sight, so that the box can be answered;
    // the run goes on (or ends) once it is closed.
    m_messageOpen = true;
    if (m_dialog)
        m_dialog->hide();
    // Clears m_messageOpen even if showing the box throws, so tick brings the dialog back.
    struct Reopen {
        bool& open;
        ~Reopen() { open = false; }
    } reopen{m_messageOpen};
    m_dialogs.showMessage(text);
}

void ReceptionProgress::connecting() {
    m_stage = Connecting;
}

void ReceptionProgress::receiving(std::uint64_t bytes) {
    // The byte count is set before the stage, so a tick that sees Receiving reads the new count.
    m_bytes = bytes;
    m_stage = Receiving;
}

void ReceptionProgress::writing(int number, int total) {
    // Number and total are set before the stage, so a tick that sees Writing reads both.
    m_total = total;
    m_number = number;
    m_stage = Writing;
}

void ReceptionProgress::retrying(int attempt, std::chrono::milliseconds wait) {
    (void)attempt;
    // The deadline is on m_clock's timeline, the same one tick compares it with.
    m_retryUntil = m_clock.elapsed() + wait.count();
    m_stage = Retrying;
}

QString formatBytes(std::uint64_t bytes) {
    // Below 1 MiB the size shows in KB with no decimals: 512000 bytes gives "500 KB"; 1572864
    // bytes gives "1,5 MB".
    if (bytes < 1024 * 1024)
        return brazil().toString(static_cast<double>(bytes) / 1024.0, 'f', 0) +
               QStringLiteral(" KB");
    return brazil().toString(static_cast<double>(bytes) / (1024.0 * 1024.0), 'f', 1) +
           QStringLiteral(" MB");
}

QString formatSeconds(std::chrono::milliseconds elapsed) {
    // One decimal with the Brazilian comma: 1234 ms gives "1,2 s".
    return brazil().toString(static_cast<double>(elapsed.count()) / 1000.0, 'f', 1) +
           QStringLiteral(" s");
}

QString summaryLine(const reception::RunSummary& s) {
    // A stopped run is checked first, so it reports only what it wrote, even when that is nothing.
    if (s.stopped)
        return QStringLiteral("Recepção cancelada: %1 antes de parar")
            .arg(count(s.written, "operação nova gravada", "operações novas gravadas"));
    if (s.written == 0)
        return QStringLiteral("Recepção concluída em %1: Nenhuma operação nova; %2")
            .arg(formatSeconds(s.elapsed),
                 count(s.alreadyRecorded, "já registrada", "já registradas"));
    return QStringLiteral("Recepção concluída em %1: %2 com %3; %4")
        .arg(formatSeconds(s.elapsed), count(s.written, "operação nova", "operações novas"),
             count(s.titles, "título", "títulos"),
             count(s.alreadyRecorded, "já registrada", "já registradas"));
}

} // namespace ctavrin
