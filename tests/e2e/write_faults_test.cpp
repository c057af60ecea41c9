// The write path under faults: an operation too large for one statement, three runs of the
// same response at once, a value the engine refuses, and the server going away mid-run.
#include "e2e_support.h"

#include "core/session.h"
#include "demo_service.h"

#include "database/connection.h"
#include "database/errors.h"
#include "reception/run.h"
#include "reception/writer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <iostream>
#include <mutex>
#include <regex>
#include <thread>

namespace ctavrin::e2e {
namespace {

using Table = std::vector<QStringList>;

struct QuietObserver : reception::RunObserver {
    std::vector<std::string> messages;
    void showMessage(const std::string& text) override { messages.push_back(text); }
};

// The run over a connection of its own to the test database, fed the response as given.
struct Runner {
    TConnection Tavrin;
    TAddRegistros AddRegistros{Tavrin};
    TIncTitulos IncTitulos{Tavrin};
    reception::ReceptionRun run{Tavrin, AddRegistros, IncTitulos};

    Runner(const QString& path, const QString& server = {}) {
        test::configureTestConnection(Tavrin, test::Access::Server, path);
        if (!server.isEmpty())
            Tavrin.SetParam(QStringLiteral("Server"), server);
    }
    reception::RunSummary execute(const std::string& response, reception::RunObserver& observer) {
        return run.Execute(
            kTaxNumber.toStdString(), [&](const std::string&) { return response; }, observer);
    }
    // The message of a run that must fail, each of `parts` checked in it.
    void expectFailure(const std::string& response, const std::vector<const char*>& parts) {
        QuietObserver observer;
        try {
            execute(response, observer);
            ADD_FAILURE() << "the run went through";
        } catch (const Error& e) {
            const std::string text = e.what();
            for (const char* part : parts)
                EXPECT_NE(text.find(part), std::string::npos) << part << " in: " << text;
        }
    }
};

class WriteFaultsTest : public ::testing::Test {
protected:
    test::TempDatabase db;
    void SetUp() override { ASSERT_TRUE(db.Ok()) << db.Output().toStdString(); }
};

// 700 titles do not fit one statement: the operation goes in parts under one savepoint,
// whole, and the small operation after it in one statement of its own.
TEST_F(WriteFaultsTest, OperationTooLargeForOneStatementIsWrittenWhole) {
    Runner runner(db.Path());
    Operation large = sampleOperation(7, 0);
    for (int n = 1; n <= 700; ++n)
        large.titles->push_back(sampleTitle(100000 + n, 7));
    large.set("titles_count", "700");
    QuietObserver observer;
    const auto summary =
        runner.execute(operationsResponse({large, sampleOperation(8, 3)}), observer);
    EXPECT_EQ(summary.written, 2);
    EXPECT_EQ(summary.titles, 703);
    EXPECT_EQ(
        selectCount(db.Path(), "select count(*) from operacoes_titulos where operations_id = 7"),
        700);
    EXPECT_EQ(queryRows(db.Path(), "select min(total), max(balance), min(localization), "
                                   "max(tax_document) from operacoes_titulos"),
              (Table{{"1500.25", "1500.25", "Carteira", "11.222.333/0001-81"}}));
}

// Six sessions receiving the same 2,000 operations from the demo service, started together
// on six threads: each ends without an error, every operation is recorded once with all its
// titles, and the runs that lose the race send far fewer statements than operations.
TEST_F(WriteFaultsTest, ConcurrentRunsOfTheSameResponseRecordEachOperationOnce) {
    demo::DemoService demo("robo@example.com", "segredo");
    demo.addAssignor({2000, 2, 500000, "11222333000262"});
    demo.start();
    Settings settings;
    settings.baseUrl = QString::fromStdString(demo.baseUrl());
    settings.emailAut = QStringLiteral("robo@example.com");
    settings.passAut = QStringLiteral("segredo");
    settings.hostTavrin = test::serverHost();
    settings.bancoTavrin = db.Path();
    settings.userTavrin = QStringLiteral("SYSDBA");
    settings.passTavrin = QStringLiteral("bluefjord");

    struct Quiet : ReceptionObserver {
        void showMessage(const std::string&) override {}
    };
    constexpr size_t kRuns = 6;
    std::vector<std::string> errors(kRuns);
    std::vector<reception::RunSummary> summaries(kRuns);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < kRuns; ++i)
        threads.emplace_back([&, i] {
            try {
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
    for (size_t i = 0; i < kRuns; ++i) {
        EXPECT_EQ(errors[i], "") << "run " << i;
        EXPECT_EQ(summaries[i].written + summaries[i].alreadyRecorded, 2000) << "run " << i;
        written += summaries[i].written;
        // A run that meets another one's operations looks up what that one recorded, instead
        // of meeting them one statement at a time.
        EXPECT_LT(summaries[i].writeStatements, 2000 / 10) << "run " << i;
        std::cerr << "[          ] run " << i << ": " << summaries[i].written << " written, "
                  << summaries[i].alreadyRecorded << " recorded by another, "
                  << summaries[i].writeStatements << " statements\n";
    }
    EXPECT_EQ(written, 2000);
    EXPECT_EQ(selectCount(db.Path(), "select count(*) from operacoes_aditivos"), 2000);
    EXPECT_EQ(selectCount(db.Path(), "select count(*) from operacoes_titulos"), 4000);
    EXPECT_EQ(selectCount(db.Path(),
                          "select count(*) from (select operations_id from operacoes_titulos "
                          "group by operations_id having count(*) <> 2)"),
              0);
}

// A text the column's character set (ASCII here, as WIN1252 or ISO8859_1 would) cannot hold: the
// message names the operation, the title and the column; the operation before it stays.
TEST_F(WriteFaultsTest, ValueTheEngineRefusesIsNamedWithItsOperationTitleAndColumn) {
    test::TempDatabase narrow(
        QStringLiteral("ALTER TABLE operacoes_titulos DROP localization;\n"
                       "ALTER TABLE operacoes_titulos ADD localization VARCHAR(20) "
                       "CHARACTER SET ASCII;\n"));
    ASSERT_TRUE(narrow.Ok()) << narrow.Output().toStdString();
    Runner runner(narrow.Path());
    std::vector<Operation> ops{sampleOperation(11, 2), sampleOperation(12, 3),
                               sampleOperation(13, 1)};
    (*ops[1].titles)[1].set("localization", "東京");
    runner.expectFailure(operationsResponse(ops),
                         {"operação 12", "título 1202", "operacoes_titulos.localization",
                          "transliterate", "Ficou gravada e confirmada 1 operação nova"});
    EXPECT_EQ(queryRows(narrow.Path(), "select id from operacoes_aditivos"), Table{{"11"}});
}

// An operation that cannot be written, because a value is no number or a text is too long
// for its column, found while the operations before it are on their way: those before it
// are committed, nothing of it or after it is written, and the message names it.
struct RefusalCase {
    const char* name;
    int at;          // the operation refused, of 120
    const char* key; // the field of its second title
    const char* value;
    std::vector<const char*> inMessage;
};

class RefusedOperationTest : public WriteFaultsTest,
                             public ::testing::WithParamInterface<RefusalCase> {};

INSTANTIATE_TEST_SUITE_P(
    Causes, RefusedOperationTest,
    ::testing::Values(
        RefusalCase{"NoNumberFarIntoTheResponse",
                    100,
                    "total",
                    "doze",
                    {"na operação 100", "título 10002", "não é um número decimal válido",
                     "Ficaram gravadas e confirmadas 99 operações novas"}},
        RefusalCase{"TextTooLongFarIntoTheResponse",
                    100,
                    "bank_number",
                    "34101",
                    {"na operação 100", "título 10002", "operacoes_titulos.bank_number",
                     "Ficaram gravadas e confirmadas 99 operações novas"}},
        RefusalCase{"NoNumberInTheFirst",
                    1,
                    "total",
                    "doze",
                    {"na operação 1", "título 102", "Nenhuma operação nova desta execução"}},
        // A field that may be left empty (0 then) is still no place for a text that is no
        // number: it would be written as 0.
        RefusalCase{"BalanceInAnotherNotation",
                    60,
                    "balance",
                    "1.234,56",
                    {"na operação 60", "título 6002", "balance",
                     "'1.234,56' não é um número "
                     "decimal válido"}},
        RefusalCase{"OperationIdWithADecimalPoint",
                    60,
                    "operations_id",
                    "5001.0",
                    {"título 6002", "operations_id", "'5001.0' não é um número inteiro válido"}},
        RefusalCase{"OperationIdWithAnExponent",
                    60,
                    "operations_id",
                    "5e3",
                    {"título 6002", "operations_id", "'5e3' não é um número inteiro válido"}},
        RefusalCase{"AdditionsIdNoNumber",
                    60,
                    "additions_id",
                    "abc",
                    {"título 6002", "additions_id", "'abc' não é um número inteiro válido"}},
        RefusalCase{"TotalTheColumnWouldRound",
                    60,
                    "total",
                    "1234567890.123456",
                    {"título 6002", "total", "tem 16 algarismos significativos"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(RefusedOperationTest, ThoseBeforeAreCommittedAndItIsNamed) {
    const RefusalCase& c = GetParam();
    std::vector<Operation> ops;
    for (int id = 1; id <= 120; ++id)
        ops.push_back(sampleOperation(id, 2));
    (*ops[static_cast<size_t>(c.at - 1)].titles)[1].set(c.key, c.value);
    Runner runner(db.Path());
    runner.expectFailure(operationsResponse(ops), c.inMessage);
    EXPECT_EQ(selectCount(db.Path(), "select count(*) from operacoes_aditivos"), c.at - 1);
    EXPECT_EQ(selectCount(db.Path(), "select count(*) from operacoes_titulos"), 2 * (c.at - 1));
    EXPECT_EQ(selectCount(db.Path(), "select coalesce(max(id), 0) from operacoes_aditivos"),
              c.at - 1);
}

// A relay between the run and the server that can be cut: the connection is lost as when
// the server goes away.
class CutRelay {
public:
    explicit CutRelay(int targetPort) : m_target(targetPort) {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(m_listener, 4);
        socklen_t len = sizeof a;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        m_acceptor = std::thread([this] {
            const int client = ::accept(m_listener, nullptr, nullptr);
            if (client < 0)
                return;
            const int server = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in t{};
            t.sin_family = AF_INET;
            t.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            t.sin_port = htons(static_cast<uint16_t>(m_target));
            ::connect(server, reinterpret_cast<sockaddr*>(&t), sizeof t);
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_sockets = {client, server};
            }
            m_pumps.emplace_back([=] { pump(client, server); });
            m_pumps.emplace_back([=] { pump(server, client); });
        });
    }
    ~CutRelay() {
        cut();
        ::shutdown(m_listener, SHUT_RDWR);
        ::close(m_listener);
        m_acceptor.join();
        for (std::thread& t : m_pumps)
            t.join();
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const int s : m_sockets)
            ::close(s);
    }
    QString server() const { return QStringLiteral("127.0.0.1/%1").arg(m_port); }
    void cut() {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const int s : m_sockets)
            ::shutdown(s, SHUT_RDWR);
    }

private:
    static void pump(int from, int to) {
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(from, buffer, sizeof buffer);
            if (n <= 0 || ::write(to, buffer, static_cast<size_t>(n)) != n)
                break;
        }
        ::shutdown(to, SHUT_RDWR);
    }
    int m_target;
    int m_listener;
    int m_port = 0;
    std::mutex m_mutex;
    std::vector<int> m_sockets;
    std::thread m_acceptor;
    std::vector<std::thread> m_pumps;
};

// Stops the connection once `at` operations have been written.
struct CuttingObserver : QuietObserver {
    CutRelay& relay;
    int at;
    CuttingObserver(CutRelay& r, int a) : relay(r), at(a) {}
    void writing(int number, int) override {
        if (number == at)
            relay.cut();
    }
};

// The server going away after 350 operations: the message says exactly how many of this
// run's operations are committed, and the next run writes the rest.
TEST_F(WriteFaultsTest, LostServerMessageGivesTheExactCountKept) {
    std::vector<Operation> ops;
    for (int id = 1; id <= 1000; ++id)
        ops.push_back(sampleOperation(id, 2));
    const std::string response = operationsResponse(ops);
    std::string message;
    {
        CutRelay relay(test::serverHost().section('/', 1).toInt());
        Runner runner(db.Path(), relay.server());
        runner.run.operationsPerTransaction = 100;
        CuttingObserver observer(relay, 350);
        try {
            runner.execute(response, observer);
            ADD_FAILURE() << "the run went through";
        } catch (const Error& e) {
            message = e.what();
        }
    }
    const int kept = selectCount(db.Path(), "select count(*) from operacoes_aditivos");
    EXPECT_GT(kept, 0);
    EXPECT_LE(kept, 350);
    std::smatch match;
    ASSERT_TRUE(std::regex_search(
        message, match,
        std::regex("(?:Ficaram gravadas e confirmadas|Ficou gravada e confirmada) (\\d+) ")))
        << message;
    EXPECT_EQ(std::stoi(match[1]), kept) << message;
    EXPECT_EQ(message.find("não foram confirmadas"), std::string::npos) << message;

    Runner again(db.Path());
    QuietObserver observer;
    const auto summary = again.execute(response, observer);
    EXPECT_EQ(summary.written, 1000 - kept);
    EXPECT_EQ(selectCount(db.Path(), "select count(*) from operacoes_titulos"), 2000);
}

} // namespace
} // namespace ctavrin::e2e
