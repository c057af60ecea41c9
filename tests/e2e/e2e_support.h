#pragma once

#include "app/TForm1.h"
#include "core/journal.h"
#include "database.h" // TempDatabase and the connection helpers of the reception tests
#include "database/connection.h"
#include "fake_service/fake_service.h"
#include "reception/run.h"
#include "reception/working_queries.h"
#include "settle.h"
#include "ui_TForm1.h"

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

// Texts in test failures as text.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace ctavrin {
class ReceptionDialog;
}

namespace ctavrin::e2e {

// One record as the service sends it: keys in order, every value a string or null.
struct Record {
    std::vector<std::pair<std::string, std::optional<std::string>>> fields;

    // Replaces the value of the key (null with std::nullopt), or appends the key.
    Record& set(const std::string& key, std::optional<std::string> value);
    // Leaves the key out of the record.
    Record& drop(const std::string& key);
    // Replaces or appends the key with a JSON value written as it stands (an object, an
    // array, a number).
    Record& setJson(const std::string& key, std::string json);

    std::set<std::string> jsonKeys; // the keys whose value is JSON text
};

// An operation record and, unless it has none, its title list.
struct Operation {
    Record fields;
    std::optional<std::vector<Record>> titles = std::vector<Record>{};
    // When set, the value written under "operations_titles" instead of `titles`, as it stands.
    std::optional<std::string> titlesJson;

    Operation& set(const std::string& key, std::optional<std::string> value) {
        fields.set(key, std::move(value));
        return *this;
    }
};

// A complete title with plausible values: uuid "t-<id>", total and balance "1500.25",
// buyer "11.222.333/0001-81" and so on.
Record sampleTitle(int id, int operationId);
// An operation with `titles` titles numbered operationId * 100 + 1, 2, ...; its
// titles_count says how many.
Operation sampleOperation(int id, int titles);
// The operations response: {"data":[[operation, ...]]}.
std::string operationsResponse(const std::vector<Operation>& operations);
// One operation, or one title, as it stands in the response.
std::string jsonOf(const Operation& operation);
std::string jsonOf(const Record& record);

// The rows a statement returns, every value in its text form (null as empty text), on a
// connection of its own through the server.
std::vector<QStringList> queryRows(const QString& path, const QString& sql);
int selectCount(const QString& path, const QString& sql);

// Settings for a ReceptionSession: the service's base URL with the test account
// (robo@example.com / segredo), and a database on the test server.
Settings settingsFor(const std::string& baseUrl, const QString& database);

// A reception run of the test's own over the database at `path` on the test server, with its
// connection (opened) and working queries, as the session makes them.
struct DirectRun {
    explicit DirectRun(const QString& path);
    TConnection Tavrin;
    TAddRegistros AddRegistros{Tavrin};
    TIncTitulos IncTitulos{Tavrin};
    reception::ReceptionRun run{Tavrin, AddRegistros, IncTitulos};
};

// A settings file for ctavrin-receive: the service's base URL with the test account
// (robo@example.com / segredo), and a database on the test server.
// `extra`: more lines of the section, each ending in "\r\n".
void writeReceiveConfig(const QString& path, const std::string& baseUrl, const QString& database,
                        const QString& extra = {});

// How a program ended and what it printed; exitCode -1 when it crashed or did not finish.
struct Outcome {
    int exitCode = -1;
    QString out;
    QString err;
};
// Runs the program and waits up to `waitMs` for it to end, killing it (and failing the test)
// after that.
Outcome runProgram(const QString& program, const QStringList& arguments, int waitMs = 60000);

// Waits up to `timeoutMs` until `service` has received a request for `path`; true when it
// has.
bool waitForRequest(const testing::FakeService& service, const std::string& path,
                    int timeoutMs = 30000);

// The window's "Recepção" dialog while it is shown; null otherwise.
ReceptionDialog* shownDialog(const TForm1& form);

// How long a test waits for a program to end after a signal or a stop. The program ends
// within 2 s; the bound is ten times that, so that a loaded machine (two cores, sanitizers,
// other builds) still meets it, and still short of the waits that the tests cut (a 30 s
// Retry-After, the 60 s stall limit).
constexpr int kStopBoundMs = 20000;

// Sends the signal to the process and waits up to kStopBoundMs for it to end, killing it
// after that. True when it ended by itself in time.
bool signalAndWait(QProcess& process, int signalNumber);

// The journal's newest line, as this binary's runs and the programs it starts write it (its
// folder is the binary's own); nothing when it has none.
std::optional<JournalEntry> lastJournalLine();
// How many lines the journal holds.
int journalLines();

// Records what the window would show in its message boxes.
struct RecordingDialogs : Dialogs {
    QStringList messages;
    QStringList errors;
    void showMessage(const QString& text) override { messages << text; }
    void showError(const QString& text) override { errors << text; }
};

// How a run is started: the window's mode and the button of that mode.
struct Mode {
    const char* name;
    QStringList arguments; // none for full mode, the tax number for compact mode
    QPushButton* (*button)(const Ui::TForm1&);
};
inline void PrintTo(const Mode& mode, std::ostream* os) {
    *os << mode.name;
}
extern const Mode kFullMode;    // "Pesquisa"
extern const Mode kCompactMode; // "Inicia Recepção", started with "12.345.678/0001-95"
// The tax number both modes run with: kCompactMode's argument without separators.
extern const QString kTaxNumber;

// A window over a database of its own on the Firebird server, with a settings file beside
// a program path in a temporary folder, talking to a fake service whose login answers a
// token.
class WindowFixture : public ::testing::Test {
protected:
    QTemporaryDir dir;
    test::TempDatabase db;
    testing::FakeService service;
    RecordingDialogs* dialogs = nullptr;
    // "HostTavrin" of the settings file; empty: the test server.
    QString databaseHost;

    void SetUp() override;
    // Points the settings file at another service.
    void writeSettings(const std::string& baseUrl, const std::string& email = "robo@example.com",
                       const std::string& password = "segredo");

    // The operations query for the tax number answers these replies in turn, the last
    // one repeating.
    void answer(const std::string& taxNumber, std::vector<testing::Reply> replies);
    // Opens the window: full mode without arguments, compact mode with a tax number. With
    // realBoxes the window shows its real message boxes, and `dialogs` is null.
    std::unique_ptr<TForm1> open(QStringList arguments = {}, bool realBoxes = false);
    // Presses the mode's button; in full mode with kTaxNumber typed in "Cedente:" first.
    static void press(TForm1& form, const Mode& mode);
    // Turns the events until the window's grids have read what they asked for.
    static void settleGrids(const TForm1& form);
    // How many operations the service was asked for.
    int queries() const;
    // Runs a statement through the server, beside the window's own connection.
    void execute(const QString& sql) const;
    // The first column of the operations grid, and of the titles grid, sorted.
    static QStringList gridOperations(const TForm1& form);
    static QStringList gridTitles(const TForm1& form);

private:
    static QStringList firstColumn(const QTableView* grid);
};

} // namespace ctavrin::e2e
