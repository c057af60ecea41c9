// The window as a person meets it under a real X server with a window manager: real mouse
// and keyboard events (xdotool) start a long run, the "Recepção" dialog shows it, its
// "Cancelar" stops it; and SIGTERM to the program during a run ends it.
#include "app/progress.h"
#include "demo_service.h"
#include "desktop_support.h"
#include "e2e_support.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <functional>

namespace ctavrin::e2e {
namespace {

// Every recorded operation holds all its titles.
void expectWholeOperations(const QString& database, int operations) {
    EXPECT_EQ(selectCount(database, "select count(*) from operacoes_aditivos"), operations);
    EXPECT_EQ(selectCount(database,
                          "select count(*) from (select a.id from operacoes_aditivos a "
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
        ReceptionDialog* dialog = shownDialog(*form);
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
    EXPECT_TRUE(QTest::qWaitFor([&] { return cancelClicked && !form->isReceiving(); }, 120000));

    EXPECT_EQ(title, QStringLiteral("Recepção"));
    EXPECT_TRUE(seen.startsWith(QStringLiteral("Gravando operação"))) << seen.toStdString();
    EXPECT_EQ(c.edtCpf->text(), kTaxNumber) << "typed by the keyboard";
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(dialogs->errors.isEmpty()) << dialogs->errors.join('|').toStdString();
    const auto& summary = form->lastReception();
    EXPECT_TRUE(summary.stopped);
    EXPECT_GT(summary.written, 0);
    EXPECT_LT(summary.written, 8000);
    EXPECT_TRUE(c.lblStatus->text().startsWith(QStringLiteral("Recepção cancelada: ")))
        << c.lblStatus->text().toStdString();
    expectWholeOperations(db.Path(), summary.written);
    std::printf("dialog shown for %lld ms; longest wait of the window's event loop %lld ms\n",
                static_cast<long long>(form->lastDialogShown().count()),
                static_cast<long long>(form->longestStall().count()));
}

// The real program, copied beside the test's settings file, over a demo service with a long
// assignor.
class ProgramTest : public DesktopTest {
protected:
    demo::DemoService demo{"robo@example.com", "segredo"};
    QProcess ctavrin;

    // Starts the program with these arguments; once its window shows, `begin` (given the
    // window's id) starts a run. Returns when the run has written its first operation,
    // with the program still running.
    void startLongRun(const QStringList& arguments,
                      const std::function<void(const QString& window)>& begin) {
        demo.addAssignor({8000, 5, 650000, kTaxNumber.toStdString()});
        demo.start();
        writeSettings(demo.baseUrl());
        const QString program = dir.filePath(QStringLiteral("ctavrin"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(CTAVRIN_PROGRAM), program));
        ctavrin.start(program, arguments);
        ASSERT_TRUE(ctavrin.waitForStarted());
        const QString window = xdotool({QStringLiteral("search"), QStringLiteral("--sync"),
                                        QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                        QStringLiteral("^Operações$")})
                                   .split('\n')
                                   .value(0);
        ASSERT_FALSE(window.isEmpty());
        // The window is placed once it is shown.
        QThread::msleep(500);
        begin(window);
        QElapsedTimer clock;
        clock.start();
        while (selectCount(db.Path(), "select count(*) from operacoes_aditivos") < 1 &&
               clock.elapsed() < 60000 && ctavrin.state() == QProcess::Running)
            QThread::msleep(20);
        ASSERT_GT(selectCount(db.Path(), "select count(*) from operacoes_aditivos"), 0)
            << "no run started";
        ASSERT_EQ(ctavrin.state(), QProcess::Running) << "the run ended before it could be stopped";
    }

    // The program has ended by itself with exit status 0, and kept only whole operations,
    // not all of them.
    void expectEndedWithWholeOperations() {
        EXPECT_EQ(ctavrin.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(ctavrin.exitCode(), 0) << ctavrin.readAllStandardError().toStdString();
        const int kept = selectCount(db.Path(), "select count(*) from operacoes_aditivos");
        EXPECT_LT(kept, 8000) << "the run went on to the end";
        expectWholeOperations(db.Path(), kept);
    }

    void TearDown() override {
        if (ctavrin.state() != QProcess::NotRunning) {
            ctavrin.kill();
            ctavrin.waitForFinished();
        }
    }
};

// Compact mode: a click on "Inicia Recepção" starts a long run, and SIGTERM during it stops
// the run and ends the program.
TEST_F(ProgramTest, SigtermDuringARunEndsTheProgram) {
    startLongRun({QStringLiteral("12.345.678/0001-95")}, [](const QString& window) {
        // "Inicia Recepção" lies at 84,60 and measures 113 x 25 in the window.
        xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window,
                 QStringLiteral("140"), QStringLiteral("72"), QStringLiteral("click"),
                 QStringLiteral("1")});
    });
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(signalAndWait(ctavrin, SIGTERM)) << "still running 20 s after SIGTERM";
    expectEndedWithWholeOperations();
}

// Full mode: the tax number typed and Enter start a long run, and a click on the window's
// close box during it stops the run and ends the program.
TEST_F(ProgramTest, ClosingTheWindowDuringARunEndsTheProgram) {
    QString shown;
    startLongRun({}, [&shown](const QString& window) {
        shown = window;
        // Typing starts in "Cedente:".
        xdotool(
            {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("10"), kTaxNumber});
        xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    });
    if (HasFatalFailure())
        return;
    // The "Recepção" dialog shows half a second into the run; on a loaded machine its arrival
    // could meet the click. The click waits until it is mapped, and until the window manager
    // has framed the window (its frame extents are set): only then is there a close box.
    xdotool({QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
             QStringLiteral("--name"), QStringLiteral("^Recepção$")});
    if (!QTest::qWaitFor([&] { return !frameExtents(shown).isEmpty(); }, 60000))
        std::printf("the window manager has not framed the window after 60 s; clicking all the "
                    "same\n");
    // The close box is the last button of the title bar, 10 pixels in from the window's right
    // edge and 11 above its client area (openbox's default theme).
    const QString geometry = xdotool({QStringLiteral("getwindowgeometry"), shown});
    const QRegularExpression size(QStringLiteral("Geometry: (\\d+)x(\\d+)"));
    const int width = size.match(geometry).captured(1).toInt();
    ASSERT_GT(width, 100) << geometry.toStdString();
    // A person whose click did nothing clicks again. A click that took ends the program once
    // the operation under way is written; one that did not (the window manager busy on a
    // loaded machine) leaves it running, and the pointer is put over the close box again and
    // the click repeated, as long as the run lasts. A click more while the run stops is
    // harmless: the window is closing already.
    bool ended = false;
    for (int attempt = 1; attempt <= 10 && !ended; ++attempt) {
        xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QStringLiteral("--window"),
                 shown, QString::number(width - 10), QStringLiteral("-11")});
        xdotool({QStringLiteral("click"), QStringLiteral("1")});
        ended = ctavrin.waitForFinished(3000);
        if (!ended && selectCount(db.Path(), "select count(*) from operacoes_aditivos") >= 8000)
            break;
        if (!ended)
            std::printf("still running 3 s after click %d on the close box\n", attempt);
    }
    if (!ended)
        ended = ctavrin.waitForFinished(30000);
    EXPECT_TRUE(ended || ctavrin.state() == QProcess::NotRunning)
        << "still open after the close box";
    expectEndedWithWholeOperations();
}

} // namespace
} // namespace ctavrin::e2e
