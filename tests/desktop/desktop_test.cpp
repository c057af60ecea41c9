// The window as a person meets it under a real X server with a window manager: real mouse
// and keyboard events (xdotool) start a long run, the "Recepção" dialog shows it, its
// "Cancelar" stops it; and SIGTERM to the program during a run ends it.
#include "demo_service.h"
#include "desktop_support.h"
#include "e2e_support.h"
#include "progress.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <csignal>
#include <cstdio>

namespace ctavrin::e2e {
namespace {

// Every recorded operation holds all its titles.
void expectWholeOperations(const QString& database, int operations) {
    EXPECT_EQ(Count(database, "select count(*) from operacoes_aditivos"), operations);
    EXPECT_EQ(Count(database, "select count(*) from (select a.id from operacoes_aditivos a "
                              "left join operacoes_titulos t on t.operations_id = a.id group by "
                              "a.id, a.titles_count having count(t.id) <> a.titles_count)"),
              0);
}

using DesktopTest = WindowFixture;

TEST_F(DesktopTest, LongRunShowsRecepcaoAndCancelarStopsIt) {
    demo::DemoService demo("robo@example.com", "segredo");
    demo.addAssignor({8000, 5, 600000, kTaxNumber.toStdString()});
    demo.start();
    writeSettings(demo.baseUrl());
    auto form = open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    const Ui::TForm1& c = form->controls();

    // The person clicks "Cedente:", types the tax number and clicks "Pesquisa".
    click(c.edtCpf);
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("10"), kTaxNumber});
    click(c.btn1);

    QString title;
    QString seen;
    bool cancelClicked = false;
    QTimer watcher;
    watcher.setInterval(30);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        ReceptionDialog* dialog = ShownDialog(*form);
        if (cancelClicked || !dialog)
            return;
        title = dialog->windowTitle();
        seen = dialog->text();
        if (seen.startsWith(QStringLiteral("Gravando operação")) && dialog->bar()->value() > 20) {
            cancelClicked = true;
            const QPoint at =
                dialog->cancelButton()->mapToGlobal(dialog->cancelButton()->rect().center());
            // Not waited for: the click must reach the dialog while the run goes on.
            QProcess::startDetached(QStringLiteral(XDOTOOL),
                                    {QStringLiteral("mousemove"), QString::number(at.x()),
                                     QString::number(at.y()), QStringLiteral("click"),
                                     QStringLiteral("1")});
        }
    });
    watcher.start();
    EXPECT_TRUE(QTest::qWaitFor([&] { return cancelClicked && !form->recebendo(); }, 120000));

    EXPECT_EQ(title, QStringLiteral("Recepção"));
    EXPECT_TRUE(seen.startsWith(QStringLiteral("Gravando operação"))) << seen.toStdString();
    EXPECT_EQ(c.edtCpf->text(), kTaxNumber) << "typed by the keyboard";
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(dialogs->errors.isEmpty()) << dialogs->errors.join('|').toStdString();
    const auto& summary = form->ultimaRecepcao();
    EXPECT_TRUE(summary.stopped);
    EXPECT_GT(summary.written, 0);
    EXPECT_LT(summary.written, 8000);
    EXPECT_TRUE(c.lblStatus->text().startsWith(QStringLiteral("Recepção cancelada: ")))
        << c.lblStatus->text().toStdString();
    expectWholeOperations(db.Path(), summary.written);
    std::printf("dialog shown for %lld ms; longest wait of the window's event loop %lld ms\n",
                static_cast<long long>(form->ultimoDialogo().count()),
                static_cast<long long>(form->ultimaEspera().count()));
}

// The real program in compact mode: a click on "Inicia Recepção" starts a long run, and
// SIGTERM during it stops the run and ends the program with exit status 0, only whole
// operations kept.
TEST_F(DesktopTest, SigtermDuringARunEndsTheProgram) {
    demo::DemoService demo("robo@example.com", "segredo");
    demo.addAssignor({8000, 5, 650000, kTaxNumber.toStdString()});
    demo.start();
    writeSettings(demo.baseUrl());
    const QString program = dir.filePath(QStringLiteral("ctavrin"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(CTAVRIN_PROGRAM), program));

    QProcess ctavrin;
    ctavrin.start(program, {QStringLiteral("12.345.678/0001-90")});
    ASSERT_TRUE(ctavrin.waitForStarted());
    const QString window = xdotool({QStringLiteral("search"), QStringLiteral("--sync"),
                                    QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                    QStringLiteral("^Operações$")})
                               .split('\n')
                               .value(0);
    ASSERT_FALSE(window.isEmpty());
    // The window is placed once it is shown; "Inicia Recepção" lies at 84,60 and measures
    // 113 x 25 in it.
    QThread::msleep(500);
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QStringLiteral("140"),
             QStringLiteral("72"), QStringLiteral("click"), QStringLiteral("1")});

    QElapsedTimer clock;
    clock.start();
    while (Count(db.Path(), "select count(*) from operacoes_aditivos") < 1 &&
           clock.elapsed() < 60000 && ctavrin.state() == QProcess::Running)
        QThread::msleep(20);
    ASSERT_EQ(ctavrin.state(), QProcess::Running) << "the run ended before it could be stopped";
    EXPECT_TRUE(SignalAndWait(ctavrin, SIGTERM)) << "still running 2 s after SIGTERM";
    EXPECT_EQ(ctavrin.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(ctavrin.exitCode(), 0) << ctavrin.readAllStandardError().toStdString();
    const int kept = Count(db.Path(), "select count(*) from operacoes_aditivos");
    EXPECT_GT(kept, 0) << "the click started no run";
    EXPECT_LT(kept, 8000);
    expectWholeOperations(db.Path(), kept);
}

// The real program in full mode: the tax number typed and Enter start a long run, and a click
// on the window's close box during it stops the run and ends the program with exit status
// 0, only whole operations kept.
TEST_F(DesktopTest, ClosingTheWindowDuringARunEndsTheProgram) {
    demo::DemoService demo("robo@example.com", "segredo");
    demo.addAssignor({8000, 5, 660000, kTaxNumber.toStdString()});
    demo.start();
    writeSettings(demo.baseUrl());
    const QString program = dir.filePath(QStringLiteral("ctavrin"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(CTAVRIN_PROGRAM), program));

    QProcess ctavrin;
    ctavrin.start(program, {});
    ASSERT_TRUE(ctavrin.waitForStarted());
    const QString window = xdotool({QStringLiteral("search"), QStringLiteral("--sync"),
                                    QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                    QStringLiteral("^Operações$")})
                               .split('\n')
                               .value(0);
    ASSERT_FALSE(window.isEmpty());
    QThread::msleep(500);
    // Typing starts in "Cedente:".
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("10"), kTaxNumber});
    xdotool({QStringLiteral("key"), QStringLiteral("Return")});

    QElapsedTimer clock;
    clock.start();
    while (Count(db.Path(), "select count(*) from operacoes_aditivos") < 1 &&
           clock.elapsed() < 60000 && ctavrin.state() == QProcess::Running)
        QThread::msleep(20);
    ASSERT_EQ(ctavrin.state(), QProcess::Running) << "the run ended before it could be stopped";
    // The close box is the last button of the title bar, 10 pixels in from the window's right
    // edge and 11 above its client area (openbox's default theme).
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QStringLiteral("592"),
             QStringLiteral("-11"), QStringLiteral("click"), QStringLiteral("1")});
    EXPECT_TRUE(ctavrin.waitForFinished(30000)) << "still open 30 s after the close box";
    const int kept = Count(db.Path(), "select count(*) from operacoes_aditivos");
    if (ctavrin.state() != QProcess::NotRunning) {
        ctavrin.kill();
        ctavrin.waitForFinished();
    }
    EXPECT_EQ(ctavrin.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(ctavrin.exitCode(), 0) << ctavrin.readAllStandardError().toStdString();
    EXPECT_GT(kept, 0);
    EXPECT_LT(kept, 8000) << "the run went on to the end";
    expectWholeOperations(db.Path(), kept);
}

} // namespace
} // namespace ctavrin::e2e
