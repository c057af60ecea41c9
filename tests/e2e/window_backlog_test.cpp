// The window over a back office's real backlog, 50,000 pending operations: whatever the
// clerk does with it (Ctrl+End, sorting by a column, a reception, "Cancelar"), the window's
// thread goes on turning its events, and the grids show what was asked for.
#include "app/progress.h"
#include "demo_service.h"
#include "e2e_support.h"
#include "loop_watch.h"

#include <QElapsedTimer>
#include <QHeaderView>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>

namespace ctavrin::e2e {
namespace {

constexpr int kPending = 50000;
// Another assignor's CNPJ, whose long answer is cancelled.
const QString kLongTaxNumber = QStringLiteral("11222333000181");

class WindowBacklogTest : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        // Numbered 1 to kPending, three assignors among them, one title each, written by a
        // loop inside the server.
        execute(QStringLiteral(R"(
EXECUTE BLOCK AS
DECLARE i INTEGER = 0;
BEGIN
  WHILE (i < %1) DO BEGIN
    i = i + 1;
    INSERT INTO operacoes_aditivos (id, uuid, titles_count, status, tax_document)
      VALUES (:i, 'u' || :i, 1, 'P',
        DECODE(MOD(:i, 3), 0, '12345678000195', 1, '98765432000198', '12345678909'));
    INSERT INTO operacoes_titulos (id, uuid, operations_id, total) VALUES (:i, 't' || :i, :i, 10);
  END
END)")
                    .arg(kPending));
    }

    static QString currentOperation(const TForm1& form) {
        return form.controls().DBGrid1->currentIndex().siblingAtColumn(0).data().toString();
    }
    static void clickCaption(const TForm1& form, int section) {
        QHeaderView* header = form.controls().DBGrid1->horizontalHeader();
        QTest::mouseClick(
            header->viewport(), Qt::LeftButton, {},
            QPoint(header->sectionViewportPosition(section) + 5, header->height() / 2));
    }
};

TEST_F(WindowBacklogTest, TheWindowKeepsAnsweringAndShowsWhatWasAskedFor) {
    demo::DemoService demo("robo@example.com", "segredo");
    demo.addAssignor({3, 2, 900000, kTaxNumber.toStdString()});
    demo.addAssignor({3000, 5, 700000, kLongTaxNumber.toStdString()});
    demo.start();
    writeSettings(demo.baseUrl());
    auto form = open();
    const Ui::TForm1& c = form->controls();
    const QLocale brazil(QLocale::Portuguese, QLocale::Brazil);
    ASSERT_EQ(c.DBGrid1->model()->rowCount(), kPending);
    EXPECT_EQ(c.Label2->text(), QStringLiteral("Operações (50.000)"));
    EXPECT_EQ(c.Label2->toolTip(), QStringLiteral("50.000 operações pendentes"));
    // The window's thread turns its events throughout: a freeze shows as a gap of seconds (the
    // figure itself is bench_window's).
    test::LoopWatch watch(10);

    // One Ctrl+End reaches the last operation, and its titles show.
    c.DBGrid1->setFocus();
    QTest::keyClick(c.DBGrid1, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(c.DBGrid1->currentIndex().row(), kPending - 1);
    settleGrids(*form);
    EXPECT_EQ(currentOperation(*form), QString::number(kPending));
    EXPECT_EQ(gridTitles(*form), QStringList{QString::number(kPending)});

    // Three sorts: each says what it does while the database sorts, and the operation stays
    // selected with its titles.
    for (int section : {1, 2, 0}) {
        SCOPED_TRACE(section);
        clickCaption(*form, section);
        EXPECT_EQ(c.lblStatus->text(), QStringLiteral("Ordenando 50.000 operações…"));
        EXPECT_EQ(c.DBGrid1->viewport()->cursor().shape(), Qt::BusyCursor);
        settleGrids(*form);
        EXPECT_EQ(currentOperation(*form), QString::number(kPending));
        EXPECT_EQ(gridTitles(*form), QStringList{QString::number(kPending)});
        EXPECT_NE(c.lblStatus->text(), QStringLiteral("Ordenando 50.000 operações…"));
        EXPECT_NE(c.DBGrid1->viewport()->cursor().shape(), Qt::BusyCursor);
    }

    // A reception: its line on the status line, its first operation selected.
    press(*form, kFullMode);
    EXPECT_TRUE(dialogs->errors.isEmpty()) << dialogs->errors.join('|').toStdString();
    ASSERT_EQ(form->lastReception().written, 3);
    EXPECT_EQ(c.lblStatus->text(), summaryLine(form->lastReception()));
    EXPECT_EQ(currentOperation(*form), QString::number(form->lastReception().firstWritten));
    EXPECT_EQ(c.DBGrid1->model()->rowCount(), kPending + 3);

    // "Cancelar" of a long run: what was kept shows, after the line that says so.
    QTimer canceller;
    canceller.setInterval(20);
    QObject::connect(&canceller, &QTimer::timeout, [&] {
        ReceptionDialog* dialog = shownDialog(*form);
        if (dialog && dialog->text().startsWith(QStringLiteral("Gravando operação")) &&
            dialog->bar()->value() > 50) {
            dialog->cancelButton()->click();
            canceller.stop();
        }
    });
    canceller.start();
    c.edtCpf->setText(kLongTaxNumber);
    c.btn1->click();
    settleGrids(*form);
    EXPECT_TRUE(dialogs->errors.isEmpty()) << dialogs->errors.join('|').toStdString();
    const int kept = form->lastReception().written;
    EXPECT_TRUE(form->lastReception().stopped);
    EXPECT_TRUE(c.lblStatus->text().startsWith(QStringLiteral("Recepção cancelada: ")))
        << c.lblStatus->text().toStdString();
    EXPECT_EQ(c.DBGrid1->model()->rowCount(), kPending + 3 + kept);
    EXPECT_EQ(c.Label2->text(),
              QStringLiteral("Operações (%1)").arg(brazil.toString(kPending + 3 + kept)));

    // Seconds, to catch a freeze (it lasted minutes); not a measure of the machine.
    EXPECT_LT(watch.longestMs(), 3000);
}

} // namespace
} // namespace ctavrin::e2e
