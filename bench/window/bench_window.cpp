// bench_window: the window's start with a large backlog, a clerk's session with it, and a
// long reception in the real window, full mode.
//
//   bench_window [OPERATIONS [TITLES [PENDING [ROUNDS]]]]      (20000 5 50000 5)
//
// Needs a Firebird server named by CTAVRIN_FB_SERVER (scripts/bench.sh window starts a
// private one). Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise.
//
// The start: the real program (ctavrin, full window) on the X server of DISPLAY, from its
// process's start to the X server mapping its window, over a database without pending
// operations and over one with PENDING of them (two titles each). The two starts take turns,
// ROUNDS times each, after one start that is not counted (what the machine caches at the
// first); the ratio is the median of the rounds' own ratios, as the machine's speed wanders
// from minute to minute. Without DISPLAY the start is not measured (scripts/bench.sh window
// runs the benchmark under Xvfb). CTAVRIN_PROGRAM names another build of the program to
// start, to compare one with another.
//
// The clerk's session with the backlog: the window (in this process) over the database with
// PENDING operations, driven through Ctrl+End in the operations grid, a click on each of
// three captions, and a reception of three operations. The figures are the time each step
// takes until its rows (and the titles of the selected operation) are shown, and the
// longest time the window's event loop did not turn through the whole session, taken by a
// timer on the window's thread.
//
// The reception: the window is asked to repaint every 16 ms while the run lasts; the
// figures are how long the "Recepção" dialog was shown, the longest gap between two repaints
// of the window, and the longest time its event loop did not turn.
#include "app/TForm1.h"
#include "bench_database.h"
#include "demo_service.h"
#include "loop_watch.h"
#include "ui_TForm1.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <poll.h>
#include <xcb/xcb.h>

namespace {

using ctavrin::bench::createDatabase;
using ctavrin::bench::fail;
using ctavrin::test::LoopWatch;

// Counts the window's repaints and keeps the longest gap between two.
class PaintClock : public QObject {
public:
    explicit PaintClock(QWidget* window) { window->installEventFilter(this); }
    qint64 longestGap() const { return m_longest; }
    int paints() const { return m_paints; }
    void start() { m_clock.start(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && m_clock.isValid()) {
            const qint64 now = m_clock.elapsed();
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
            ++m_paints;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
    int m_paints = 0;
};

// The settings file of a window over `database`, in the folder `dir`.
void writeSettings(const QString& dir, const QString& baseUrl, const QString& server,
                   const QString& database) {
    QFile settings(QDir(dir).filePath(QStringLiteral("CTavrin.Ini")));
    if (!settings.open(QIODevice::WriteOnly))
        fail("cannot write the settings file");
    settings.write(
        QStringLiteral("[Parametros do Sistema]\r\nBaseUrl=%1\r\nEmailAut=robo@example.com"
                       "\r\nPassAut=segredo\r\nHostTavrin=%2\r\nBancoTavrin=%3\r\n")
            .arg(baseUrl, server, database)
            .toUtf8());
}

// `pending` operations waiting in the database, two titles each, written by a PSQL loop
// inside the server.
void fillBacklog(const QString& database, int pending) {
    {
        QSqlDatabase db = ctavrin::bench::openServer(QStringLiteral("fill"), database);
        QSqlQuery query(db);
        const QString block = QStringLiteral(R"(
EXECUTE BLOCK (N INTEGER = ?) AS
DECLARE i INTEGER = 0;
BEGIN
  WHILE (i < N) DO BEGIN
    i = i + 1;
    INSERT INTO operacoes_aditivos (id, uuid, company_id, merchants_id, additions_id,
        titles_count, titles_total, status, created_at, updated_at, tax_document)
      VALUES (:i, 'a0000000-0000-4000-8000-' || LPAD(:i, 12, '0'), 1, 77, MOD(:i, 1000), 2,
        2469.12, 'P', '2026-11-01 10:00:00', '2026-11-01 10:00:00',
        IIF(MOD(:i, 3) = 0, '12345678000195', '98765432000198'));
    INSERT INTO operacoes_titulos (id, uuid, buyers_id, operations_id, total, balance,
        localization, our_number, days_compensation, title_type, status, due_date)
      VALUES (2 * :i, 'b' || :i, 1001 + MOD(:i, 5), :i, 1234.56, 1234.56, 'Carteira',
        LPAD(MOD(:i, 100000), 5, '0'), '1', 'D', 'A', '2026-12-01');
    INSERT INTO operacoes_titulos (id, uuid, buyers_id, operations_id, total, balance,
        localization, our_number, days_compensation, title_type, status, due_date)
      VALUES (2 * :i + 1, 'c' || :i, 1001 + MOD(:i + 1, 5), :i, 1234.56, 1234.56, 'Banco',
        LPAD(MOD(:i + 1, 100000), 5, '0'), '2', 'D', 'A', '2026-12-15');
  END
END)");
        if (!query.prepare(block))
            fail("backlog: " + query.lastError().text().toStdString());
        query.addBindValue(pending);
        if (!db.transaction() || !query.exec() || !db.commit())
            fail("backlog: " + query.lastError().text().toStdString());
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fill"));
}

// Hears the X server map top-level windows: what a person sees as the window appearing.
class MapWatch {
public:
    MapWatch() : m_connection(xcb_connect(nullptr, nullptr)) {
        if (xcb_connection_has_error(m_connection))
            fail("cannot reach the X server of DISPLAY");
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(m_connection);
    }
    ~MapWatch() { xcb_disconnect(m_connection); }
    MapWatch(const MapWatch&) = delete;
    MapWatch& operator=(const MapWatch&) = delete;

    // Waits up to `timeoutMs` for a window of the desktop (no menu or tooltip) to be mapped;
    // false when none was.
    bool waitForMap(int timeoutMs) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMs) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
                const bool mapped =
                    (event->response_type & 0x7f) == XCB_MAP_NOTIFY &&
                    !reinterpret_cast<xcb_map_notify_event_t*>(event)->override_redirect;
                std::free(event);
                if (mapped)
                    return true;
            }
            pollfd fd{xcb_get_file_descriptor(m_connection), POLLIN, 0};
            ::poll(&fd, 1, 50);
        }
        return false;
    }
    // Forgets what was heard so far.
    void drain() {
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection))
            std::free(event);
    }

private:
    xcb_connection_t* m_connection;
};

// One start of the real program, full window, with the settings file `settings`: from the
// process's start to the X server mapping its window, in seconds. The program is then asked
// to close (SIGTERM, as a desktop's logout does) and waited for.
double startOnce(MapWatch& watch, const QString& settings, const QString& home) {
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("XDG_STATE_HOME"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home);
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The start before has ended: what it left to do (its files, the server's own work on
    // its attachment) settles first.
    QThread::msleep(300);
    watch.drain();
    QElapsedTimer clock;
    clock.start();
    // Another build of the program (an older one, to compare) when CTAVRIN_PROGRAM names it.
    const QString path = qEnvironmentVariable("CTAVRIN_PROGRAM", QStringLiteral(CTAVRIN_PROGRAM));
    program.start(path, {QStringLiteral("--config"), settings});
    if (!watch.waitForMap(60000))
        fail("the window was not mapped within 60 s");
    const double mapped = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    program.terminate();
    if (!program.waitForFinished(30000)) {
        program.kill();
        program.waitForFinished(5000);
    }
    return mapped;
}

// Turns the events until the window's grids have read what they asked for; its time in ms.
qint64 settle(const TForm1& form, const QElapsedTimer& since) {
    QElapsedTimer limit;
    limit.start();
    while (form.gridsReading()) {
        if (limit.elapsed() > 600000)
            fail("the grids did not settle within 10 minutes");
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(200);
    }
    return since.elapsed();
}

// The clerk's session over a backlog of `pending` operations (the settings file beside
// `program`), with `taxNumber` to receive.
void clerkSession(const QString& program, int pending, const QString& taxNumber) {
    TForm1 form({program}, program);
    form.show();
    QElapsedTimer clock;
    clock.start();
    const qint64 opened = settle(form, clock);
    const Ui::TForm1& c = form.controls();
    if (c.DBGrid1->model()->rowCount() != pending)
        fail("the operations grid does not count the backlog");
    LoopWatch watch(5); // the event loop's turns, every 5 ms
    c.DBGrid1->setFocus();
    clock.restart();
    QTest::keyClick(c.DBGrid1, Qt::Key_End, Qt::ControlModifier);
    const qint64 end = settle(form, clock);
    if (c.DBGrid1->currentIndex().row() != pending - 1)
        fail("Ctrl+End did not reach the last row");
    std::printf("session with %d pending operations (%s platform)\n", pending,
                qPrintable(QGuiApplication::platformName()));
    std::printf("  grids shown after the start:     %8lld ms\n", static_cast<long long>(opened));
    std::printf("  Ctrl+End, last row and titles:   %8lld ms\n", static_cast<long long>(end));
    // Each column of the operations both ways, a click on its caption each time: the rows
    // and the selected operation's titles shown again.
    QHeaderView* header = c.DBGrid1->horizontalHeader();
    qint64 slowest = 0;
    for (int section : {1, 2, 0})
        for (int click = 0; click < 2; ++click) {
            const QString caption = header->model()->headerData(section, Qt::Horizontal).toString();
            clock.restart();
            QTest::mouseClick(
                header->viewport(), Qt::LeftButton, {},
                QPoint(header->sectionViewportPosition(section) + 5, header->height() / 2));
            const qint64 sorted = settle(form, clock);
            slowest = std::max(slowest, sorted);
            const bool ascending = header->sortIndicatorOrder() == Qt::AscendingOrder;
            const QString what = QStringLiteral("\"%1\", %2:")
                                     .arg(caption, ascending ? QStringLiteral("ascending")
                                                             : QStringLiteral("descending"));
            std::printf("  sort by %s%8lld ms\n", qPrintable(what.leftJustified(24)),
                        static_cast<long long>(sorted));
        }
    std::printf("  slowest sort:                    %8lld ms  (target: at most 1000)\n",
                static_cast<long long>(slowest));
    c.edtCpf->setText(taxNumber);
    clock.restart();
    c.btn1->click();
    const qint64 received = settle(form, clock);
    if (form.lastReception().written != 3)
        fail("the session's reception did not write its operations");
    std::printf("  reception of 3, grids shown:     %8lld ms\n", static_cast<long long>(received));
    std::printf("  longest stall of the event loop: %8lld ms  (target: at most 100)\n",
                static_cast<long long>(watch.longestMs()));
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const int operations = argc > 1 ? std::atoi(argv[1]) : 20000;
    const int titles = argc > 2 ? std::atoi(argv[2]) : 5;
    const int pending = argc > 3 ? std::atoi(argv[3]) : 50000;
    const int rounds = std::max(1, argc > 4 ? std::atoi(argv[4]) : 5);
    const QString server = ctavrin::bench::serverHost();

    QTemporaryDir dir;
    // The run's journal line, and any user settings, stay with the benchmark's files.
    qputenv("XDG_STATE_HOME", QFile::encodeName(dir.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.path()));
    const QString database = createDatabase(dir.filePath(QStringLiteral("bench.fdb")));

    ctavrin::demo::DemoService demo("robo@example.com", "segredo");
    demo.addAssignor({operations, titles, 100000, "11222333000262"});
    demo.addAssignor({3, 2, 900000, "12345678000195"});
    demo.start();
    const QString baseUrl = QString::fromStdString(demo.baseUrl());
    writeSettings(dir.path(), baseUrl, server, database);

    // The start, without pending operations and with a backlog of them: the real program,
    // on the X server of DISPLAY (scripts/bench.sh runs the benchmark under Xvfb).
    const QString backlogDir = dir.filePath(QStringLiteral("backlog"));
    if (pending > 0) {
        QDir().mkpath(backlogDir);
        const QString backlog = createDatabase(dir.filePath(QStringLiteral("backlog.fdb")));
        fillBacklog(backlog, pending);
        writeSettings(backlogDir, baseUrl, server, backlog);
    }
    if (pending > 0 && qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::printf("start: not measured, no X server (DISPLAY is not set; scripts/bench.sh "
                    "window runs one)\n");
    } else if (pending > 0) {
        const QString emptyDir = dir.filePath(QStringLiteral("empty"));
        QDir().mkpath(emptyDir);
        writeSettings(emptyDir, baseUrl, server,
                      createDatabase(dir.filePath(QStringLiteral("empty.fdb"))));
        const QString emptySettings = QDir(emptyDir).filePath(QStringLiteral("CTavrin.Ini"));
        const QString backlogSettings = QDir(backlogDir).filePath(QStringLiteral("CTavrin.Ini"));
        MapWatch watch;
        // The first start of all loads what the machine then keeps cached: not counted.
        startOnce(watch, emptySettings, dir.path());
        std::vector<double> empty, full, ratios;
        for (int i = 0; i < rounds; ++i) {
            // Each round starts the other one first, so that neither always follows the same.
            const bool emptyFirst = i % 2 == 0;
            const double a =
                startOnce(watch, emptyFirst ? emptySettings : backlogSettings, dir.path());
            const double b =
                startOnce(watch, emptyFirst ? backlogSettings : emptySettings, dir.path());
            empty.push_back(emptyFirst ? a : b);
            full.push_back(emptyFirst ? b : a);
            ratios.push_back(full.back() / empty.back());
            std::printf("start, round %d: no pending operation %.3f s, %d pending %.3f s: %.2f\n",
                        i + 1, empty.back(), pending, full.back(), ratios.back());
        }
        std::printf("start with no pending operation:    %8.3f s  (median of %d)\n", median(empty),
                    rounds);
        std::printf("start with %d pending:           %8.3f s  (median of %d)\n", pending,
                    median(full), rounds);
        std::printf("start with %d pending / with none: %.2f (median of the rounds' ratios; "
                    "target: at most 1.5)\n",
                    pending, median(ratios));
    }

    if (pending > 0)
        clerkSession(QDir(backlogDir).filePath(QStringLiteral("ctavrin")), pending,
                     QStringLiteral("12345678000195"));

    const QString program = dir.filePath(QStringLiteral("ctavrin"));
    TForm1 form({program}, program);
    form.show();
    PaintClock paints(&form);
    QTimer repaint;
    repaint.setInterval(16);
    QObject::connect(&repaint, &QTimer::timeout, &form, [&form] { form.update(); });
    form.controls().edtCpf->setText(QStringLiteral("11222333000262"));
    repaint.start();
    paints.start();
    QElapsedTimer clock;
    clock.start();
    form.controls().btn1->click();
    const qint64 total = clock.elapsed();
    repaint.stop();

    const auto& s = form.lastReception();
    std::printf("%d operations x %d titles in the window (%s platform)\n", operations, titles,
                qPrintable(QGuiApplication::platformName()));
    std::printf("run:                               %8.2f s  (%d written, %d titles)\n",
                total / 1000.0, s.written, s.titles);
    std::printf("\"Recepção\" dialog shown:           %8.2f s\n",
                static_cast<double>(form.lastDialogShown().count()) / 1000.0);
    std::printf("longest gap between repaints:      %8lld ms  (%d repaints)\n",
                static_cast<long long>(paints.longestGap()), paints.paints());
    std::printf("longest stall of the event loop:   %8lld ms\n",
                static_cast<long long>(form.longestStall().count()));
    std::printf("status line: %s\n", qPrintable(form.controls().lblStatus->text()));
    return s.written == operations ? 0 : 1;
}
