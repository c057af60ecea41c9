/*
 * Builds the fixtures of the end-to-end tests: service records are kept as ordered key/value lists
 * and serialised through demo::JsonWriter; test databases are queried over a fresh server
 * connection; settings files are written; and there are process, journal and window helpers.
 * Record and Operation are filled with set and setJson, then written by the anonymous write
 * overloads, which operationsResponse and jsonOf wrap. WindowFixture::SetUp registers the login
 * reply and writes the settings file before open builds the window. After that, press, settleGrids
 * and the grid readers drive and inspect the window.
 */
#include "e2e_support.h"

#include "app/progress.h"
#include "demo_service.h"

#include <csignal>

#include <QElapsedTimer>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>

namespace ctavrin::e2e {

// A linear search keeps insertion order: an existing key keeps its place and only its value
// changes, so keys come out in the order they were first set. jsonKeys is not touched here, so a
// key given earlier by setJson is still written raw after a later set.
Record& Record::set(const std::string& key, std::optional<std::string> value) {
    const auto it = std::find_if(fields.begin(), fields.end(),
                                 [&](const auto& field) { return field.first == key; });
    if (it != fields.end())
        it->second = std::move(value);
    else
        fields.emplace_back(key, std::move(value));
    return *this;
}

Record& Record::drop(const std::string& key) {
    // Removes the key's entry (set keeps at most one) and forgets its JSON marking, so a later set
    // of the same key is written as a string again.
    std::erase_if(fields, [&](const auto& field) { return field.first == key; });
    jsonKeys.erase(key);
    return *this;
}

Record& Record::setJson(const std::string& key, std::string json) {
    // Marks the key first, then stores it through set, so replacing or appending follows set's
    // ordering rule.
    jsonKeys.insert(key);
    return set(key, std::move(json));
}

// Every value is text except payment_date and deleted_at, which are null. For example,
// sampleTitle(202, 2) gives uuid "t-202", operations_id "2" and additions_id "2" (2 % 1000).
Record sampleTitle(int id, int operationId) {
    const std::string op = std::to_string(operationId);
    Record t;
    t.set("id", std::to_string(id))
        .set("uuid", "t-" + std::to_string(id))
        .set("company_id", "1")
        .set("merchants_id", "77")
        .set("buyers_id", "1001")
        .set("additions_id", std::to_string(operationId % 1000))
        .set("operations_id", op)
        .set("total", "1500.25")
        .set("balance", "1500.25")
        .set("localization", "Carteira")
        .set("bank_number", "341")
        .set("bank_agency", "0123")
        .set("bank_account", "12345-6")
        .set("our_number", "00001")
        .set("days_compensation", "2")
        .set("status", "A")
        .set("payment_date", std::nullopt)
        .set("due_date", "2026-12-01")
        .set("published_date", "2026-11-01")
        .set("created_at", "2026-11-01 08:00:00")
        .set("updated_at", "2026-11-01 08:00:00")
        .set("deleted_at", std::nullopt)
        .set("title_type", "D")
        .set("buyer", "11.222.333/0001-81");
    return t;
}

// titles_count follows the argument, but titles_total stays "3000.5" whatever the count.
// sampleOperation(2, 2) gets titles 201 and 202. titles is an engaged empty vector by default, so
// push_back through -> is valid.
Operation sampleOperation(int id, int titles) {
    Operation o;
    o.fields.set("id", std::to_string(id))
        .set("uuid", "op-" + std::to_string(id))
        .set("company_id", "1")
        .set("merchants_id", "77")
        .set("additions_id", std::to_string(id % 1000))
        .set("titles_count", std::to_string(titles))
        .set("titles_total", "3000.5")
        .set("status", "P")
        .set("created_at", "2026-11-01 08:00:00")
        .set("updated_at", "2026-11-01 08:00:00")
        .set("deleted_at", std::nullopt);
    for (int j = 1; j <= titles; ++j)
        o.titles->push_back(sampleTitle(id * 100 + j, id));
    return o;
}

namespace {

using Writer = demo::JsonWriter;

// Writes only the pairs; the caller opens and closes the object. A null becomes JSON null. A key
// in jsonKeys is emitted raw whatever JSON it holds, with kObjectType only as the type hint. Any
// other key becomes a JSON string.
void write(Writer& w, const Record& r) {
    for (const auto& [key, value] : r.fields) {
        w.Key(key.c_str(), static_cast<rapidjson::SizeType>(key.size()));
        if (!value)
            w.Null();
        else if (r.jsonKeys.count(key))
            w.RawValue(value->c_str(), value->size(), rapidjson::kObjectType);
        else
            w.String(value->c_str(), static_cast<rapidjson::SizeType>(value->size()));
    }
}

// titlesJson takes precedence over titles. When neither is set, "operations_titles" is left out of
// the object entirely.
void write(Writer& w, const Operation& o) {
    w.StartObject();
    write(w, o.fields);
    if (o.titlesJson) {
        w.Key("operations_titles");
        w.RawValue(o.titlesJson->c_str(), o.titlesJson->size(), rapidjson::kArrayType);
    } else if (o.titles) {
        w.Key("operations_titles");
        w.StartArray();
        for (const Record& t : *o.titles) {
            w.StartObject();
            write(w, t);
            w.EndObject();
        }
        w.EndArray();
    }
    w.EndObject();
}

} // namespace

// operationsAnswer supplies the surrounding response structure; each operation becomes one object
// inside it, in vector order.
std::string operationsResponse(const std::vector<Operation>& operations) {
    return demo::operationsAnswer([&](Writer& w) {
        for (const Operation& o : operations)
            write(w, o);
    });
}

// The string is built from pointer and size, so it holds exactly the bytes the writer produced.
std::string jsonOf(const Operation& operation) {
    rapidjson::StringBuffer buffer;
    Writer w(buffer);
    write(w, operation);
    return {buffer.GetString(), buffer.GetSize()};
}

// Unlike write(Writer&, const Record&), this adds the enclosing braces itself, so it yields a
// complete object.
std::string jsonOf(const Record& record) {
    rapidjson::StringBuffer buffer;
    Writer w(buffer);
    w.StartObject();
    write(w, record);
    w.EndObject();
    return {buffer.GetString(), buffer.GetSize()};
}

// Each call opens its own connection, so it sees only what other connections have committed. A
// failed statement adds a non-fatal gtest failure and returns no rows. A null column becomes a
// null QString, which compares equal to empty text.
std::vector<QStringList> queryRows(const QString& path, const QString& sql) {
    TConnection connection;
    test::configureTestConnection(connection, test::Access::Server, path);
    connection.Open();
    QSqlQuery query(connection.Database());
    std::vector<QStringList> rows;
    if (!query.exec(sql)) {
        ADD_FAILURE() << sql.toStdString() << ": " << query.lastError().text().toStdString();
        return rows;
    }
    while (query.next()) {
        QStringList row;
        for (int c = 0; c < query.record().count(); ++c)
            row << (query.isNull(c) ? QString() : query.value(c).toString());
        rows.push_back(row);
    }
    return rows;
}

int selectCount(const QString& path, const QString& sql) {
    const auto rows = queryRows(path, sql);
    // Returns -1 both when the statement fails and when it returns no row. A row without columns
    // gives an empty value, which toInt turns into 0.
    return rows.empty() ? -1 : rows.front().value(0).toInt();
}

Settings settingsFor(const std::string& baseUrl, const QString& database) {
    Settings s;
    s.baseUrl = QString::fromStdString(baseUrl);
    s.emailAut = QStringLiteral("robo@example.com");
    s.passAut = QStringLiteral("segredo");
    s.hostTavrin = test::serverHost();
    s.bancoTavrin = database;
    s.userTavrin = QStringLiteral("SYSDBA");
    s.passTavrin = QStringLiteral("bluefjord");
    return s;
}

// Members are built in declaration order before this body runs, so AddRegistros, IncTitulos and
// run are bound to Tavrin before it is opened here.
DirectRun::DirectRun(const QString& path) {
    test::configureTestConnection(Tavrin, test::Access::Server, path);
    Tavrin.Open();
}

// A failing ASSERT_TRUE returns only from this helper; the caller keeps running. The arg order
// maps baseUrl to %1, database to %2 and the server host to %3. extra is appended after the fixed
// lines.
void writeReceiveConfig(const QString& path, const std::string& baseUrl, const QString& database,
                        const QString& extra) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QStringLiteral("[Parametros do Sistema]\r\nBaseUrl=%1\r\nEmailAut=robo@example.com\r\n"
                           "PassAut=segredo\r\nHostTavrin=%3\r\nBancoTavrin=%2\r\n"
                           "PassTavrin=bluefjord\r\n")
                .arg(QString::fromStdString(baseUrl), database, test::serverHost())
                .toUtf8());
    f.write(extra.toUtf8());
}

// The requests are checked before the clock, so a request already received returns true even with
// a timeout of 0. The wait can overrun timeoutMs by up to one 20 ms sleep.
bool waitForRequest(const testing::FakeService& service, const std::string& path, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        for (const auto& request : service.requests())
            if (request.path == path)
                return true;
        if (clock.elapsed() >= timeoutMs)
            return false;
        QThread::msleep(20);
    }
}

// Null when the form has no progress object, the progress has no dialog, or the dialog is hidden.
ReceptionDialog* shownDialog(const TForm1& form) {
    ReceptionProgress* progress = form.receptionProgress();
    ReceptionDialog* dialog = progress ? progress->dialog() : nullptr;
    return dialog && dialog->isVisible() ? dialog : nullptr;
}

// If the process does not end within kStopBoundMs it is killed and then waited for without a
// bound, and the result is false.
bool signalAndWait(QProcess& process, int signalNumber) {
    ::kill(static_cast<pid_t>(process.processId()), signalNumber);
    if (process.waitForFinished(kStopBoundMs))
        return true;
    process.kill();
    process.waitForFinished();
    return false;
}

// Each Mode holds its name, its start arguments and a getter for its button. Full mode starts with
// no arguments and uses btn1; compact mode starts with the formatted tax number and uses Button1.
const Mode kFullMode{"full mode, Pesquisa", {}, [](const Ui::TForm1& c) { return c.btn1; }};
const Mode kCompactMode{"compact mode, Inicia Recepção",
                        {QStringLiteral("12.345.678/0001-95")},
                        [](const Ui::TForm1& c) { return c.Button1; }};
const QString kTaxNumber = QStringLiteral("12345678000195");

// The login reply is registered before the settings file points the window at the service.
void WindowFixture::SetUp() {
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(db.Ok()) << db.Output().toStdString();
    service.on("POST", "/api/v1/auth/login",
               {testing::Reply::json(R"({"access_token":"e2e-token","token_type":"bearer"})")});
    writeSettings(service.baseUrl());
}

// In the arg order, the database path fills %4 and the host fills %5. An empty databaseHost falls
// back to the test server.
void WindowFixture::writeSettings(const std::string& baseUrl, const std::string& email,
                                  const std::string& password) {
    QFile settings(dir.filePath(QStringLiteral("CTavrin.Ini")));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly | QIODevice::Truncate));
    settings.write(QStringLiteral("[Parametros do Sistema]\r\nBaseUrl=%1\r\nEmailAut=%2\r\n"
                                  "PassAut=%3\r\nHostTavrin=%5\r\nBancoTavrin=%4\r\n"
                                  "PassTavrin=bluefjord\r\n")
                       .arg(QString::fromStdString(baseUrl), QString::fromStdString(email),
                            QString::fromStdString(password), db.Path(),
                            databaseHost.isEmpty() ? test::serverHost() : databaseHost)
                       .toUtf8());
}

void WindowFixture::answer(const std::string& taxNumber, std::vector<testing::Reply> replies) {
    service.on("GET", "/api/v1/operations/get/" + taxNumber, std::move(replies));
}

// The raw pointer is taken before the recorder is moved into the form, which then owns it; with
// realBoxes both are null. Startup must show no message and must leave the connection open.
std::unique_ptr<TForm1> WindowFixture::open(QStringList arguments, bool realBoxes) {
    const QString program = dir.filePath(QStringLiteral("ctavrin"));
    auto recorder = realBoxes ? nullptr : std::make_unique<RecordingDialogs>();
    dialogs = recorder.get();
    arguments.prepend(program);
    auto form = std::make_unique<TForm1>(arguments, program, std::move(recorder));
    form->show();
    settleGrids(*form);
    if (dialogs) {
        EXPECT_TRUE(dialogs->messages.isEmpty()) << dialogs->messages.join('|').toStdString();
    }
    EXPECT_TRUE(form->connection().Connected());
    return form;
}

// In compact mode the tax number already came from the arguments, so "Cedente:" is not typed.
void WindowFixture::press(TForm1& form, const Mode& mode) {
    if (!form.compactMode())
        form.controls().edtCpf->setText(kTaxNumber);
    mode.button(form.controls())->click();
    settleGrids(form);
}

void WindowFixture::settleGrids(const TForm1& form) {
    EXPECT_TRUE(test::turnUntil([&form] { return !form.gridsReading(); }))
        << "the grids are still reading";
}

// rfind(prefix, 0) == 0 tests whether the path starts with the operations prefix, so any tax
// number counts.
int WindowFixture::queries() const {
    const auto requests = service.requests();
    return static_cast<int>(std::count_if(requests.begin(), requests.end(), [](const auto& r) {
        return r.path.rfind("/api/v1/operations/get/", 0) == 0;
    }));
}

// Uses its own connection, so the statement commits apart from the window's connection.
void WindowFixture::execute(const QString& sql) const {
    TConnection connection;
    test::configureTestConnection(connection, test::Access::Server, db.Path());
    connection.Open();
    QSqlQuery query(connection.Database());
    ASSERT_TRUE(query.exec(sql)) << sql.toStdString() << ": "
                                 << query.lastError().text().toStdString();
}

QStringList WindowFixture::gridOperations(const TForm1& form) {
    return firstColumn(form.controls().DBGrid1);
}

QStringList WindowFixture::gridTitles(const TForm1& form) {
    return firstColumn(form.controls().DBGrid2);
}

QStringList WindowFixture::firstColumn(const QTableView* grid) {
    // The grids read a page at a time, off the window's thread: every page, as scrolling to
    // the end would.
    const auto* columns = static_cast<const GridColumns*>(grid->model());
    // The static_cast relies on the grid's model being a GridColumns.
    const TBrowseQuery* query = columns->Query();
    EXPECT_TRUE(test::settleQueries({query}));
    QStringList ids;
    for (int row = 0; row < columns->rowCount(); ++row) {
        // Asking for the ID of a row that is not held makes the query fetch that row's page; the
        // settle then waits for it before the cell is read.
        if (!query->Holds(columns->QueryRow(row))) {
            query->Value(columns->QueryRow(row), QStringLiteral("ID"));
            EXPECT_TRUE(test::settleQueries({query}));
        }
        ids << columns->index(row, 0).data().toString();
    }
    // Sorting makes the result independent of the grid's row order.
    ids.sort();
    return ids;
}

Outcome runProgram(const QString& program, const QStringList& arguments, int waitMs) {
    QProcess process;
    process.start(program, arguments);
    Outcome o;
    // On timeout the process is killed, the test fails, and the Outcome keeps exitCode -1 with
    // empty output.
    if (!process.waitForFinished(waitMs)) {
        process.kill();
        process.waitForFinished();
        ADD_FAILURE() << program.toStdString() << " did not finish";
        return o;
    }
    // A crash is not a normal exit, so exitCode stays -1 even though the output is still read.
    if (process.exitStatus() == QProcess::NormalExit)
        o.exitCode = process.exitCode();
    o.out = QString::fromUtf8(process.readAllStandardOutput());
    o.err = QString::fromUtf8(process.readAllStandardError());
    return o;
}

std::optional<JournalEntry> lastJournalLine() {
    // Asks for at most one line; an empty journal yields nullopt.
    const auto last = Journal().last(1);
    if (last.empty())
        return std::nullopt;
    return last.front();
}

int journalLines() {
    // Counts lines through last() with a cap of one million, so larger journals report at most
    // that.
    return static_cast<int>(Journal().last(1000000).size());
}

} // namespace ctavrin::e2e
