/*
 * Checks the history tab of the main window. It points the state directory at a fresh temporary
 * folder and opens a form whose dialogs stay silent. It then appends 205 runs to the journal and
 * switches back to the tab so the grid reads them again. Finally it compares row cells, tooltips
 * and a header caption with their expected text.
 */
#include "app/TForm1.h"
#include "app/dialogs.h"
#include "core/journal.h"
#include "scoped_env.h"
#include "ui_TForm1.h"

#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace {

// Discards every message and error so that the test never blocks on a dialog box.
struct SilentDialogs : ctavrin::Dialogs {
    void showMessage(const QString&) override {}
    void showError(const QString&) override {}
};

// The "Histórico" tab reads the journal each time it shows: the last 200 runs, newest
// first, each with its figures; a failed run's row says why, and a run whose last commit did
// not answer shows no count of what it recorded.
TEST(HistoricoTest, TheLastRunsNewestFirstAndWhyOneFailed) {
    QTemporaryDir state;
    // Gives the test its own empty state directory, so the grid starts with no rows and the
    // entries appended below are the only ones it reads.
    const test::ScopedEnv stateHome("XDG_STATE_HOME", QFile::encodeName(state.path()));

    QTemporaryDir dir;
    const QString program = dir.filePath(QStringLiteral("ctavrin"));
    TForm1 form({program}, program, std::make_unique<SilentDialogs>());
    form.show();
    const Ui::TForm1& c = form.controls();
    c.PageControl1->setCurrentWidget(c.TabSheet3);
    EXPECT_EQ(c.grdHistorico->rowCount(), 0) << "no journal yet";
    // Leaves the tab so that showing it again at the next switch makes it reread the journal.
    c.PageControl1->setCurrentWidget(c.TabSheet1);

    const ctavrin::Journal journal;
    // Uses a fixed offset of UTC−3, and the expectations convert with toLocalTime, so the test
    // holds in any machine time zone.
    const QDateTime start(QDate(2026, 12, 13), QTime(8, 0, 0), QTimeZone(-3 * 3600));
    for (int i = 0; i < 205; ++i) {
        ctavrin::JournalEntry e;
        e.inicio = start.addSecs(60 * i);
        e.fim = e.inicio.addMSecs(4250);
        e.programa = QStringLiteral("ctavrin-receive");
        e.cedente = QStringLiteral("12345678000195");
        e.resultado = ctavrin::JournalEntry::Concluida;
        e.operacoesResposta = 2000;
        e.novas = i;
        e.jaRegistradas = 2000 - i;
        e.titulos = 50 * i;
        // The run before the last ended before its last commit answered.
        e.outcomeUnknown = i == 203;
        // The newest run, with i = 204, fails, so it becomes row 0.
        if (i == 204) {
            e.programa = QStringLiteral("ctavrin");
            e.resultado = ctavrin::JournalEntry::Erro;
            // The "\r" must show as a space in the cell and as a line break in the tooltip.
            e.mensagem = QStringLiteral("Erro ao Acessar o Banco\rservidor parado");
        }
        ASSERT_EQ(journal.append(e), QString());
    }
    c.PageControl1->setCurrentWidget(c.TabSheet3);
    const QTableWidget* grid = c.grdHistorico;
    // 205 runs appended, but only the newest 200 (i = 5 to 204) are shown.
    ASSERT_EQ(grid->rowCount(), 200);
    auto row = [grid](int r) {
        QStringList cells;
        for (int col = 0; col < grid->columnCount(); ++col)
            cells << grid->item(r, col)->text();
        return cells;
    };
    const QString inicio = start.addSecs(60 * 204).toLocalTime().toString("dd/MM/yyyy HH:mm:ss");
    const QString fim =
        start.addSecs(60 * 204).addMSecs(4250).toLocalTime().toString("dd/MM/yyyy HH:mm:ss");
    // For i = 204: jaRegistradas 2000 − 204 = 1.796, titulos 50 × 204 = 10.200, and 4250 ms shows
    // as "4,3".
    EXPECT_EQ(row(0),
              (QStringList{inicio, fim, "ctavrin", "12.345.678/0001-95", "Erro", "2.000", "204",
                           "1.796", "10.200", "4,3", "Erro ao Acessar o Banco servidor parado"}));
    EXPECT_EQ(grid->item(0, 4)->toolTip(),
              QStringLiteral("Erro ao Acessar o Banco\nservidor parado"));
    // For i = 203 the outcome is unknown, so the new count and the title count show "?", while
    // 2000 − 203 = 1.797 still shows.
    EXPECT_EQ(row(1).mid(2, 8), (QStringList{"ctavrin-receive", "12.345.678/0001-95", "Concluída",
                                             "2.000", "?", "1.797", "?", "4,3"}))
        << "what it recorded is not known";
    EXPECT_TRUE(grid->item(1, 4)->toolTip().isEmpty());
    // Row 199 holds i = 5, the oldest run still inside the 200 shown.
    EXPECT_EQ(row(199)[6], QStringLiteral("5")) << "the oldest of the 200 shown";
    EXPECT_EQ(grid->horizontalHeaderItem(4)->text(), QStringLiteral("Resultado"));
}

} // namespace
