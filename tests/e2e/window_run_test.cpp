// The reception run as the window starts it: both buttons, both end steps, the service's
// "404" answer, and a failure in the middle of an operation's titles.
#include "demo_service.h"
#include "e2e_support.h"

#include "app/progress.h"

#include <QLabel>
#include <QTimer>

namespace ctavrin::e2e {
namespace {

using testing::Reply;

class WindowRunTest : public WindowFixture, public ::testing::WithParamInterface<Mode> {};

INSTANTIATE_TEST_SUITE_P(Modes, WindowRunTest, ::testing::Values(kFullMode, kCompactMode),
                         [](const auto& info) {
                             return std::string(info.param.arguments.isEmpty() ? "Full"
                                                                               : "Compact");
                         });

// The sample assignor of the demo service, through its real login and query: three
// operations with four titles each are recorded; compact mode then closes the window, full
// mode reopens the grids so that the new pending operations show. A second run finds them
// all recorded, writes nothing and ends the same way.
TEST_P(WindowRunTest, ButtonRecordsNewOperationsAndEndsByItsMode) {
    const Mode& mode = GetParam();
    demo::DemoService demo("robo@example.com", "segredo");
    demo.addSampleAssignors();
    demo.start();
    writeSettings(demo.baseUrl());

    auto form = open(mode.arguments);
    ASSERT_EQ(form->compactMode(), !mode.arguments.isEmpty());
    execute("insert into operacoes_aditivos (id, uuid, status) values (4999, 'x', 'P')");
    press(*form, mode);
    EXPECT_TRUE(dialogs->errors.isEmpty()) << dialogs->errors.join('|').toStdString();
    EXPECT_TRUE(dialogs->messages.isEmpty()) << dialogs->messages.join('|').toStdString();
    EXPECT_EQ(demo.queryCount(), 1);
    const auto& summary = form->lastReception();
    EXPECT_EQ(summary.operations, 3);
    EXPECT_EQ(summary.written, 3);
    EXPECT_EQ(summary.titles, 12);
    // The run's line in the journal, in both modes.
    const auto line = lastJournalLine();
    ASSERT_TRUE(line);
    EXPECT_EQ(line->programa, QStringLiteral("ctavrin"));
    EXPECT_EQ(line->cedente, QStringLiteral("12345678000195"));
    EXPECT_EQ(line->resultado, QStringLiteral("concluida"));
    EXPECT_EQ((std::vector<int>{line->operacoesResposta, line->novas, line->jaRegistradas,
                                line->titulos}),
              (std::vector<int>{3, 3, 0, 12}));
    EXPECT_TRUE(line->mensagem.isEmpty());
    EXPECT_LE(line->inicio, line->fim);

    EXPECT_EQ(queryRows(db.Path(), "select id, tax_document, titles_count, status from "
                                   "operacoes_aditivos where id <> 4999 order by id"),
              (std::vector<QStringList>{{"5001", "12345678000195", "4", "P"},
                                        {"5002", "12345678000195", "4", "P"},
                                        {"5003", "12345678000195", "4", "P"}}));
    EXPECT_EQ(selectCount(db.Path(), "select count(*) from operacoes_titulos"), 12);
    // Each title carries its own drawee's document, not the assignor's.
    EXPECT_EQ(queryRows(db.Path(), "select id, tax_document from operacoes_titulos "
                                   "where id in (5001000, 5001003) order by id"),
              (std::vector<QStringList>{{"5001000", "11.222.333/0001-81"},
                                        {"5001003", "99.888.777/0001-00"}}));

    if (form->compactMode()) {
        EXPECT_FALSE(form->isVisible()) << "a completed run closes the compact window";
    } else {
        EXPECT_TRUE(form->isVisible());
        EXPECT_EQ(gridOperations(*form), (QStringList{"4999", "5001", "5002", "5003"}));
    }

    // Everything is recorded already: nothing is written, and the run ends as usual.
    form = open(mode.arguments);
    execute("insert into operacoes_aditivos (id, uuid, status) values (4998, 'x', 'P')");
    press(*form, mode);
    EXPECT_TRUE(dialogs->errors.isEmpty()) << dialogs->errors.join('|').toStdString();
    EXPECT_EQ(form->lastReception().written, 0);
    EXPECT_EQ(form->lastReception().alreadyRecorded, 3);
    EXPECT_EQ(selectCount(db.Path(), "select count(*) from operacoes_aditivos"), 5);
    EXPECT_EQ(selectCount(db.Path(), "select count(*) from operacoes_titulos"), 12);
    if (form->compactMode()) {
        EXPECT_FALSE(form->isVisible());
        return;
    }
    EXPECT_EQ(gridOperations(*form).size(), 5) << "the grids were reopened";
    const QString status = form->controls().lblStatus->text();
    EXPECT_TRUE(status.startsWith(QStringLiteral("Recepção concluída em ")));
    EXPECT_TRUE(status.endsWith(QStringLiteral(": Nenhuma operação nova; 3 já registradas")))
        << status.toStdString();
    // A number refused before anything is sent leaves no word of the run before it.
    form->controls().edtCpf->setText(QStringLiteral("123"));
    form->controls().btn1->click();
    EXPECT_EQ(dialogs->errors.size(), 1);
    EXPECT_TRUE(form->controls().lblStatus->text().isEmpty())
        << form->controls().lblStatus->text().toStdString();
}

// A response without operations writes nothing; the run completes and ends by the mode.
TEST_P(WindowRunTest, NoOperationsStillEndsTheRun) {
    const Mode& mode = GetParam();
    answer(kTaxNumber.toStdString(), {Reply::json(R"({"data":[[]]})")});
    auto form = open(mode.arguments);
    execute("insert into operacoes_aditivos (id, uuid, status) values (4999, 'x', 'P')");
    press(*form, mode);
    EXPECT_TRUE(dialogs->errors.isEmpty()) << dialogs->errors.join('|').toStdString();
    EXPECT_EQ(queries(), 1);
    EXPECT_EQ(form->lastReception().operations, 0);
    EXPECT_EQ(selectCount(db.Path(), "select count(*) from operacoes_aditivos"), 1);
    EXPECT_EQ(selectCount(db.Path(), "select count(*) from operacoes_titulos"), 0);
    if (form->compactMode())
        EXPECT_FALSE(form->isVisible());
    else
        EXPECT_EQ(gridOperations(*form), QStringList{"4999"}) << "the grids were reopened";
}

// While a run lasts, the status line says what it is doing instead of what the last run
// did; the run's own line comes when it ends.
TEST_F(WindowFixture, TheStatusLineFollowsTheRun) {
    Reply slow = Reply::json(operationsResponse({sampleOperation(5001, 2)}));
    slow.delay = std::chrono::milliseconds(800);
    answer(kTaxNumber.toStdString(), {slow});
    auto form = open();
    QLabel* status = form->controls().lblStatus;
    status->setText(QStringLiteral("Recepção concluída: a anterior"));
    QStringList seen;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (seen.isEmpty() || seen.back() != status->text())
            seen << status->text();
    });
    watch.start(10);
    press(*form, kFullMode);
    watch.stop();
    ASSERT_TRUE(dialogs->errors.isEmpty()) << dialogs->errors.join('|').toStdString();
    ASSERT_FALSE(seen.isEmpty());
    const QStringList stages{QStringLiteral("Conectando ao serviço…"),
                             QStringLiteral("Recebendo operações…"), QStringLiteral("Gravando…")};
    const QString last = summaryLine(form->lastReception());
    EXPECT_TRUE(stages.contains(seen.front())) << seen.join('|').toStdString();
    for (const QString& line : seen)
        EXPECT_TRUE(stages.contains(line) || line == last) << seen.join('|').toStdString();
    EXPECT_EQ(status->text(), last);
}

// "404": the plain message with the raw response, nothing written, no end step; the window
// stays open and a second press asks the service again.
TEST_P(WindowRunTest, UnknownAssignorShowsTheMessageAndTheWindowStaysOpen) {
    const Mode& mode = GetParam();
    const std::string body = R"({"status":"404","message":"Cedente não encontrado"})";
    answer(kTaxNumber.toStdString(), {Reply::json(body, 404)});
    auto form = open(mode.arguments);
    execute("insert into operacoes_aditivos (id, uuid, status) values (4999, 'x', 'P')");
    const QString expected =
        QStringLiteral("Cedente não Localidado\r") + QString::fromStdString(body);
    for (int press = 1; press <= 2; ++press) {
        SCOPED_TRACE(press);
        WindowFixture::press(*form, mode);
        EXPECT_EQ(queries(), press);
        EXPECT_EQ(dialogs->messages, QStringList(press, expected));
        EXPECT_TRUE(dialogs->errors.isEmpty()) << dialogs->errors.join('|').toStdString();
        EXPECT_TRUE(form->isVisible());
        EXPECT_TRUE(gridOperations(*form).isEmpty()) << "the grids were not reopened";
        const auto line = lastJournalLine();
        ASSERT_TRUE(line);
        EXPECT_EQ(line->resultado, QStringLiteral("cedente_nao_localizado"));
        EXPECT_EQ(journalLines(), press);
    }
    EXPECT_EQ(selectCount(db.Path(), "select count(*) from operacoes_aditivos"), 1);
    EXPECT_EQ(selectCount(db.Path(), "select count(*) from operacoes_titulos"), 0);
}

// A run that stops on one operation. Operation 101 (two titles) comes before it and stays
// recorded; operation 102 (four titles) is where the run stops, and leaves no row and no
// title; operation 103 after it is not reached. The next run, with the service's data put
// right, writes 102 whole and 103.
struct Stop {
    const char* name;
    void (*spoil)(Operation& op102);
    std::vector<const char*> errorNames; // what the error text must name
    bool compact = false;
};

const Stop kStops[] = {
    {"EmptyTotalOnThirdTitle",
     [](Operation& op) { (*op.titles)[2].set("total", ""); },
     {"10203", "total"}},
    {"MalformedTotalOnThirdTitle",
     [](Operation& op) { (*op.titles)[2].set("total", "1.234,56"); },
     {"10203", "total", "1.234,56"}},
    {"BuyerOutOfIntegerRangeOnThirdTitle",
     [](Operation& op) { (*op.titles)[2].set("buyers_id", "2147483648"); },
     {"10203", "buyers_id"}},
    {"TooLongTextOnThirdTitle",
     [](Operation& op) { (*op.titles)[2].set("our_number", "123456"); },
     {"operacoes_titulos", "our_number"}},
    // The engine refuses the third title (its id repeats the first's) after it has taken
    // the operation row and the first two titles.
    {"EngineRefusesThirdTitle",
     [](Operation& op) { (*op.titles)[2].set("id", "10201"); },
     {"operacoes_titulos"}},
    {"EngineRefusesThirdTitleInCompactMode",
     [](Operation& op) { (*op.titles)[2].set("id", "10201"); },
     {"operacoes_titulos"},
     true},
    {"EmptyTitlesCount", [](Operation& op) { op.set("titles_count", ""); }, {"titles_count"}},
    {"TooLongOperationUuid",
     [](Operation& op) { op.set("uuid", std::string(41, 'u')); },
     {"operacoes_aditivos", "uuid"}},
};

void PrintTo(const Stop& stop, std::ostream* os) {
    *os << stop.name;
}

class StopTest : public WindowFixture, public ::testing::WithParamInterface<Stop> {};

INSTANTIATE_TEST_SUITE_P(Causes, StopTest, ::testing::ValuesIn(kStops),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(StopTest, OperationsBeforeStayAndTheStoppedOneIsWrittenWholeNextTime) {
    const Stop& stop = GetParam();
    const std::vector<Operation> good{sampleOperation(101, 2), sampleOperation(102, 4),
                                      sampleOperation(103, 1)};
    std::vector<Operation> spoiled = good;
    stop.spoil(spoiled[1]);
    answer(kTaxNumber.toStdString(),
           {Reply::json(operationsResponse(spoiled)), Reply::json(operationsResponse(good))});
    const Mode& mode = stop.compact ? kCompactMode : kFullMode;
    auto form = open(mode.arguments);

    press(*form, mode);
    ASSERT_EQ(dialogs->errors.size(), 1);
    const QString error = dialogs->errors.front();
    for (const char* name : stop.errorNames)
        EXPECT_TRUE(error.contains(QString::fromUtf8(name), Qt::CaseInsensitive))
            << name << " in: " << error.toStdString();
    EXPECT_TRUE(dialogs->messages.isEmpty());
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(gridOperations(*form).isEmpty()) << "the grids were not reopened";
    EXPECT_EQ(queryRows(db.Path(), "select id from operacoes_aditivos"),
              std::vector<QStringList>{{"101"}});
    EXPECT_EQ(queryRows(db.Path(), "select id from operacoes_titulos order by id"),
              (std::vector<QStringList>{{"10101"}, {"10102"}}));

    press(*form, mode);
    EXPECT_EQ(dialogs->errors.size(), 1) << dialogs->errors.join('|').toStdString();
    EXPECT_EQ(form->lastReception().written, 2);
    EXPECT_EQ(form->lastReception().alreadyRecorded, 1);
    EXPECT_EQ(form->lastReception().titles, 5);
    EXPECT_EQ(queryRows(db.Path(), "select id, titles_count from operacoes_aditivos order by id"),
              (std::vector<QStringList>{{"101", "2"}, {"102", "4"}, {"103", "1"}}));
    EXPECT_EQ(queryRows(db.Path(), "select id from operacoes_titulos where operations_id = 102 "
                                   "order by id"),
              (std::vector<QStringList>{{"10201"}, {"10202"}, {"10203"}, {"10204"}}));
    EXPECT_EQ(selectCount(db.Path(), "select count(*) from operacoes_titulos"), 7);
    if (form->compactMode())
        EXPECT_FALSE(form->isVisible());
    else
        EXPECT_EQ(gridOperations(*form), (QStringList{"101", "102", "103"}));
}

} // namespace
} // namespace ctavrin::e2e
