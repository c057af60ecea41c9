// Stopping a reception: at several points of a long run only whole operations stay, and a
// second run writes the rest; ctavrin-receive under SIGINT; "Cancelar" in the window.
#include "app/progress.h"
#include "core/session.h"
#include "demo_service.h"
#include "e2e_support.h"
#include "fake_service/raw_http_server.h"
#include "tcp_relay.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <csignal>
#include <iostream>
#include <thread>

namespace ctavrin::e2e {
namespace {

constexpr int kOperations = 12;
constexpr int kTitles = 150; // more than one statement holds: each operation is split in parts

// Every recorded operation holds all its titles.
void expectWholeOperations(const QString& database, int expectedOperations) {
    EXPECT_EQ(selectCount(database, "select count(*) from operacoes_aditivos"), expectedOperations);
    const auto partial =
        queryRows(database, "select a.id, a.titles_count, count(t.id) from operacoes_aditivos a "
                            "left join operacoes_titulos t on t.operations_id = a.id "
                            "group by a.id, a.titles_count having count(t.id) <> a.titles_count");
    EXPECT_TRUE(partial.empty()) << partial.front().join(' ').toStdString();
}

// Asks for a stop at one stage of the run.
struct StopAt : ReceptionObserver {
    ReceptionSession* session = nullptr;
    int writingNumber = 0; // stop when this operation is about to be written
    int progressDone = 0;  // stop when this many operations are handled
    std::vector<std::string> messages;
    void showMessage(const std::string& text) override { messages.push_back(text); }
    void writing(int number, int) override {
        if (number == writingNumber)
            session->RequestStop();
    }
    void progress(int done, int) override {
        if (done == progressDone)
            session->RequestStop();
    }
};

struct StopCase {
    const char* name;
    int writingNumber;
    int progressDone;
    int kept; // operations written by the stopped run
};

class SessionStopTest : public ::testing::TestWithParam<StopCase> {};

INSTANTIATE_TEST_SUITE_P(Points, SessionStopTest,
                         ::testing::Values(StopCase{"DuringTheFirstOperation", 1, 0, 1},
                                           StopCase{"BetweenOperations", 0, 4, 4},
                                           StopCase{"InTheMiddleOfAnOperationsTitles", 8, 0, 8}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(SessionStopTest, OnlyWholeOperationsStayAndTheNextRunWritesTheRest) {
    const StopCase& c = GetParam();
    test::TempDatabase db;
    ASSERT_TRUE(db.Ok()) << db.Output().toStdString();
    demo::DemoService demo("robo@example.com", "segredo");
    demo.addAssignor({kOperations, kTitles, 900000, "11222333000262"});
    demo.start();

    ReceptionSession session(settingsFor(demo.baseUrl(), db.Path()), QString());
    // The stop comes at a given operation of the writes after the answer is whole.
    session.writeAhead = false;
    StopAt observer;
    observer.session = &session;
    observer.writingNumber = c.writingNumber;
    observer.progressDone = c.progressDone;
    const auto stopped = session.Receive("11222333000262", observer);
    EXPECT_TRUE(stopped.stopped);
    EXPECT_EQ(stopped.operations, kOperations);
    EXPECT_EQ(stopped.written, c.kept);
    EXPECT_EQ(stopped.titles, c.kept * kTitles);
    expectWholeOperations(db.Path(), c.kept);

    ReceptionSession again(settingsFor(demo.baseUrl(), db.Path()), QString());
    StopAt quiet;
    quiet.session = &again;
    const auto rest = again.Receive("11222333000262", quiet);
    EXPECT_FALSE(rest.stopped);
    EXPECT_EQ(rest.written, kOperations - c.kept);
    EXPECT_EQ(rest.alreadyRecorded, c.kept);
    expectWholeOperations(db.Path(), kOperations);
    EXPECT_TRUE(observer.messages.empty() && quiet.messages.empty());
}

// A stop asked for before the run starts sends nothing to the service.
TEST(SessionStop, RequestedBeforeTheStartSendsNothing) {
    test::TempDatabase db;
    ASSERT_TRUE(db.Ok()) << db.Output().toStdString();
    demo::DemoService demo("robo@example.com", "segredo");
    demo.addSampleAssignors();
    demo.start();
    ReceptionSession session(settingsFor(demo.baseUrl(), db.Path()), QString());
    session.RequestStop();
    StopAt observer;
    observer.session = &session;
    const auto summary = session.Receive("12345678000195", observer);
    EXPECT_TRUE(summary.stopped);
    EXPECT_EQ(summary.operations, 0);
    EXPECT_EQ(demo.loginCount() + demo.queryCount(), 0);
}

// A service that answers the login, then sends the head of the operations and goes silent.
struct StalledService {
    testing::RawHttpServer server{
        {testing::RawReply("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                           "Content-Length: 25\r\n\r\n{\"access_token\":\"abc123\"}"),
         testing::RawReply("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                           "Content-Length: 100000\r\n\r\n{\"data\":[[{\"id\":\"1\"",
                           testing::RawReply::End::Hold)}};
    std::string baseUrl() const { return server.url("/api/v1/"); }
};

// A stop while the download stands still ends the run at once, with nothing written.
TEST(SessionStop, DuringAStalledDownloadEndsAtOnce) {
    test::TempDatabase db;
    ASSERT_TRUE(db.Ok()) << db.Output().toStdString();
    StalledService service;
    ReceptionSession session(settingsFor(service.baseUrl(), db.Path()), QString());
    struct Observer : StopAt {
        std::uint64_t bytes = 0;
        void receiving(std::uint64_t b) override {
            bytes = b;
            if (b > 0)
                session->RequestStop();
        }
    } observer;
    observer.session = &session;
    const auto summary = session.Receive("12345678000195", observer);
    EXPECT_TRUE(summary.stopped);
    EXPECT_GT(observer.bytes, 0u) << "the stop came while bytes were arriving";
    EXPECT_EQ(summary.written, 0);
    EXPECT_EQ(selectCount(db.Path(), "select count(*) from operacoes_aditivos"), 0);
    service.server.stop();
}

// ctavrin-receive, sent SIGTERM while its download stands still: it ends within 2 s with
// 143 and writes nothing, and the call's other assignor is not asked for.
TEST(ReceiveCliStop, SigtermDuringAStalledDownloadExits143) {
    test::TempDatabase db;
    ASSERT_TRUE(db.Ok()) << db.Output().toStdString();
    QTemporaryDir dir;
    StalledService service;
    const QString config = dir.filePath(QStringLiteral("receive.ini"));
    writeReceiveConfig(config, service.baseUrl(), db.Path());
    QProcess process;
    process.start(QStringLiteral(CTAVRIN_RECEIVE),
                  {QStringLiteral("12345678000195"), QStringLiteral("98765432000198"),
                   QStringLiteral("--config"), config});
    ASSERT_TRUE(process.waitForStarted());
    // Until the login is answered and the head of the operations is sent; then a moment for
    // it to arrive.
    ASSERT_TRUE(service.server.waitForRequests(2, std::chrono::seconds(30)));
    QThread::msleep(200);
    ASSERT_EQ(process.state(), QProcess::Running);
    EXPECT_TRUE(signalAndWait(process, SIGTERM))
        << "still running " << kStopBoundMs / 1000 << " s after SIGTERM";
    EXPECT_EQ(process.exitCode(), 143) << process.readAllStandardError().toStdString();
    EXPECT_TRUE(process.readAllStandardError().contains("Recepção interrompida"));
    EXPECT_EQ(selectCount(db.Path(), "select count(*) from operacoes_aditivos"), 0);
    service.server.stop();
    EXPECT_EQ(service.server.requests().size(), 2u)
        << "the login and the first query were sent, and nothing after";
}

// Two runs of one assignor: the first has written part of its answer ahead and holds it
// uncommitted while the rest of its answer waits; the second, ctavrin-receive, meets those
// rows and waits on them. SIGTERM ends the second at once (the statement it waits in is
// cancelled) with 143 and nothing of its own; the first then ends and records everything,
// whole.
TEST(ReceiveCliStop, SigtermWhileWaitingOnAnotherRunsWritesExits143) {
    test::TempDatabase db;
    ASSERT_TRUE(db.Ok()) << db.Output().toStdString();
    std::vector<Operation> operations;
    for (int id = 1; id <= kOperations; ++id)
        operations.push_back(sampleOperation(id, 20));
    const std::string whole = operationsResponse(operations);
    const std::size_t split = whole.find(jsonOf(operations[6])); // six operations first
    ASSERT_NE(split, std::string::npos);

    testing::FakeService service;
    service.on("POST", "/api/v1/auth/login",
               {testing::Reply::json(R"({"access_token":"abc.def-1","token_type":"bearer"})")});
    std::atomic<bool> release{false};
    testing::Reply first;
    first.contentType = "application/json; charset=utf-8";
    first.parts = {whole.substr(0, split), whole.substr(split)};
    first.beforePart = [&](std::size_t part) {
        QElapsedTimer clock;
        clock.start();
        while (part > 0 && !release.load() && clock.elapsed() < 90000)
            QThread::msleep(20);
        return true;
    };
    service.on("GET", "/api/v1/operations/get/12345678000195",
               {first, testing::Reply::json(whole)});

    // The first run, in this process: it writes the first six ahead and waits for the rest.
    ReceptionSession session(settingsFor(service.baseUrl(), db.Path()), QString());
    struct Quiet : ReceptionObserver {
        void showMessage(const std::string&) override {}
    } quiet;
    reception::RunSummary firstRun;
    std::string firstError;
    std::thread firstThread([&] {
        try {
            firstRun = session.Receive("12345678000195", quiet);
        } catch (const std::exception& e) {
            firstError = e.what();
        }
    });
    struct Release {
        std::atomic<bool>& release;
        std::thread& thread;
        ~Release() {
            release = true;
            if (thread.joinable())
                thread.join();
        }
    } releaseAtTheEnd{release, firstThread};
    QElapsedTimer clock;
    clock.start();
    const QString written = "select coalesce(sum(r.mon$record_inserts), 0) from mon$record_stats r "
                            "join mon$attachments a on a.mon$stat_id = r.mon$stat_id "
                            "where a.mon$attachment_id <> current_connection";
    while (selectCount(db.Path(), written) == 0 && clock.elapsed() < 60000)
        QThread::msleep(50);
    ASSERT_GT(selectCount(db.Path(), written), 0) << "the first run wrote nothing ahead";

    // The second run gets the whole answer at once and waits on the first one's rows.
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("receive.ini"));
    writeReceiveConfig(config, service.baseUrl(), db.Path());
    QProcess second;
    second.start(QStringLiteral(CTAVRIN_RECEIVE),
                 {QStringLiteral("12345678000195"), QStringLiteral("--config"), config});
    ASSERT_TRUE(second.waitForStarted());
    clock.restart();
    while (service.requests().size() < 4 && clock.elapsed() < 30000)
        QThread::msleep(20);
    QThread::msleep(1500); // it has the answer, and waits in its first write
    ASSERT_EQ(second.state(), QProcess::Running) << second.readAllStandardError().toStdString();

    clock.restart();
    EXPECT_TRUE(signalAndWait(second, SIGTERM))
        << "still running " << kStopBoundMs / 1000 << " s after SIGTERM";
    const qint64 took = clock.elapsed();
    std::cerr << "[          ] the second run ended " << took << " ms after SIGTERM\n";
    EXPECT_EQ(second.exitCode(), 143) << second.readAllStandardError().toStdString();
    EXPECT_TRUE(second.readAllStandardError().contains("Recepção interrompida"));

    release = true;
    firstThread.join();
    EXPECT_TRUE(firstError.empty()) << firstError;
    EXPECT_EQ(firstRun.written, kOperations);
    expectWholeOperations(db.Path(), kOperations);
}

// The seconds a statement of the process `pid` has been running, and the rows its attachment
// inserted, committed or not: what the tests see of a run that waits on another's rows.
struct Waiting {
    double seconds = 0;
    int inserted = 0;
};
Waiting waitingOf(const QString& database, qint64 pid) {
    const QString of = QStringLiteral(" and a.mon$remote_pid = %1").arg(pid);
    Waiting w;
    w.seconds = selectCount(database,
                            "select coalesce(max(datediff(millisecond from s.mon$timestamp to "
                            "current_timestamp)), 0) from mon$statements s join mon$attachments a "
                            "on a.mon$attachment_id = s.mon$attachment_id where s.mon$state = 1" +
                                of) /
                1000.0;
    w.inserted = selectCount(
        database, "select coalesce(sum(r.mon$record_inserts), 0) from mon$record_stats r "
                  "join mon$attachments a on a.mon$stat_id = r.mon$stat_id where 1 = 1" +
                      of);
    return w;
}

// Two runs of one assignor: the first holds its writes ahead uncommitted while the rest of its
// answer waits; the second, ctavrin-receive, whose answer begins with operations the first does
// not have (they came to the service in between), writes those ahead, then waits on the
// first's rows. Its database then stops answering (the relay holds what the server sends, as
// a server busy rolling back would). SIGTERM still ends it at once: the stop lets the
// connection go instead of waiting for the statement or the rollback, and says that the
// server undoes what was not committed. The first run then records its answer whole, and
// nothing of the second stays.
TEST(ReceiveCliStop, SigtermToARunWaitingAfterItsWritesAheadDoesNotWaitForTheDatabase) {
    test::TempDatabase db;
    ASSERT_TRUE(db.Ok()) << db.Output().toStdString();
    std::vector<Operation> operations;
    for (int id = 1; id <= kOperations; ++id)
        operations.push_back(sampleOperation(id, 20));
    const std::string whole = operationsResponse(operations);
    const std::size_t split = whole.find(jsonOf(operations[6])); // six operations first
    ASSERT_NE(split, std::string::npos);
    // The second run's answer: 60 newer operations, then the first's, its end held back.
    std::vector<Operation> newer;
    for (int id = 101; id <= 160; ++id)
        newer.push_back(sampleOperation(id, 20));
    std::vector<Operation> both = newer;
    both.insert(both.end(), operations.begin(), operations.end());
    const std::string second = operationsResponse(both);
    const std::size_t secondSplit = second.find(jsonOf(operations[3]));
    ASSERT_NE(secondSplit, std::string::npos);

    testing::FakeService service;
    service.on("POST", "/api/v1/auth/login",
               {testing::Reply::json(R"({"access_token":"abc.def-1","token_type":"bearer"})")});
    std::atomic<bool> release{false};
    const auto held = [&](const std::string& text, std::size_t at) {
        testing::Reply reply;
        reply.contentType = "application/json; charset=utf-8";
        reply.parts = {text.substr(0, at), text.substr(at)};
        reply.beforePart = [&release](std::size_t part) {
            QElapsedTimer clock;
            clock.start();
            while (part > 0 && !release.load() && clock.elapsed() < 90000)
                QThread::msleep(20);
            return true;
        };
        return reply;
    };
    service.on("GET", "/api/v1/operations/get/12345678000195",
               {held(whole, split), held(second, secondSplit)});

    ReceptionSession session(settingsFor(service.baseUrl(), db.Path()), QString());
    struct Quiet : ReceptionObserver {
        void showMessage(const std::string&) override {}
    } quiet;
    reception::RunSummary firstRun;
    std::string firstError;
    std::thread firstThread([&] {
        try {
            firstRun = session.Receive("12345678000195", quiet);
        } catch (const std::exception& e) {
            firstError = e.what();
        }
    });
    // The second run's database, behind a relay that will stop answering.
    test::TcpRelay relay(test::serverHost().section(QLatin1Char('/'), 1).toInt());
    struct Release {
        std::atomic<bool>& release;
        test::TcpRelay& relay;
        std::thread& thread;
        ~Release() {
            release = true;
            relay.setHolding(false);
            if (thread.joinable())
                thread.join();
        }
    } releaseAtTheEnd{release, relay, firstThread};
    QElapsedTimer clock;
    clock.start();
    const QString written = "select coalesce(sum(r.mon$record_inserts), 0) from mon$record_stats r "
                            "join mon$attachments a on a.mon$stat_id = r.mon$stat_id "
                            "where a.mon$attachment_id <> current_connection";
    while (selectCount(db.Path(), written) == 0 && clock.elapsed() < 60000)
        QThread::msleep(50);
    ASSERT_GT(selectCount(db.Path(), written), 0) << "the first run wrote nothing ahead";

    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("receive.ini"));
    {
        QFile f(config);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("[Parametros do Sistema]\r\nBaseUrl=%1\r\nEmailAut=robo@example.com"
                               "\r\nPassAut=segredo\r\nHostTavrin=127.0.0.1/%2\r\nBancoTavrin=%3"
                               "\r\nPassTavrin=bluefjord\r\n")
                    .arg(QString::fromStdString(service.baseUrl()))
                    .arg(relay.port())
                    .arg(db.Path())
                    .toUtf8());
    }
    QProcess secondRun;
    secondRun.start(QStringLiteral(CTAVRIN_RECEIVE),
                    {QStringLiteral("12345678000195"), QStringLiteral("--config"), config});
    ASSERT_TRUE(secondRun.waitForStarted());
    // Until it has written its newer operations ahead and waits on the first run's rows.
    Waiting waiting;
    clock.restart();
    while (((waiting = waitingOf(db.Path(), secondRun.processId())).seconds < 1.0 ||
            waiting.inserted < 40 * 21) &&
           clock.elapsed() < 60000 && secondRun.state() == QProcess::Running)
        QThread::msleep(50);
    ASSERT_EQ(secondRun.state(), QProcess::Running)
        << secondRun.readAllStandardError().toStdString();
    ASSERT_GE(waiting.inserted, 40 * 21) << "the second run did not write ahead";
    ASSERT_GE(waiting.seconds, 1.0) << "the second run does not wait on the first's rows";

    relay.setHolding(true);
    clock.restart();
    EXPECT_TRUE(signalAndWait(secondRun, SIGTERM))
        << "still running " << kStopBoundMs / 1000 << " s after SIGTERM";
    std::cerr << "[          ] the second run ended " << clock.elapsed() << " ms after SIGTERM\n";
    EXPECT_EQ(secondRun.exitCode(), 143);
    const QString err = QString::fromUtf8(secondRun.readAllStandardError());
    EXPECT_TRUE(err.contains(QStringLiteral("Recepção interrompida"))) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("desfeito pelo próprio servidor")))
        << err.toStdString();
    const auto line = lastJournalLine();
    ASSERT_TRUE(line);
    EXPECT_EQ(line->resultado, QStringLiteral("interrompida"));
    EXPECT_EQ(line->novas, 0);

    relay.setHolding(false);
    release = true;
    firstThread.join();
    EXPECT_TRUE(firstError.empty()) << firstError;
    EXPECT_EQ(firstRun.written, kOperations);
    expectWholeOperations(db.Path(), kOperations);
}

// A second signal while a commit is under way, its answer held back by the database's relay:
// the run's entry (what ctavrin-receive prints and journals) never says fewer operations than
// the database holds. A commit whose answer comes within the wait is counted; one whose
// answer does not is said to be unknown, and the database holds it.
TEST(SessionStop, ASecondSignalDuringAHeldCommitNeverCountsLessThanTheDatabaseHolds) {
    for (const int holdMs : {800, 5000}) {
        SCOPED_TRACE("commit answered after " + std::to_string(holdMs) + " ms");
        test::TempDatabase db;
        ASSERT_TRUE(db.Ok()) << db.Output().toStdString();
        demo::DemoService demo("robo@example.com", "segredo");
        demo.addAssignor({300, 4, 910000, "11222333000262"});
        demo.start();
        test::TcpRelay relay(test::serverHost().section(QLatin1Char('/'), 1).toInt());
        Settings settings = settingsFor(demo.baseUrl(), db.Path());
        settings.hostTavrin = QStringLiteral("127.0.0.1/%1").arg(relay.port());
        ReceptionSession session(settings, QString());
        session.writeAhead = false;
        QTemporaryDir dir;
        const QString journal = dir.filePath(QStringLiteral("recepcoes.jsonl"));
        session.SetJournal(Journal(journal), QStringLiteral("ctavrin-receive"));
        // The first commit (250 operations) reaches the server, which commits it; its answer
        // is held.
        struct HoldTheFirstCommit : ReceptionObserver {
            test::TcpRelay* relay = nullptr;
            std::atomic<bool> committing{false};
            void showMessage(const std::string&) override {}
            void commitStarts() override {
                if (!committing.exchange(true))
                    relay->setHolding(true);
            }
        } observer;
        observer.relay = &relay;
        std::string error;
        std::thread run([&] {
            try {
                session.Receive("11222333000262", observer);
            } catch (const std::exception& e) {
                error = e.what();
            }
        });
        QElapsedTimer clock;
        clock.start();
        while (!observer.committing && clock.elapsed() < 60000)
            QThread::msleep(10);
        ASSERT_TRUE(observer.committing.load()) << error;
        std::thread answer([&] {
            QThread::msleep(holdMs);
            relay.setHolding(false);
        });
        // The first signal asks for the stop; the second ends at once (StopSignals).
        session.RequestStop(ReceptionSession::StopCause::Interrupted);
        const std::optional<JournalEntry> entry = session.EndNow();
        answer.join();
        run.join();
        ASSERT_TRUE(entry);
        // The first transaction's operations (250, and the rest of the statement that
        // reached that count), and nothing after the stop.
        const int recorded = selectCount(db.Path(), "select count(*) from operacoes_aditivos");
        EXPECT_GE(recorded, 250) << "the held commit was committed";
        EXPECT_LT(recorded, 300);
        EXPECT_EQ(entry->resultado, QStringLiteral("interrompida"));
        if (entry->outcomeUnknown) {
            EXPECT_GT(holdMs, 2000) << "a commit answered within the wait is counted";
            EXPECT_TRUE(entry->mensagem.contains(QStringLiteral("não é conhecido")))
                << entry->mensagem.toStdString();
        } else {
            EXPECT_EQ(entry->novas, recorded);
            EXPECT_EQ(entry->titulos, recorded * 4);
        }
        QFile file(journal);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
        ASSERT_EQ(lines.size(), 1);
        const auto line = JournalEntry::fromJson(lines.front());
        ASSERT_TRUE(line);
        EXPECT_TRUE(line->outcomeUnknown || line->novas == recorded) << lines.front().toStdString();
        EXPECT_EQ(line->outcomeUnknown, holdMs > 2000) << lines.front().toStdString();
    }
}

// ctavrin-receive, stopped by SIGINT while it writes a long run: it prints what it kept,
// says it was interrupted, exits 130, and only whole operations are recorded; the next run
// writes the rest. Two signals in a row end it at once, and it still prints what it kept
// and writes the journal's line.
TEST(ReceiveCliStop, SigintWhileWritingKeepsWholeOperations) {
    for (const int signals : {1, 2}) {
        SCOPED_TRACE(signals == 1 ? "one signal" : "two signals in a row");
        test::TempDatabase db;
        ASSERT_TRUE(db.Ok()) << db.Output().toStdString();
        QTemporaryDir dir;
        demo::DemoService demo("robo@example.com", "segredo");
        constexpr int kOperations = 4000;
        constexpr int kTitles = 5;
        demo.addAssignor({kOperations, kTitles, 700000, "55666777000343"});
        demo.start();
        const QString config = dir.filePath(QStringLiteral("receive.ini"));
        writeReceiveConfig(config, demo.baseUrl(), db.Path());

        QProcess process;
        process.start(QStringLiteral(CTAVRIN_RECEIVE),
                      {QStringLiteral("55666777000343"), QStringLiteral("--config"), config});
        ASSERT_TRUE(process.waitForStarted());
        // Waits until the first operations are committed (one transaction holds 250).
        QElapsedTimer clock;
        clock.start();
        while (selectCount(db.Path(), "select count(*) from operacoes_aditivos") < 1 &&
               clock.elapsed() < 60000 && process.state() == QProcess::Running)
            QThread::msleep(20);
        ASSERT_EQ(process.state(), QProcess::Running) << "the run ended before it could be stopped";
        for (int i = 0; i < signals; ++i) {
            // Apart enough to be taken as two, while the run is still stopping.
            if (i > 0)
                QThread::msleep(5);
            ::kill(static_cast<pid_t>(process.processId()), SIGINT);
        }
        clock.restart();
        ASSERT_TRUE(process.waitForFinished(kStopBoundMs))
            << "still running " << kStopBoundMs / 1000 << " s after SIGINT";
        // A figure for the record, not a check.
        std::cout << "SIGINT to exit: " << clock.elapsed() << " ms\n";
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 130);
        const QString out = QString::fromUtf8(process.readAllStandardOutput());
        const QString err = QString::fromUtf8(process.readAllStandardError());
        EXPECT_TRUE(err.contains(QStringLiteral("Recepção interrompida"))) << err.toStdString();
        const int kept = selectCount(db.Path(), "select count(*) from operacoes_aditivos");
        EXPECT_GT(kept, 0);
        EXPECT_LT(kept, kOperations);
        EXPECT_EQ(out, QStringLiteral("Operações na resposta: %1; novas gravadas: %2; já "
                                      "registradas: 0; títulos gravados: %3\n")
                           .arg(kOperations)
                           .arg(kept)
                           .arg(kept * kTitles));
        expectWholeOperations(db.Path(), kept);
        const auto line = lastJournalLine();
        ASSERT_TRUE(line);
        EXPECT_EQ(line->programa, QStringLiteral("ctavrin-receive"));
        EXPECT_EQ(line->resultado, QStringLiteral("interrompida"));
        EXPECT_EQ(line->novas, kept);
        EXPECT_EQ(line->titulos, kept * kTitles);

        process.start(QStringLiteral(CTAVRIN_RECEIVE),
                      {QStringLiteral("55666777000343"), QStringLiteral("--config"), config});
        ASSERT_TRUE(process.waitForFinished(120000));
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        expectWholeOperations(db.Path(), kOperations);
    }
}

// "Cancelar" on the "Recepção" dialog of a long run: the run stops at an operation, the
// window stays open, and its line says what was kept.
TEST_F(WindowFixture, CancelarStopsALongRunAndTheWindowSaysWhatWasKept) {
    demo::DemoService demo("robo@example.com", "segredo");
    demo.addAssignor({3000, 5, 800000, kTaxNumber.toStdString()});
    demo.start();
    writeSettings(demo.baseUrl());
    auto form = open();

    QString seen;
    bool barMoved = false;
    QTimer watcher;
    watcher.setInterval(20);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        ReceptionDialog* dialog = shownDialog(*form);
        if (!dialog)
            return;
        seen = dialog->text();
        if (seen.startsWith(QStringLiteral("Gravando operação")) && dialog->bar()->value() > 50) {
            barMoved = true;
            dialog->cancelButton()->click();
            watcher.stop();
        }
    });
    watcher.start();
    press(*form, kFullMode);

    EXPECT_TRUE(barMoved) << "last text of the dialog: " << seen.toStdString();
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(form->isReceiving());
    EXPECT_TRUE(dialogs->errors.isEmpty()) << dialogs->errors.join('|').toStdString();
    const auto& summary = form->lastReception();
    EXPECT_TRUE(summary.stopped);
    EXPECT_GT(summary.written, 0);
    EXPECT_LT(summary.written, 3000);
    EXPECT_EQ(
        form->controls().lblStatus->text(),
        summary.written == 1
            ? QStringLiteral("Recepção cancelada: 1 operação nova gravada antes de parar")
            : QStringLiteral("Recepção cancelada: %1 operações novas gravadas antes de parar")
                  .arg(QLocale(QLocale::Portuguese, QLocale::Brazil).toString(summary.written)));
    expectWholeOperations(db.Path(), summary.written);
    EXPECT_EQ(gridOperations(*form).size(), summary.written) << "the grids show what was kept";
    const auto line = lastJournalLine();
    ASSERT_TRUE(line);
    EXPECT_EQ(line->resultado, QStringLiteral("cancelada"));
    EXPECT_EQ(line->novas, summary.written);
    EXPECT_EQ(line->operacoesResposta, 3000);
}

// Closing the window during a run stops the run first, then closes.
TEST_F(WindowFixture, ClosingTheWindowStopsTheRunThenCloses) {
    demo::DemoService demo("robo@example.com", "segredo");
    demo.addAssignor({3000, 5, 810000, kTaxNumber.toStdString()});
    demo.start();
    writeSettings(demo.baseUrl());
    auto form = open();
    // Closed as soon as the run writes.
    bool closed = false;
    QTimer watcher;
    watcher.setInterval(10);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        ReceptionDialog* dialog = shownDialog(*form);
        if (closed || !dialog || !dialog->text().startsWith(QStringLiteral("Gravando operação")))
            return;
        closed = true;
        watcher.stop();
        EXPECT_TRUE(form->isReceiving());
        form->close();
        EXPECT_TRUE(form->isVisible()) << "the window waits for the run to stop";
    });
    watcher.start();
    press(*form, kFullMode);
    EXPECT_TRUE(closed) << "the run ended before it was seen writing";
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(form->lastReception().stopped);
    expectWholeOperations(db.Path(), form->lastReception().written);
    const auto line = lastJournalLine();
    ASSERT_TRUE(line);
    EXPECT_EQ(line->resultado, QStringLiteral("interrompida"));
    EXPECT_EQ(line->novas, form->lastReception().written);
}

} // namespace
} // namespace ctavrin::e2e
