// bench_reception: the reception run against its floor and against the old design.
//
//   bench_reception [OPERATIONS [TITLES [SAMPLE_OPERATIONS]]]      (2000 50 20)
//
// Needs a Firebird server on 127.0.0.1 named by CTAVRIN_FB_SERVER (scripts/bench.sh starts a
// private one). Three databases are made from db/schema.sql in a temporary folder:
//   run:   the real run: the service query, binding, and the writes, end to end;
//   floor: the same rows inserted with one prepared statement per row, operations and
//          titles, all in one transaction (the writes alone);
//   old:   a sample of operations written as the old design did: an existence select
//          per operation and a commit after every row; extrapolated to all rows.
#include "binding/conversor.h"
#include "binding/records.h"
#include "demo_service.h"
#include "reception/connection.h"
#include "reception/conversions.h"
#include "reception/errors.h"
#include "reception/run.h"
#include "reception/writer.h"
#include "service/service_client.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;
using ctavrin::binding::TItems;
using ctavrin::binding::TJSONResult;

const char* const kPassword = "bluefjord";
const std::string kTaxNumber = "11222333000181";

double seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "bench_reception: %s\n", what.c_str());
    std::exit(1);
}

QString createDatabase(const QTemporaryDir& dir, const char* name) {
    const QString path = dir.filePath(QString::fromLatin1(name) + QStringLiteral(".fdb"));
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("bash"),
            {QStringLiteral(CTAVRIN_SOURCE_DIR "/scripts/create-db.sh"), path,
             QStringLiteral(CTAVRIN_SOURCE_DIR "/db/demo-sacados.sql")});
    if (!p.waitForFinished(120000) || p.exitCode() != 0)
        fail("cannot create " + path.toStdString() + ": " + p.readAll().toStdString());
    return path;
}

// The private server that scripts/with-firebird.sh started: "127.0.0.1/PORT".
QString serverHost() {
    const QString server = qEnvironmentVariable("CTAVRIN_FB_SERVER");
    if (server.isEmpty())
        fail("CTAVRIN_FB_SERVER is not set: run through scripts/bench.sh");
    return server;
}

QSqlDatabase openServer(const QString& name, const QString& path) {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), name);
    const QStringList server = serverHost().split(QLatin1Char('/'));
    db.setHostName(server.value(0));
    if (server.size() > 1)
        db.setPort(server.value(1).toInt());
    db.setDatabaseName(path);
    db.setUserName(QStringLiteral("SYSDBA"));
    db.setPassword(QString::fromLatin1(kPassword));
    if (!db.open())
        fail("cannot open " + path.toStdString() + ": " + db.lastError().text().toStdString());
    return db;
}

const char* const kOperationInsert =
    "insert into operacoes_aditivos (id,uuid,company_id,merchants_id,titles_count,"
    "titles_total,status,created_at,updated_at,deleted_at,tax_document) "
    "values (?,?,?,?,?,?,?,?,?,?,?)";
const char* const kTitleInsert =
    "insert into operacoes_titulos (id,uuid,company_id,merchants_id,buyers_id,additions_id,"
    "operations_id,total,balance,localization,bank_number,bank_agency,bank_account,our_number,"
    "days_compensation,title_type,status,payment_date,due_date,published_date,created_at,"
    "updated_at,deleted_at,tax_document) values (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)";

QString q(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

void bindOperation(QSqlQuery& insert, const TJSONResult& op) {
    using namespace ctavrin::reception;
    insert.addBindValue(strictInteger(op.id()));
    insert.addBindValue(q(op.uuid()));
    insert.addBindValue(strictInteger(op.company_id()));
    insert.addBindValue(strictInteger(op.merchants_id()));
    insert.addBindValue(strictInteger(op.titles_count()));
    insert.addBindValue(strictDecimal(op.titles_total()));
    insert.addBindValue(q(op.status()));
    insert.addBindValue(q(op.created_at()));
    insert.addBindValue(q(op.updated_at()));
    insert.addBindValue(q(op.deleted_at()));
    insert.addBindValue(q(kTaxNumber));
}

void bindTitle(QSqlQuery& insert, const TItems& t) {
    using namespace ctavrin::reception;
    insert.addBindValue(strictInteger(t.id()));
    insert.addBindValue(q(t.uuid()));
    insert.addBindValue(strictInteger(t.company_id()));
    insert.addBindValue(strictInteger(t.merchants_id()));
    insert.addBindValue(strictInteger(t.buyers_id()));
    insert.addBindValue(lenientInteger(t.additions_id()));
    insert.addBindValue(lenientInteger(t.operations_id()));
    insert.addBindValue(strictDecimal(t.total()));
    insert.addBindValue(lenientDecimal(t.balance()));
    for (const std::string_view s :
         {t.localization(), t.bank_number(), t.bank_agency(), t.bank_account(), t.our_number(),
          t.days_compensation(), t.title_type(), t.status(), t.payment_date(), t.due_date(),
          t.published_date(), t.created_at(), t.updated_at(), t.deleted_at(), t.buyer()})
        insert.addBindValue(q(s));
}

void exec(QSqlQuery& query, const char* what) {
    if (!query.exec())
        fail(std::string(what) + ": " + query.lastError().text().toStdString());
}

struct Rows {
    long operations = 0;
    long titles = 0;
};

// Inserts the operations [0, count) with one prepared statement per row; the caller
// chooses the transaction policy.
Rows insertRows(QSqlDatabase& db, const ctavrin::binding::TListaOperacoes& lista, size_t count,
                bool checkExistence) {
    QSqlQuery check(db), operation(db), title(db);
    check.prepare(QStringLiteral("select id from operacoes_aditivos where id = ?"));
    operation.prepare(QString::fromLatin1(kOperationInsert));
    title.prepare(QString::fromLatin1(kTitleInsert));
    Rows rows;
    for (size_t i = 0; i < count; ++i) {
        const TJSONResult& op = *lista[i];
        if (checkExistence) {
            check.addBindValue(ctavrin::reception::strictInteger(op.id()));
            exec(check, "existence check");
            check.next();
            check.finish();
        }
        bindOperation(operation, op);
        exec(operation, "operation insert");
        ++rows.operations;
        if (const auto* titles = op.operations_titles()) {
            for (const TItems* t : titles->Items()) {
                bindTitle(title, *t);
                exec(title, "title insert");
                ++rows.titles;
            }
        }
    }
    return rows;
}

struct QuietObserver : ctavrin::reception::RunObserver {
    void showMessage(const std::string& text) override { fail("unexpected message: " + text); }
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int operations = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int titles = argc > 2 ? std::atoi(argv[2]) : 50;
    const int sample = argc > 3 ? std::atoi(argv[3]) : 20;

    ctavrin::demo::DemoService service("bench@example.com", "bench");
    service.addAssignor({operations, titles, 100000, kTaxNumber});
    service.start();
    const ctavrin::service::Settings settings{service.baseUrl(), "bench@example.com", "bench"};

    QTemporaryDir dir;
    const QString runPath = createDatabase(dir, "run");
    const QString floorPath = createDatabase(dir, "floor");
    const QString oldPath = createDatabase(dir, "old");
    std::printf("%d operations x %d titles = %ld rows, Firebird server on 127.0.0.1\n", operations,
                titles, static_cast<long>(operations) * (titles + 1));

    // The real run, end to end.
    double runSeconds = 0;
    ctavrin::reception::RunSummary summary;
    {
        ctavrin::TClientLibrary library;
        ctavrin::TConnection Tavrin(&library);
        Tavrin.SetParam(QStringLiteral("User_Name"), QStringLiteral("SYSDBA"));
        Tavrin.SetParam(QStringLiteral("Password"), QString::fromLatin1(kPassword));
        Tavrin.SetParam(QStringLiteral("Server"), serverHost());
        Tavrin.SetParam(QStringLiteral("DataBase"), runPath);
        Tavrin.Open();
        ctavrin::TAddRegistros AddRegistros(Tavrin);
        ctavrin::TIncTitulos IncTitulos(Tavrin);
        ctavrin::service::ServiceClient client;
        QuietObserver observer;
        ctavrin::reception::ReceptionRun run(Tavrin, AddRegistros, IncTitulos);
        const auto start = Clock::now();
        summary = run.Execute(
            kTaxNumber,
            [&](const std::string& chave) {
                client.getOperacoes(settings, chave);
                return client.RESTResponse1.Content;
            },
            observer);
        runSeconds = seconds(start);
    }
    const long rows = summary.written + summary.titles;
    std::printf(
        "run (query, binding, writes):   %8.2f s  %9.0f rows/s  (%d operations, %d titles)\n",
        runSeconds, rows / runSeconds, summary.written, summary.titles);

    // The same rows for the floor and the old design.
    const std::string content = service.operationsJson(kTaxNumber);
    const auto lista = ctavrin::binding::TConversorJSON::JSONToObjectList<TJSONResult>(content);

    double floorSeconds = 0;
    {
        QSqlDatabase db = openServer(QStringLiteral("floor"), floorPath);
        const auto start = Clock::now();
        if (!db.transaction())
            fail("start transaction");
        const Rows r = insertRows(db, *lista, lista->Count(), false);
        if (!db.commit())
            fail("commit");
        floorSeconds = seconds(start);
        std::printf("floor (prepared row inserts):   %8.2f s  %9.0f rows/s  (%ld rows)\n",
                    floorSeconds, (r.operations + r.titles) / floorSeconds,
                    r.operations + r.titles);
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("floor"));

    {
        QSqlDatabase db = openServer(QStringLiteral("old"), oldPath);
        const size_t count = std::min<size_t>(static_cast<size_t>(sample), lista->Count());
        const auto start = Clock::now();
        // No transaction of our own: the driver commits every statement by itself, as the
        // old design's automatic commit did.
        const Rows r = insertRows(db, *lista, count, true);
        const double sampleSeconds = seconds(start);
        const double perRow = sampleSeconds / static_cast<double>(r.operations + r.titles);
        std::printf("old design (commit per row):    %8.2f s  %9.0f rows/s  (extrapolated from "
                    "%ld rows in %.2f s)\n",
                    perRow * static_cast<double>(rows), 1.0 / perRow, r.operations + r.titles,
                    sampleSeconds);
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("old"));

    std::printf("run / floor: %.2f (target: at most 1.5)\n", runSeconds / floorSeconds);
    service.stop();
    return 0;
}
