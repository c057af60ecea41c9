// bench_same_assignor: runs of one assignor at once, as when a scheduler and a clerk, or
// several clerks, ask for the same assignor at the same time.
//
//   bench_same_assignor [OPERATIONS [TITLES [ROUNDS [own|shared]]]]     (2000 50 2 own)
//
// Every run is ctavrin-receive as a process, from its start to its exit: the demo service
// behind a relay that is the link, 20 Mbit/s each way with 10 ms each way (the answer
// gzip-compressed, values spread as a real portfolio's); the private Firebird server
// (CTAVRIN_FB_SERVER, scripts/bench.sh starts one) behind a relay that adds 1 ms each way.
// "own" (the default): each run has a line of its own, as separate clerks' machines or
// separate nightly jobs have, so that the runs race; "shared": the runs share one line, as
// the machines of one branch office share its link, which paces them together. Each round
// runs, each into a fresh database:
//   alone:  one run;
//   3, 6:   three and six runs started together: each one's time, its time to the fastest's
//           (the one that wins the race) and to the run alone, the database checked to hold
//           every operation once with all its titles;
//   apart:  six runs started a second apart, each timed from its own start, checked the same:
//           the later ones meet what the first has committed while their answers arrive;
//   stop:   across a slower link (4 Mbit/s, 10 ms), run A, then run B three seconds later;
//           once B has waited on a statement for a second (A's writes ahead hold the rows it
//           meets, uncommitted), B gets SIGTERM: the time from the signal to B's exit, and its
//           exit status; then A's end and the database checked as above;
//   stop during the download: across the same slower link, a run alone gets SIGTERM once
//           it has written ahead (inserted rows it holds uncommitted while the rest of its
//           answer arrives): the time from the signal to its exit, nothing of it kept.
// CTAVRIN_RECEIVE_PROGRAM names another build of ctavrin-receive to time (an earlier
// commit's, to compare); by default the one built beside this benchmark.
#include "bench_database.h"
#include "demo_service.h"
#include "tcp_relay.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <signal.h>

namespace {

using ctavrin::bench::fail;
using ctavrin::bench::serverHost;

const std::string kTaxNumber = "11222333000181";

QString program() {
    const QString named = qEnvironmentVariable("CTAVRIN_RECEIVE_PROGRAM");
    return named.isEmpty() ? QStringLiteral(CTAVRIN_RECEIVE) : named;
}

// A connection of the benchmark's own to the database at `path`, straight to the server.
class Database {
public:
    explicit Database(const QString& path) : m_name(QStringLiteral("check%1").arg(++m_opened)) {
        ctavrin::bench::openServer(m_name, path);
    }
    ~Database() {
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
    }
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // The first column of the statement's first row; every call a new snapshot.
    long long value(const QString& statement, const QVariantList& values = {}) {
        QSqlQuery query(QSqlDatabase::database(m_name, false));
        if (!query.prepare(statement))
            fail(statement.toStdString() + ": " + query.lastError().text().toStdString());
        for (const QVariant& v : values)
            query.addBindValue(v);
        if (!query.exec())
            fail(statement.toStdString() + ": " + query.lastError().text().toStdString());
        return query.next() ? query.value(0).toLongLong() : 0;
    }

    // Every operation once, each with all its titles: what the runs must leave.
    void checkWhole(int operations, int titles) {
        const long long recorded = value(QStringLiteral("select count(*) from operacoes_aditivos"));
        const long long rows = value(QStringLiteral("select count(*) from operacoes_titulos"));
        const long long short_ = value(
            QStringLiteral("select count(*) from operacoes_aditivos a where (select count(*) from "
                           "operacoes_titulos t where t.operations_id = a.id) <> ?"),
            {titles});
        if (recorded != operations || rows != static_cast<long long>(operations) * titles ||
            short_ != 0)
            fail("the database holds " + std::to_string(recorded) + " operations and " +
                 std::to_string(rows) + " titles, " + std::to_string(short_) +
                 " operations without all their titles");
    }

    // Rows the attachment of the process `pid` has inserted, committed or not.
    long long inserted(qint64 pid) {
        return value(QStringLiteral("select coalesce(sum(r.mon$record_inserts), 0) from "
                                    "mon$record_stats r join mon$attachments a on a.mon$stat_id "
                                    "= r.mon$stat_id where a.mon$remote_pid = ?"),
                     {pid});
    }

    // Seconds the oldest statement of the process `pid` has been running, 0 when none is.
    double statementRunning(qint64 pid) {
        return static_cast<double>(value(
                   QStringLiteral(
                       "select coalesce(max(datediff(millisecond from s.mon$timestamp to "
                       "current_timestamp)), 0) from mon$statements s join mon$attachments a on "
                       "a.mon$attachment_id = s.mon$attachment_id where s.mon$state = 1 and "
                       "a.mon$remote_pid = ?"),
                   {pid})) /
               1000.0;
    }

private:
    static inline int m_opened = 0; // connections opened so far, for their names
    QString m_name;
};

// One ctavrin-receive of the assignor, with settings, journal and locks of its own.
class Run {
public:
    Run(const QString& databasePath, const std::string& baseUrl, const QString& server) {
        if (!m_dir.isValid())
            fail("no temporary folder");
        const QString settings = m_dir.filePath(QStringLiteral("CTavrin.Ini"));
        QFile file(settings);
        if (!file.open(QIODevice::WriteOnly))
            fail("cannot write the settings file");
        file.write(QStringLiteral("[Parametros do Sistema]\r\nBaseUrl=%1\r\nEmailAut=bench@"
                                  "example.com\r\nPassAut=bench\r\nHostTavrin=%2\r\nBancoTavrin=%3"
                                  "\r\nPassTavrin=%4\r\n")
                       .arg(QString::fromStdString(baseUrl), server, databasePath,
                            QString::fromLatin1(ctavrin::bench::kPassword))
                       .toUtf8());
        file.close();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_STATE_HOME"), m_dir.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.path());
        m_process.setProcessEnvironment(environment);
        m_arguments = {QString::fromStdString(kTaxNumber), QStringLiteral("--config"), settings,
                       QStringLiteral("--json")};
    }

    void start() {
        m_clock.start();
        m_process.start(program(), m_arguments);
        if (!m_process.waitForStarted())
            fail("cannot start " + program().toStdString());
    }
    qint64 pid() const { return m_process.processId(); }
    void terminate() { ::kill(static_cast<pid_t>(m_process.processId()), SIGTERM); }

    // Whether the run has ended; its time is taken then, within a few milliseconds.
    bool ended() {
        if (m_seconds < 0 && m_process.waitForFinished(5))
            m_seconds = static_cast<double>(m_clock.nsecsElapsed()) / 1e9;
        return m_seconds >= 0;
    }

    // Waits for the exit; the seconds from the start.
    double wait() {
        if (m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(900000))
            fail("ctavrin-receive did not end within 15 minutes");
        if (m_seconds < 0)
            m_seconds = static_cast<double>(m_clock.nsecsElapsed()) / 1e9;
        m_output = m_process.readAllStandardOutput();
        m_errors = m_process.readAllStandardError();
        return m_seconds;
    }
    int exitCode() const {
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }
    // A field of the --json line, -1 when the program did not write it.
    int field(const char* name) const {
        const QJsonObject o = QJsonDocument::fromJson(m_output.trimmed()).object();
        return o.contains(QLatin1String(name)) ? o.value(QLatin1String(name)).toInt() : -1;
    }
    std::string said() const { return QByteArray(m_output + m_errors).toStdString(); }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QStringList m_arguments;
    QElapsedTimer m_clock;
    double m_seconds = -1;
    QByteArray m_output;
    QByteArray m_errors;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int operations = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int titles = argc > 2 ? std::atoi(argv[2]) : 50;
    const int rounds = std::max(1, argc > 3 ? std::atoi(argv[3]) : 2);
    const bool shared = argc > 4 && std::string(argv[4]) == "shared";

    ctavrin::demo::DemoService service("bench@example.com", "bench");
    service.addAssignor({operations, titles, 100000, kTaxNumber, true});
    service.start();
    const std::size_t compressed = service.operationsGzip(kTaxNumber).size();
    const std::size_t plain = service.operationsJson(kTaxNumber).size();

    ctavrin::test::TcpRelay toService(
        service.port(),
        ctavrin::test::LinkShape{std::chrono::milliseconds(10), 20'000'000 / 8, shared});
    ctavrin::test::TcpRelay toDatabase(serverHost().section(QLatin1Char('/'), 1).toInt(),
                                       ctavrin::test::LinkShape{std::chrono::milliseconds(1)});
    const std::string baseUrl = "http://127.0.0.1:" + std::to_string(toService.port()) + "/api/v1/";
    const QString server = QStringLiteral("127.0.0.1/%1").arg(toDatabase.port());

    std::printf("%s\n%d operations x %d titles, the answer %.1f MB (gzip %.1f MB); %s of 20 "
                "Mbit/s with 10 ms each way to the service, 1 ms each way to the database\n",
                program().toUtf8().constData(), operations, titles,
                static_cast<double>(plain) / 1e6, static_cast<double>(compressed) / 1e6,
                shared ? "the runs share a link" : "each run has a link of its own");

    QTemporaryDir dir;
    int made = 0;
    auto freshDatabase = [&] {
        return ctavrin::bench::createDatabase(
            dir.filePath(QStringLiteral("runs%1.fdb").arg(++made)));
    };

    // `count` runs started together, or one every `apart` ms; their times, in the order they
    // were started.
    auto together = [&](int count, int apart = 0) {
        const QString path = freshDatabase();
        std::vector<std::unique_ptr<Run>> runs;
        for (int i = 0; i < count; ++i)
            runs.push_back(std::make_unique<Run>(path, baseUrl, server));
        for (auto& run : runs) {
            // Meanwhile the runs started end when they end.
            QElapsedTimer between;
            between.start();
            while (apart > 0 && &run != &runs.front() && between.elapsed() < apart)
                for (auto& started : runs)
                    if (started.get() == run.get())
                        break;
                    else
                        started->ended();
            run->start();
        }
        // Each run's time is taken when it ends, whichever ends first.
        for (bool all = false; !all;) {
            all = true;
            for (auto& run : runs)
                all = run->ended() && all;
        }
        std::vector<double> times;
        int recorded = 0;
        for (auto& run : runs) {
            times.push_back(run->wait());
            if (run->exitCode() != 0)
                fail("a run ended with " + std::to_string(run->exitCode()) + ": " + run->said());
            recorded += run->field("novas");
        }
        Database(path).checkWhole(operations, titles);
        if (recorded != operations)
            fail("the runs say they recorded " + std::to_string(recorded) + " operations");
        if (count > 1) {
            std::printf("      ");
            for (auto& run : runs)
                std::printf(" [novas %d, já registradas %d, adiantadas %d]", run->field("novas"),
                            run->field("ja_registradas"), run->field("novas_adiantadas"));
            std::printf("\n");
        }
        return times;
    };

    std::vector<double> alone, slowest3, slowest6, slowestApart, spread3, spread6, spreadApart,
        stops, downloadStops;
    for (int round = 1; round <= rounds; ++round) {
        const double one = together(1).front();
        alone.push_back(one);
        std::printf("  round %d: alone %.2f s\n", round, one);
        for (int count : {3, 6}) {
            std::vector<double> times = together(count);
            const double fastest = *std::min_element(times.begin(), times.end());
            const double slowest = *std::max_element(times.begin(), times.end());
            std::printf("  round %d: %d at once:", round, count);
            for (double t : times)
                std::printf(" %.2f", t);
            std::printf(" s; slowest / fastest %.2f, slowest / alone %.2f, fastest / alone %.2f\n",
                        slowest / fastest, slowest / one, fastest / one);
            (count == 3 ? slowest3 : slowest6).push_back(slowest / one);
            (count == 3 ? spread3 : spread6).push_back(slowest / fastest);
        }
        {
            // Six a second apart: the later runs meet what the first committed while their
            // own answers still arrive.
            const std::vector<double> times = together(6, 1000);
            const double fastest = *std::min_element(times.begin(), times.end());
            const double slowest = *std::max_element(times.begin(), times.end());
            std::printf("  round %d: 6 a second apart:", round);
            for (double t : times)
                std::printf(" %.2f", t);
            std::printf(" s; slowest / fastest %.2f, slowest / alone %.2f\n", slowest / fastest,
                        slowest / one);
            slowestApart.push_back(slowest / one);
            spreadApart.push_back(slowest / fastest);
        }

        // A stop while the run waits on another run's uncommitted rows, across the slower
        // office's link: the other run's answer takes long to arrive, and its writes ahead
        // hold their rows as long.
        const QString path = freshDatabase();
        Database watch(path);
        ctavrin::test::TcpRelay slowLink(
            service.port(),
            ctavrin::test::LinkShape{std::chrono::milliseconds(10), 4'000'000 / 8, shared});
        const std::string slowUrl =
            "http://127.0.0.1:" + std::to_string(slowLink.port()) + "/api/v1/";
        Run first(path, slowUrl, server);
        Run second(path, slowUrl, server);
        first.start();
        QThread::msleep(3000);
        second.start();
        double waited = 0;
        QElapsedTimer patience;
        patience.start();
        while ((waited = watch.statementRunning(second.pid())) < 1.0 && patience.elapsed() < 300000)
            QThread::msleep(100);
        if (waited < 1.0)
            fail("the second run never waited on a statement");
        QElapsedTimer stop;
        stop.start();
        second.terminate();
        second.wait();
        const double stopSeconds = static_cast<double>(stop.nsecsElapsed()) / 1e9;
        stops.push_back(stopSeconds);
        const double firstSeconds = first.wait();
        if (first.exitCode() != 0)
            fail("the first run ended with " + std::to_string(first.exitCode()) + ": " +
                 first.said());
        watch.checkWhole(operations, titles);
        std::printf("  round %d: stop: SIGTERM to a run waiting on another's writes, exit %d "
                    "%.2f s after it (the other run took %.2f s)\n",
                    round, second.exitCode(), stopSeconds, firstSeconds);

        // A stop during the download, once the run has written ahead: what it wrote is
        // rolled back (by the server), and nothing of it is kept.
        const QString alonePath = freshDatabase();
        Database aloneWatch(alonePath);
        Run lone(alonePath, slowUrl, server);
        lone.start();
        patience.restart();
        long long inserted = 0;
        while ((inserted = aloneWatch.inserted(lone.pid())) < 20000 &&
               patience.elapsed() < 300000 && !lone.ended())
            QThread::msleep(50);
        if (inserted < 20000)
            fail("the run wrote nothing ahead: " + lone.said());
        stop.restart();
        lone.terminate();
        lone.wait();
        const double downloadStop = static_cast<double>(stop.nsecsElapsed()) / 1e9;
        downloadStops.push_back(downloadStop);
        if (aloneWatch.value(QStringLiteral("select count(*) from operacoes_aditivos")) != 0)
            fail("a run stopped during its download kept operations");
        std::printf("  round %d: stop during the download after %lld rows written ahead: exit "
                    "%d %.2f s after SIGTERM\n",
                    round, inserted, lone.exitCode(), downloadStop);
    }

    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        const std::size_t n = v.size();
        return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    };
    std::printf("alone: %.2f s (median of %d rounds)\n", median(alone), rounds);
    std::printf("3 at once: slowest / alone %.2f, slowest / fastest %.2f (medians)\n",
                median(slowest3), median(spread3));
    std::printf("6 at once: slowest / alone %.2f, slowest / fastest %.2f (medians; target: at "
                "most 1.5)\n",
                median(slowest6), median(spread6));
    std::printf("6 a second apart: slowest / alone %.2f, slowest / fastest %.2f (medians)\n",
                median(slowestApart), median(spreadApart));
    std::printf("stop while waiting on another run: %.2f s to the exit (median; target: at most "
                "1)\n",
                median(stops));
    std::printf("stop during the download after writes ahead: %.2f s to the exit (median; "
                "target: at most 1)\n",
                median(downloadStops));
    service.stop();
    return 0;
}
