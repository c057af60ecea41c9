// bench_reception: the reception run against its floor, the engine and the old design.
//
//   bench_reception [OPERATIONS [TITLES [SAMPLE_OPERATIONS [ROUNDS [DATA]]]]]
//                                                          (2000 50 20 3 spread)
//
// DATA: "spread", values as varied as a real portfolio's (random uuids, amounts with cents,
// dates over a year, drawees and bank data from small lists: the answer gzips about 5 : 1,
// as the service's does), or "regular", values that follow the ids (about 11 : 1).
//
// Needs a Firebird server on 127.0.0.1 named by CTAVRIN_FB_SERVER (scripts/bench.sh starts a
// private one). Databases are made from db/schema.sql in a temporary folder:
//   run:     the real run: the service query, binding, and the writes, end to end;
//   floor:   the same rows inserted with one prepared statement per row, operations and
//            titles, all in one transaction (the writes alone);
//   engine:  as many rows of the same shape inserted by a PSQL loop inside the server: what
//            the engine itself needs, with no round trip per row;
//   latency: the real run again through a relay that holds every turn 0.5 ms each way
//            (1 ms of round trip added between the program and the server);
//   link:    the real run as a branch office makes it: the service behind a relay that
//            holds each direction to 20 Mbit/s and adds 10 ms each way, the database behind
//            one that adds 1 ms each way; with the answer compressed (the demo service
//            gzips it when asked, as it is by default) and as it is (compression off), and
//            the run on localhost once more both ways; and, compressed, both once more with
//            the operations written only once the answer is whole (no writes ahead), as the
//            run was before; each round runs the six back to back, and the ratio of link to
//            localhost is the median of the rounds' own.
//   old:     a sample of operations written as the old design did: an existence select
//            per operation and a commit after every row; extrapolated to all rows;
//   process: ctavrin-receive as a scheduler starts it, from the process's start to its exit
//            (settings, login, download, binding, writes, journal), into a fresh database.
// The run, the engine's loop, the process, the latency run and the link runs are each done
// ROUNDS times, each into a fresh database, and the best of each counts; the run, the
// engine's loop and the process take turns within a round, and the process's ratio to the
// engine's loop is the median of the rounds' own. The demo service makes its
// response, and compresses it, before the clock starts and sends it from memory.
//
// Round trips to the database are counted by the relay of the latency run: a turn each time
// the program sends after the server has answered (the client library's deferred packets
// ride with the next request, so they are no turn of their own). Beside it, the read system
// calls of the thread that runs the reception ("syscr" in /proc/thread-self/io) while it
// talks to the database, the service query's reads left out: one or more per round trip.
#include "bench_database.h"
#include "binding/conversor.h"
#include "binding/records.h"
#include "database/connection.h"
#include "database/errors.h"
#include "demo_service.h"
#include "reception/rows.h"
#include "reception/run.h"
#include "reception/writer.h"
#include "service/service_client.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include "tcp_relay.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using ctavrin::binding::TItems;
using ctavrin::binding::TJSONResult;

using ctavrin::bench::fail;
using ctavrin::bench::kPassword;
using ctavrin::bench::openServer;
using ctavrin::bench::serverHost;

const std::string kTaxNumber = "11222333000181";

double seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

QString createDatabase(const QTemporaryDir& dir, const char* name) {
    return ctavrin::bench::createDatabase(
        dir.filePath(QString::fromLatin1(name) + QStringLiteral(".fdb")));
}

// Read system calls this thread has made so far.
long threadReads() {
    std::ifstream io("/proc/thread-self/io");
    std::string key;
    long value = 0;
    while (io >> key >> value)
        if (key == "syscr:")
            return value;
    return 0;
}

// Runs the query; the benchmark ends with the engine's message when it fails.
void mustExec(QSqlQuery& query, const char* what) {
    if (!query.exec())
        fail(std::string(what) + ": " + query.lastError().text().toStdString());
}

struct queryRows {
    long operations = 0;
    long titles = 0;
};

// One prepared insert into a table, for the columns of the first row it is given, in that
// row's order: the rows are the run's own (reception/rows.h).
class RowInsert {
public:
    RowInsert(QSqlDatabase& db, const char* table) : m_query(db), m_table(table) {}

    void insert(const ctavrin::FieldValues& row) {
        if (!m_prepared) {
            QString columns;
            QString marks;
            for (const ctavrin::FieldValue& v : row) {
                columns += (columns.isEmpty() ? QString() : QStringLiteral(",")) + v.Name;
                marks += marks.isEmpty() ? QStringLiteral("?") : QStringLiteral(",?");
            }
            if (!m_query.prepare(QStringLiteral("insert into %1 (%2) values (%3)")
                                     .arg(QString::fromLatin1(m_table), columns, marks)))
                fail(std::string(m_table) + ": " + m_query.lastError().text().toStdString());
            m_prepared = true;
        }
        for (const ctavrin::FieldValue& v : row)
            m_query.addBindValue(v.Value);
        mustExec(m_query, m_table);
    }

private:
    QSqlQuery m_query;
    const char* m_table;
    bool m_prepared = false;
};

// Inserts the operations [0, count) with one prepared statement per row; the caller
// chooses the transaction policy.
queryRows insertRows(QSqlDatabase& db, const ctavrin::binding::TOperationList& operations,
                     size_t count, bool checkExistence) {
    QSqlQuery check(db);
    check.prepare(QStringLiteral("select id from operacoes_aditivos where id = ?"));
    RowInsert operation(db, "operacoes_aditivos");
    RowInsert title(db, "operacoes_titulos");
    queryRows rows;
    for (size_t i = 0; i < count; ++i) {
        const TJSONResult& op = *operations[i];
        if (checkExistence) {
            check.addBindValue(ctavrin::reception::operationId(op));
            mustExec(check, "existence check");
            check.next();
            check.finish();
        }
        operation.insert(ctavrin::reception::operationRow(op, kTaxNumber));
        ++rows.operations;
        if (const auto* titles = op.operations_titles()) {
            for (const TItems* t : titles->Items()) {
                title.insert(ctavrin::reception::titleRow(op, *t));
                ++rows.titles;
            }
        }
    }
    return rows;
}

// Passes the body on to the run as it arrives, as the session does.
struct QuietObserver : ctavrin::reception::RunObserver, ctavrin::service::ExchangeObserver {
    void showMessage(const std::string& text) override { fail("unexpected message: " + text); }
    void writing(int, int) override {
        if (firstWrite == Clock::time_point())
            firstWrite = Clock::now();
    }
    void listen(ctavrin::reception::BodyTap* t) override { tap.store(t); }
    void bodyPart(std::string_view part, std::uint64_t offset) override {
        if (ctavrin::reception::BodyTap* t = tap.load())
            t->Part(part, offset);
    }
    Clock::time_point firstWrite;
    std::atomic<ctavrin::reception::BodyTap*> tap{nullptr};
};

struct RunFigures {
    double seconds = 0;
    double querySeconds = 0; // the service query alone
    double beforeWrites = 0; // from the start to the first write counted, once the answer is
                             // whole: the writes ahead are counted then
    long databaseReads = 0;
    ctavrin::reception::RunSummary summary;
};

// The real run into the database at `path` on `server`.
RunFigures realRun(const QString& server, const QString& path,
                   const ctavrin::service::Settings& settings, bool writeAhead = true) {
    RunFigures figures;
    ctavrin::ClientLibrary library;
    ctavrin::TConnection Tavrin(&library);
    Tavrin.SetParam(QStringLiteral("User_Name"), QStringLiteral("SYSDBA"));
    Tavrin.SetParam(QStringLiteral("Password"), QString::fromLatin1(kPassword));
    Tavrin.SetParam(QStringLiteral("Server"), server);
    Tavrin.SetParam(QStringLiteral("DataBase"), path);
    Tavrin.Open();
    ctavrin::TAddRegistros AddRegistros(Tavrin);
    ctavrin::TIncTitulos IncTitulos(Tavrin);
    ctavrin::service::ServiceClient client;
    QuietObserver observer;
    ctavrin::reception::ReceptionRun run(Tavrin, AddRegistros, IncTitulos);
    run.writeAhead = writeAhead;
    if (getenv("OPT"))
        run.operationsPerTransaction = atoi(getenv("OPT"));
    long serviceReads = 0;
    const long readsBefore = threadReads();
    const auto start = Clock::now();
    figures.summary = run.Execute(
        kTaxNumber,
        [&](const std::string& taxNumber) {
            const long before = threadReads();
            const auto asked = Clock::now();
            client.getOperacoes(settings, taxNumber, &observer);
            figures.querySeconds += seconds(asked);
            serviceReads += threadReads() - before;
            // As the session does: the text moves on to the reading.
            return std::move(client.RESTResponse1.Content);
        },
        observer);
    figures.seconds = seconds(start);
    if (observer.firstWrite != Clock::time_point())
        figures.beforeWrites = std::chrono::duration<double>(observer.firstWrite - start).count();
    figures.databaseReads = threadReads() - readsBefore - serviceReads;
    return figures;
}

// ctavrin-receive for the assignor into the database at `path`, as a process: from its start
// to its exit, in seconds. Its settings, journal and locks stay in `dir`.
double receiveProcess(const QTemporaryDir& dir, const QString& path, const std::string& baseUrl) {
    const QString settings = dir.filePath(QStringLiteral("CTavrin.Ini"));
    {
        QFile file(settings);
        if (!file.open(QIODevice::WriteOnly))
            fail("cannot write the settings file");
        file.write(QStringLiteral("[Parametros do Sistema]\r\nBaseUrl=%1\r\nEmailAut=bench@"
                                  "example.com\r\nPassAut=bench\r\nHostTavrin=%2\r\nBancoTavrin=%3"
                                  "\r\nPassTavrin=%4\r\n")
                       .arg(QString::fromStdString(baseUrl), serverHost(), path,
                            QString::fromLatin1(kPassword))
                       .toUtf8());
    }
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_STATE_HOME"), dir.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.path());
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::MergedChannels);
    const auto start = Clock::now();
    program.start(QStringLiteral(CTAVRIN_RECEIVE),
                  {QString::fromStdString(kTaxNumber), QStringLiteral("--config"), settings});
    if (!program.waitForFinished(600000) || program.exitStatus() != QProcess::NormalExit ||
        program.exitCode() != 0)
        fail("ctavrin-receive failed: " + program.readAll().toStdString());
    return seconds(start);
}

// Inserts operations x titles rows of the run's shape from a PSQL loop inside the server.
double engineLoop(QSqlDatabase& db, int operations, int titles) {
    const QString block = QStringLiteral(R"(
EXECUTE BLOCK (OPERATIONS INTEGER = ?, TITLES INTEGER = ?) AS
DECLARE i INTEGER = 0;
DECLARE j INTEGER;
DECLARE t INTEGER = 0;
BEGIN
  WHILE (i < OPERATIONS) DO BEGIN
    i = i + 1;
    INSERT INTO operacoes_aditivos (id, uuid, company_id, merchants_id, titles_count,
        titles_total, status, created_at, updated_at, deleted_at, tax_document)
      VALUES (:i, 'a0000000-0000-4000-8000-' || LPAD(:i, 12, '0'), 1, 7, :TITLES,
        1234.56 * :TITLES, 'P', '2024-03-01 10:00:00', '2024-03-01 10:00:00', NULL,
        '11222333000181');
    j = 0;
    WHILE (j < TITLES) DO BEGIN
      j = j + 1;
      t = t + 1;
      INSERT INTO operacoes_titulos (id, uuid, company_id, merchants_id, buyers_id,
          additions_id, operations_id, total, balance, localization, bank_number,
          bank_agency, bank_account, our_number, days_compensation, title_type, status,
          payment_date, due_date, published_date, created_at, updated_at, deleted_at,
          tax_document)
        VALUES (:t, 'b0000000-0000-4000-8000-' || LPAD(:t, 12, '0'), 1, 7, 1000 + MOD(:t, 50),
          :i, :i, 1234.56, 1234.56, 'Carteira', '341', '1234', '12345-6', '00001', '0', 'D',
          'A', NULL, '2024-04-01', '2024-03-01', '2024-03-01 10:00:00', '2024-03-01 10:00:00',
          NULL, '12345678000195');
    END
  END
END)");
    QSqlQuery query(db);
    if (!query.prepare(block))
        fail("engine loop: " + query.lastError().text().toStdString());
    query.addBindValue(operations);
    query.addBindValue(titles);
    const auto start = Clock::now();
    if (!db.transaction())
        fail("start transaction");
    mustExec(query, "engine loop");
    if (!db.commit())
        fail("commit");
    return seconds(start);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int operations = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int titles = argc > 2 ? std::atoi(argv[2]) : 50;
    const int sample = argc > 3 ? std::atoi(argv[3]) : 20;
    const int rounds = std::max(1, argc > 4 ? std::atoi(argv[4]) : 3);
    const std::string data = argc > 5 ? argv[5] : "spread";
    if (data != "spread" && data != "regular")
        fail("DATA is spread or regular, not " + data);

    ctavrin::demo::DemoService service("bench@example.com", "bench");
    service.addAssignor({operations, titles, 100000, kTaxNumber, data == "spread"});
    service.start();
    const ctavrin::service::Settings settings{service.baseUrl(), "bench@example.com", "bench"};

    QTemporaryDir dir;
    std::vector<QString> runPaths, enginePaths, latencyPaths, localPaths, linkPaths, plainLinkPaths,
        plainLocalPaths, processPaths, waitLocalPaths, waitLinkPaths;
    for (int i = 0; i < rounds; ++i) {
        runPaths.push_back(createDatabase(dir, ("run" + std::to_string(i)).c_str()));
        processPaths.push_back(createDatabase(dir, ("process" + std::to_string(i)).c_str()));
        enginePaths.push_back(createDatabase(dir, ("engine" + std::to_string(i)).c_str()));
        latencyPaths.push_back(createDatabase(dir, ("latency" + std::to_string(i)).c_str()));
        localPaths.push_back(createDatabase(dir, ("near" + std::to_string(i)).c_str()));
        linkPaths.push_back(createDatabase(dir, ("link" + std::to_string(i)).c_str()));
        plainLinkPaths.push_back(createDatabase(dir, ("plain" + std::to_string(i)).c_str()));
        plainLocalPaths.push_back(createDatabase(dir, ("local" + std::to_string(i)).c_str()));
        waitLocalPaths.push_back(createDatabase(dir, ("waitnear" + std::to_string(i)).c_str()));
        waitLinkPaths.push_back(createDatabase(dir, ("waitlink" + std::to_string(i)).c_str()));
    }
    const QString floorPath = createDatabase(dir, "floor");
    const QString oldPath = createDatabase(dir, "old");
    std::printf("%d operations x %d titles = %ld rows, Firebird server on 127.0.0.1\n", operations,
                titles, static_cast<long>(operations) * (titles + 1));

    // The service writes its response once, before the clock starts: what it takes to make
    // it is the service's own time, not the run's.
    const std::string content = service.operationsJson(kTaxNumber);
    const auto compressing = Clock::now();
    const std::size_t compressed = service.operationsGzip(kTaxNumber).size();
    std::printf("the response (%s values): %.1f MB, gzip %.1f MB (%.1f : 1, compressed once "
                "in %.2f s)\n",
                data.c_str(), static_cast<double>(content.size()) / 1e6,
                static_cast<double>(compressed) / 1e6,
                static_cast<double>(content.size()) / static_cast<double>(compressed),
                seconds(compressing));

    // The run and the engine's loop take turns, `rounds` times each, each into a database
    // of its own; the best of each round counts, as the one least disturbed by whatever else
    // the machine did meanwhile.
    std::printf("%d rounds of the run, the engine's loop and ctavrin-receive, taking turns:\n",
                rounds);
    RunFigures run;
    double engineSeconds = 0;
    double processSeconds = 0;
    std::vector<double> processRatios;
    for (int i = 0; i < rounds; ++i) {
        const RunFigures r = realRun(serverHost(), runPaths[static_cast<size_t>(i)], settings);
        QSqlDatabase db = openServer(QStringLiteral("engine"), enginePaths[static_cast<size_t>(i)]);
        const double e = engineLoop(db, operations, titles);
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("engine"));
        QTemporaryDir processDir;
        const double p =
            receiveProcess(processDir, processPaths[static_cast<size_t>(i)], service.baseUrl());
        processRatios.push_back(p / e);
        std::printf("  round %d: run %.2f s (the answer read whole at %.2f s, %d operations "
                    "written while it arrived), engine %.2f s, ctavrin-receive %.2f s\n",
                    i + 1, r.seconds, r.beforeWrites, r.summary.writtenAhead, e, p);
        if (i == 0 || r.seconds < run.seconds)
            run = r;
        if (i == 0 || e < engineSeconds)
            engineSeconds = e;
        if (i == 0 || p < processSeconds)
            processSeconds = p;
    }
    const long rows = run.summary.written + run.summary.titles;
    std::printf(
        "run (query, binding, writes):   %8.2f s  %9.0f rows/s  (%d operations, %d titles)\n",
        run.seconds, rows / run.seconds, run.summary.written, run.summary.titles);
    std::printf("  of which the service query:  %8.2f s\n", run.querySeconds);
    std::printf("  the answer read whole:        %8.2f s  (the query, binding, existence check; "
                "%d operations written while it arrived)\n",
                run.beforeWrites, run.summary.writtenAhead);
    std::printf("  the writes after it:          %8.2f s\n", run.seconds - run.beforeWrites);
    std::printf("  reads from the database:      %ld read calls, %.2f per 1,000 rows written\n",
                run.databaseReads, 1000.0 * run.databaseReads / static_cast<double>(rows));
    std::printf("engine (PSQL loop in server):   %8.2f s  %9.0f rows/s\n", engineSeconds,
                rows / engineSeconds);
    std::printf("ctavrin-receive, start to exit: %8.2f s  %9.0f rows/s\n", processSeconds,
                rows / processSeconds);

    // The same rows for the floor and the old design.
    const auto boundOperations =
        ctavrin::binding::TConversorJSON::JSONToObjectList<TJSONResult>(content);

    double floorSeconds = 0;
    {
        QSqlDatabase db = openServer(QStringLiteral("floor"), floorPath);
        const auto start = Clock::now();
        if (!db.transaction())
            fail("start transaction");
        const queryRows r = insertRows(db, *boundOperations, boundOperations->Count(), false);
        if (!db.commit())
            fail("commit");
        floorSeconds = seconds(start);
        std::printf("floor (prepared row inserts):   %8.2f s  %9.0f rows/s  (%ld rows)\n",
                    floorSeconds, (r.operations + r.titles) / floorSeconds,
                    r.operations + r.titles);
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("floor"));

    RunFigures delayed;
    long turns = 0;
    for (int i = 0; i < rounds; ++i) {
        const QStringList server = serverHost().split(QLatin1Char('/'));
        ctavrin::test::TcpRelay relay(server.value(1, QStringLiteral("3050")).toInt(),
                                      {std::chrono::microseconds(500)});
        const RunFigures d = realRun(QStringLiteral("127.0.0.1/%1").arg(relay.port()),
                                     latencyPaths[static_cast<size_t>(i)], settings);
        if (i == 0 || d.seconds < delayed.seconds) {
            delayed = d;
            turns = relay.turns();
        }
    }
    std::printf("run with 1 ms round trip added: %8.2f s  %9.0f rows/s  (best of %d)\n",
                delayed.seconds, rows / delayed.seconds, rounds);
    std::printf("  round trips counted by the relay: %ld (attach and set-up included), %.2f per "
                "1,000 rows written (target: at most 10)\n",
                turns, 1000.0 * turns / static_cast<double>(rows));

    // The branch office's link, with the answer compressed and as it is, and localhost both
    // ways. This machine's speed wanders from minute to minute, so each round runs the four
    // back to back, and the ratios are taken within a round: their median counts.
    const int databasePort = serverHost().section(QLatin1Char('/'), 1).toInt();
    struct LinkFigures {
        RunFigures run;
        std::uint64_t fromService = 0; // octets the service's relay passed on to the program
    };
    auto once = [&](bool compression, bool acrossTheLink, const QString& path, int round,
                    bool writeAhead = true) {
        service.setCompression(compression);
        std::optional<ctavrin::test::TcpRelay> toService, toDatabase;
        QString server = serverHost();
        ctavrin::service::Settings reached = settings;
        if (acrossTheLink) {
            toService.emplace(service.port(), ctavrin::test::LinkShape{
                                                  std::chrono::milliseconds(10), 20'000'000 / 8});
            toDatabase.emplace(databasePort,
                               ctavrin::test::LinkShape{std::chrono::milliseconds(1)});
            server = QStringLiteral("127.0.0.1/%1").arg(toDatabase->port());
            reached.baseUrl = "http://127.0.0.1:" + std::to_string(toService->port()) + "/api/v1/";
        }
        LinkFigures f{realRun(server, path, reached, writeAhead),
                      toService ? toService->toClients() : 0};
        service.setCompression(true);
        std::printf("  round %d, %s, %s%s: %.2f s (the query %.2f s, the answer read whole at "
                    "%.2f s; %d of %d operations written while it arrived)",
                    round, acrossTheLink ? "link" : "localhost",
                    compression ? "compressed" : "as it is",
                    writeAhead ? "" : ", the answer waited for", f.run.seconds, f.run.querySeconds,
                    f.run.beforeWrites, f.run.summary.writtenAhead, f.run.summary.written);
        if (toService)
            std::printf(", %.2f MB from the service; %ld round trips to the database",
                        static_cast<double>(f.fromService) / 1e6, toDatabase->turns());
        std::printf("\n");
        return f;
    };
    auto keepBest = [](LinkFigures& best, const LinkFigures& f, int round) {
        if (round == 0 || f.run.seconds < best.run.seconds)
            best = f;
    };
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        const size_t n = v.size();
        return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    };
    std::printf("localhost, and across a link of 20 Mbit/s each way with 10 ms each way to the "
                "service and 1 ms each way to the database:\n");
    LinkFigures local, plainLocal, link, plainLink;
    std::vector<double> linkRatios, plainRatios, waitRatios;
    for (int i = 0; i < rounds; ++i) {
        const size_t at = static_cast<size_t>(i);
        const LinkFigures l = once(true, false, localPaths[at], i + 1);
        const LinkFigures pl = once(false, false, plainLocalPaths[at], i + 1);
        const LinkFigures k = once(true, true, linkPaths[at], i + 1);
        const LinkFigures pk = once(false, true, plainLinkPaths[at], i + 1);
        // The same, as the run was before it wrote ahead: nothing before the answer is whole.
        const LinkFigures wl = once(true, false, waitLocalPaths[at], i + 1, false);
        const LinkFigures wk = once(true, true, waitLinkPaths[at], i + 1, false);
        waitRatios.push_back(wk.run.seconds / wl.run.seconds);
        std::printf("  round %d: link compressed / localhost compressed %.2f, link as it is / "
                    "localhost as it is %.2f\n",
                    i + 1, k.run.seconds / l.run.seconds, pk.run.seconds / pl.run.seconds);
        linkRatios.push_back(k.run.seconds / l.run.seconds);
        plainRatios.push_back(pk.run.seconds / pl.run.seconds);
        keepBest(local, l, i);
        keepBest(plainLocal, pl, i);
        keepBest(link, k, i);
        keepBest(plainLink, pk, i);
    }
    std::printf("localhost, compressed:          %8.2f s  (the query %.2f s)\n", local.run.seconds,
                local.run.querySeconds);
    std::printf("localhost, as it is:            %8.2f s  (the query %.2f s)\n",
                plainLocal.run.seconds, plainLocal.run.querySeconds);
    std::printf(
        "link, compressed:               %8.2f s  (the query %.2f s, %.2f MB on the wire)\n",
        link.run.seconds, link.run.querySeconds, static_cast<double>(link.fromService) / 1e6);
    std::printf(
        "link, as it is:                 %8.2f s  (the query %.2f s, %.2f MB on the wire)\n",
        plainLink.run.seconds, plainLink.run.querySeconds,
        static_cast<double>(plainLink.fromService) / 1e6);
    std::printf("  bytes on the wire, as it is / compressed: %.1f\n",
                static_cast<double>(plainLink.fromService) / static_cast<double>(link.fromService));
    std::printf("  time across the link, as it is / compressed: %.2f\n",
                plainLink.run.seconds / link.run.seconds);

    {
        QSqlDatabase db = openServer(QStringLiteral("old"), oldPath);
        const size_t count =
            std::min<size_t>(static_cast<size_t>(sample), boundOperations->Count());
        const auto start = Clock::now();
        // No transaction of our own: the driver commits every statement by itself, as the
        // old design's automatic commit did.
        const queryRows r = insertRows(db, *boundOperations, count, true);
        const double sampleSeconds = seconds(start);
        const double perRow = sampleSeconds / static_cast<double>(r.operations + r.titles);
        std::printf("old design (commit per row):    %8.2f s  %9.0f rows/s  (extrapolated from "
                    "%ld rows in %.2f s)\n",
                    perRow * static_cast<double>(rows), 1.0 / perRow, r.operations + r.titles,
                    sampleSeconds);
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("old"));

    std::printf("run / floor: %.2f\n", run.seconds / floorSeconds);
    std::printf("run / engine: %.2f (target: at most 3)\n", run.seconds / engineSeconds);
    std::printf("ctavrin-receive / engine: %.2f (median of %d rounds; target: at most 3)\n",
                median(processRatios), rounds);
    std::printf("run with 1 ms / run on localhost: %.2f (target: at most 1.5)\n",
                delayed.seconds / run.seconds);
    std::printf("link compressed / localhost compressed: %.2f (median of %d rounds; target: at "
                "most 2)\n",
                median(linkRatios), rounds);
    std::printf("link as it is / localhost as it is: %.2f (median of %d rounds)\n",
                median(plainRatios), rounds);
    std::printf("  the same rounds, the answer waited for before any write: link compressed / "
                "localhost compressed %.2f\n",
                median(waitRatios));
    service.stop();
    return 0;
}
