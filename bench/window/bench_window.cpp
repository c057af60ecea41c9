// bench_window: a long reception in the real window, full mode.
//
//   bench_window [OPERATIONS [TITLES]]      (20000 5)
//
// Needs a Firebird server named by CTAVRIN_FB_SERVER (scripts/bench.sh window starts a
// private one). Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise. The
// window is asked to repaint every 16 ms while the run lasts; the figures are how long the
// "Recepção" dialog was shown, the longest gap between two repaints of the window, and the
// longest time its event loop did not turn.
#include "app/TForm1.h"
#include "demo_service.h"
#include "ui_TForm1.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "bench_window: %s\n", what.c_str());
    std::exit(1);
}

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

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const int operations = argc > 1 ? std::atoi(argv[1]) : 20000;
    const int titles = argc > 2 ? std::atoi(argv[2]) : 5;
    const QString server = qEnvironmentVariable("CTAVRIN_FB_SERVER");
    if (server.isEmpty())
        fail("CTAVRIN_FB_SERVER is not set: run through scripts/bench.sh window");

    QTemporaryDir dir;
    // The run's journal line, and any user settings, stay with the benchmark's files.
    qputenv("XDG_STATE_HOME", QFile::encodeName(dir.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.path()));
    const QString database = dir.filePath(QStringLiteral("bench.fdb"));
    QProcess create;
    create.setProcessChannelMode(QProcess::MergedChannels);
    create.start(QStringLiteral("bash"),
                 {QStringLiteral(CTAVRIN_SOURCE_DIR "/scripts/create-db.sh"), database,
                  QStringLiteral(CTAVRIN_SOURCE_DIR "/db/demo-sacados.sql")});
    if (!create.waitForFinished(120000) || create.exitCode() != 0)
        fail("cannot create the database: " + create.readAll().toStdString());

    ctavrin::demo::DemoService demo("robo@example.com", "segredo");
    demo.addAssignor({operations, titles, 100000, "11222333000262"});
    demo.start();
    QFile settings(dir.filePath(QStringLiteral("CTavrin.Ini")));
    if (!settings.open(QIODevice::WriteOnly))
        fail("cannot write the settings file");
    settings.write(
        QStringLiteral("[Parametros do Sistema]\r\nBaseUrl=%1\r\nEmailAut=robo@example.com"
                       "\r\nPassAut=segredo\r\nHostTavrin=%2\r\nBancoTavrin=%3\r\n")
            .arg(QString::fromStdString(demo.baseUrl()), server, database)
            .toUtf8());
    settings.close();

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

    const auto& s = form.ultimaRecepcao();
    std::printf("%d operations x %d titles in the window (%s platform)\n", operations, titles,
                qPrintable(QGuiApplication::platformName()));
    std::printf("run:                               %8.2f s  (%d written, %d titles)\n",
                total / 1000.0, s.written, s.titles);
    std::printf("\"Recepção\" dialog shown:           %8.2f s\n",
                static_cast<double>(form.ultimoDialogo().count()) / 1000.0);
    std::printf("longest gap between repaints:      %8lld ms  (%d repaints)\n",
                static_cast<long long>(paints.longestGap()), paints.paints());
    std::printf("longest stall of the event loop:   %8lld ms\n",
                static_cast<long long>(form.ultimaEspera().count()));
    std::printf("status line: %s\n", qPrintable(form.controls().lblStatus->text()));
    return s.written == operations ? 0 : 1;
}
