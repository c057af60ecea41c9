// Operations written while the answer still arrives: the service sends the first operations,
// then waits until the database has received inserts from the run, then sends the rest (or
// ends otherwise). Whatever the rest holds, the database must end as a run that waited for
// the whole answer leaves it: the same rows, the same counts, the same error, and nothing at
// all when the answer is cut, says "404" or cannot be read.
#include "core/session.h"
#include "database/connection.h"
#include "demo_service.h"
#include "e2e_support.h"
#include "fake_service/fake_service.h"
#include "reception/run.h"
#include "reception/working_queries.h"
#include "service/errors.h"
#include "service/service_client.h"
#include "tcp_relay.h"

#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <iostream>
#include <memory>
#include <thread>

namespace ctavrin::e2e {
namespace {

using testing::Reply;

const std::string kQuery = "/api/v1/operations/get/12345678000195";
const std::string kLogin = "/api/v1/auth/login";
const Reply kToken = Reply::json(R"({"access_token":"abc.def-1","token_type":"bearer"})");
constexpr int kTitles = 30;

// queryRows inserted into the database by connections other than the caller's, committed or not.
int insertsByOthers(const QString& path) {
    return selectCount(path,
                       "select coalesce(sum(r.mon$record_inserts), 0) from mon$record_stats r "
                       "join mon$attachments a on a.mon$stat_id = r.mon$stat_id "
                       "where a.mon$attachment_id <> current_connection");
}

// Every row of both tables, in order.
std::vector<QStringList> everyRow(const QString& path) {
    std::vector<QStringList> rows = queryRows(path, "select * from operacoes_aditivos order by id");
    for (QStringList& row : queryRows(path, "select * from operacoes_titulos order by id"))
        rows.push_back(std::move(row));
    return rows;
}

// How a run ended.
struct Ending {
    reception::RunSummary summary;
    std::string error; // empty when it returned
    bool silent = false;
};

struct Quiet : ReceptionObserver {
    void showMessage(const std::string&) override {}
};

struct AheadCase {
    const char* name;
    // The operations' answer, and where the first part ends (after operation `split`).
    std::vector<Operation> operations;
    int split;
    std::string after; // what follows the data array in the top-level object
    bool cut;          // the connection ends after the first part, every time
    bool cutOnce;      // it ends there once; the retry answers whole
    bool stop;         // a stop is requested while the rest waits
    bool duplicateData = false;
    bool otherOnRetry = false; // the retry's answer has another value in operation 2
};

void PrintTo(const AheadCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<Operation> sampleOperations(int count) {
    std::vector<Operation> ops;
    for (int i = 1; i <= count; ++i)
        ops.push_back(sampleOperation(i, kTitles));
    return ops;
}

AheadCase withBadValue() {
    AheadCase c{
        "AnOperationFurtherOnCannotBeConverted", sampleOperations(14), 6, "", false, false, false};
    c.operations[9].set("titles_total", "1.234,56");
    return c;
}

AheadCase retriedWithOtherValue() {
    AheadCase c{"TheRetryAnswersAnotherValue", sampleOperations(14), 6, "", false, true, false};
    c.otherOnRetry = true;
    return c;
}

AheadCase withRepeats() {
    AheadCase c{"AnIdTwiceAndOneAlreadyRecorded", sampleOperations(14), 8, "", false, false, false};
    c.operations[10].set("id", "4");
    return c;
}

// The answer's text: {"data":[[operations...]] <after>}, and where its first part ends.
std::pair<std::string, std::size_t> aheadText(const AheadCase& c) {
    std::string body = "{\"data\":[[";
    std::size_t split = 0;
    for (std::size_t i = 0; i < c.operations.size(); ++i) {
        if (i > 0)
            body += ',';
        body += jsonOf(c.operations[i]);
        if (static_cast<int>(i) + 1 == c.split)
            split = body.size();
    }
    body += "]]";
    if (c.duplicateData)
        body += ",\"data\":[[" + jsonOf(c.operations.back()) + "]]";
    body += c.after + "}";
    return {body, split};
}

class WritesAheadTest : public ::testing::TestWithParam<AheadCase> {};

INSTANTIATE_TEST_SUITE_P(
    Answers, WritesAheadTest,
    ::testing::Values(
        AheadCase{"TheRestComes", sampleOperations(14), 6, "", false, false, false},
        AheadCase{"CutAfterTheFirstPart", sampleOperations(14), 6, "", true, false, false},
        AheadCase{"CutOnceThenWholeOnTheRetry", sampleOperations(14), 6, "", false, true, false},
        AheadCase{"NotFoundAfterTheOperations", sampleOperations(14), 6,
                  R"(,"status":"404","message":"Cedente desconhecido")", false, false, false},
        AheadCase{"StoppedWhileTheRestWaits", sampleOperations(14), 6, "", false, false, true},
        AheadCase{"DataTwice", sampleOperations(14), 6, "", false, false, false, true},
        withBadValue(), withRepeats(), retriedWithOtherValue()),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(WritesAheadTest, TheDatabaseEndsAsIfTheAnswerHadBeenWaitedFor) {
    const AheadCase& c = GetParam();
    const auto [body, split] = aheadText(c);
    ASSERT_GT(split, 0u);
    AheadCase changed = c;
    if (c.otherOnRetry)
        changed.operations[1].set("titles_total", "777.5");
    // What the database must end up holding: the answer that came whole.
    const std::string whole = c.otherOnRetry ? aheadText(changed).first : body;

    // The run that waits for the whole answer, on a database of its own.
    test::TempDatabase reference;
    ASSERT_TRUE(reference.Ok()) << reference.Output().toStdString();
    test::TempDatabase db;
    ASSERT_TRUE(db.Ok()) << db.Output().toStdString();
    if (std::string(c.name) == "AnIdTwiceAndOneAlreadyRecorded")
        for (const test::TempDatabase* d : {&reference, &db})
            queryRows(d->Path(), "insert into operacoes_aditivos (id, uuid) values (2, 'antes')");

    Ending expected;
    if (!c.cut && !c.stop) {
        DirectRun direct(reference.Path());
        direct.run.writeAhead = false;
        Quiet quiet;
        try {
            expected.summary = direct.run.Execute(
                "12345678000195", [&](const std::string&) { return whole; }, quiet);
        } catch (const SilentAbort&) {
            expected.silent = true;
        } catch (const std::exception& e) {
            expected.error = e.what();
        }
    }

    testing::FakeService service;
    service.on("POST", kLogin, {kToken});
    std::atomic<bool> stopNow{false};
    std::atomic<int> inserted{0};
    Reply first;
    first.contentType = "application/json; charset=utf-8";
    first.parts = {body.substr(0, split), body.substr(split)};
    first.beforePart = [&](std::size_t part) {
        if (part == 0)
            return true;
        // The rest waits until the run has written some of the first part.
        QElapsedTimer clock;
        clock.start();
        while ((inserted = insertsByOthers(db.Path())) == 0 && clock.elapsed() < 30000)
            QThread::msleep(20);
        if (c.stop) {
            stopNow = true;
            QThread::msleep(300);
        }
        return !c.cut && !c.cutOnce;
    };
    std::vector<Reply> replies{first};
    if (c.cutOnce)
        replies.push_back(Reply::json(whole));
    service.on("GET", kQuery, replies);

    service::TransportOptions options;
    options.retryWaits = {std::chrono::milliseconds(10)};
    if (c.cut)
        options.retryWaits.clear();
    service::ServiceClient client(options);
    ReceptionSession session(settingsFor(service.baseUrl(), db.Path()), QString(), &client);
    struct Stopper : Quiet {
        std::atomic<bool>* now = nullptr;
        bool stopRequested() const override { return now->load(); }
    } observer;
    observer.now = &stopNow;
    Ending got;
    try {
        got.summary = session.Receive("12345678000195", observer);
    } catch (const SilentAbort&) {
        got.silent = true;
    } catch (const std::exception& e) {
        got.error = e.what();
    }

    EXPECT_GT(inserted.load(), 0) << "the run wrote nothing before the rest came";
    if (c.cut || c.stop) {
        EXPECT_EQ(selectCount(db.Path(), "select count(*) from operacoes_aditivos"),
                  std::string(c.name) == "AnIdTwiceAndOneAlreadyRecorded" ? 1 : 0);
        EXPECT_EQ(selectCount(db.Path(), "select count(*) from operacoes_titulos"), 0);
        EXPECT_EQ(got.summary.written, 0);
        if (c.cut)
            EXPECT_FALSE(got.error.empty());
        else
            EXPECT_TRUE(got.summary.stopped);
        return;
    }
    EXPECT_EQ(got.error, expected.error);
    EXPECT_EQ(got.silent, expected.silent);
    EXPECT_EQ(got.summary.written, expected.summary.written);
    EXPECT_EQ(got.summary.alreadyRecorded, expected.summary.alreadyRecorded);
    EXPECT_EQ(got.summary.titles, expected.summary.titles);
    EXPECT_EQ(everyRow(db.Path()), everyRow(reference.Path()));
    if (std::string(c.name) == "TheRestComes" ||
        std::string(c.name) == "CutOnceThenWholeOnTheRetry") {
        EXPECT_GT(got.summary.writtenAhead, 0) << "what was written ahead was kept";
    }
    // The journal's line (and so ctavrin-receive --json) says how many were written ahead,
    // among those kept.
    const JournalEntry line = session.LastEntry();
    EXPECT_LE(line.novasAdiantadas, line.novas);
    if (got.error.empty() && !got.silent) {
        EXPECT_EQ(line.novasAdiantadas, got.summary.writtenAhead);
    }
}

// Six runs of one assignor at once, each over links of its own to the service and to the
// database (as separate clerks' machines have): their answers arrive over a second or two,
// and each writes ahead what has come. One wins the race and is still writing the rest of
// its answer, a transaction at a time, when the others have theirs; they meet its
// operations, wait for its commit and then look up at once what it recorded of the rest of
// their answers, instead of looking up batch after batch: a handful of look-ups each, with
// one statement prepared once. Every operation is recorded once, whole.
TEST(WritesAheadRace, RunsThatLoseTheRaceLookUpWhatTheWinnerRecordedAFewTimesOnly) {
    test::TempDatabase db;
    ASSERT_TRUE(db.Ok()) << db.Output().toStdString();
    constexpr int kOperations = 2000;
    demo::DemoService demo("robo@example.com", "segredo");
    constexpr int kTitles = 5;
    demo.addAssignor({kOperations, kTitles, 520000, "11222333000262"});
    demo.start();
    constexpr std::size_t kRuns = 6;
    std::vector<std::unique_ptr<test::TcpRelay>> links;
    std::vector<std::unique_ptr<test::TcpRelay>> databases;
    for (std::size_t i = 0; i < kRuns; ++i) {
        links.push_back(std::make_unique<test::TcpRelay>(
            demo.port(), test::LinkShape{std::chrono::milliseconds(5), 2'000'000 / 8}));
        databases.push_back(std::make_unique<test::TcpRelay>(
            test::serverHost().section(QLatin1Char('/'), 1).toInt(),
            test::LinkShape{std::chrono::milliseconds(2)}));
    }
    std::vector<std::string> errors(kRuns);
    std::vector<reception::RunSummary> summaries(kRuns);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < kRuns; ++i)
        threads.emplace_back([&, i] {
            try {
                Settings settings = settingsFor(
                    "http://127.0.0.1:" + std::to_string(links[i]->port()) + "/api/v1/", db.Path());
                settings.hostTavrin = QStringLiteral("127.0.0.1/%1").arg(databases[i]->port());
                ReceptionSession session(settings, QString());
                Quiet observer;
                summaries[i] = session.Receive("11222333000262", observer);
            } catch (const std::exception& e) {
                errors[i] = e.what();
            }
        });
    for (std::thread& t : threads)
        t.join();
    int written = 0;
    for (std::size_t i = 0; i < kRuns; ++i) {
        EXPECT_EQ(errors[i], "") << "run " << i;
        EXPECT_EQ(summaries[i].written + summaries[i].alreadyRecorded, kOperations) << "run " << i;
        written += summaries[i].written;
        // One look-up (of at most two statements for this answer) each time the run met the
        // winner's commits; one per batch of writes would be hundreds.
        EXPECT_LE(summaries[i].lookups, 16) << "run " << i;
        std::cerr << "[          ] run " << i << ": " << summaries[i].written << " written ("
                  << summaries[i].writtenAhead << " ahead), " << summaries[i].alreadyRecorded
                  << " recorded by another, " << summaries[i].lookups << " look-ups, "
                  << summaries[i].writeStatements << " statements\n";
    }
    EXPECT_EQ(written, kOperations);
    EXPECT_EQ(selectCount(db.Path(), "select count(*) from operacoes_aditivos"), kOperations);
    EXPECT_EQ(selectCount(db.Path(), "select count(*) from operacoes_titulos"),
              kTitles * kOperations);
    EXPECT_EQ(selectCount(db.Path(),
                          "select count(*) from (select operations_id from operacoes_titulos "
                          "group by operations_id having count(*) <> 5)"),
              0);
}

} // namespace
} // namespace ctavrin::e2e
