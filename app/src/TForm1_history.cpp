#include "app/TForm1.h"

#include "app/dialogs.h"
#include "core/cedente.h"
#include "core/journal.h"
#include "ui_TForm1.h"

#include <QHeaderView>
#include <QLocale>
#include <QTableWidget>

// The "Histórico" tab: the last runs of the journal of receptions, newest first, with what
// each did; a failed run's row says why.

namespace {

enum HistoryColumn {
    kInicio,
    kFim,
    kPrograma,
    kCedente,
    kResultado,
    kNaResposta,
    kNovas,
    kJaRegistradas,
    kTitulos,
    kDuracao,
    kMensagem,
    kColumnCount
};

QString resultText(const QString& resultado) {
    if (resultado == ctavrin::JournalEntry::Concluida)
        return QStringLiteral("Concluída");
    if (resultado == ctavrin::JournalEntry::Cancelada)
        return QStringLiteral("Cancelada");
    if (resultado == ctavrin::JournalEntry::Interrompida)
        return QStringLiteral("Interrompida");
    if (resultado == ctavrin::JournalEntry::CedenteNaoLocalizado)
        return QStringLiteral("Cedente não localizado");
    if (resultado == ctavrin::JournalEntry::Erro)
        return QStringLiteral("Erro");
    return resultado;
}

} // namespace

void TForm1::setUpHistory() {
    QTableWidget* grid = ui->grdHistorico;
    grid->setColumnCount(kColumnCount);
    grid->setHorizontalHeaderLabels(
        {QStringLiteral("Início"), QStringLiteral("Fim"), QStringLiteral("Programa"),
         QStringLiteral("Cedente"), QStringLiteral("Resultado"), QStringLiteral("Na resposta"),
         QStringLiteral("Novas"), QStringLiteral("Já registradas"), QStringLiteral("Títulos"),
         QStringLiteral("Duração (s)"), QStringLiteral("Mensagem")});
    // The journal is read again each time the tab is shown.
    connect(ui->PageControl1, &QTabWidget::currentChanged, this, [this](int) {
        if (ui->PageControl1->currentWidget() == ui->TabSheet3)
            loadHistory();
    });
}

void TForm1::loadHistory() {
    const QLocale brazilian(QLocale::Portuguese, QLocale::Brazil);
    const auto lines = ctavrin::Journal().last(kMaxHistoryRuns);
    QTableWidget* grid = ui->grdHistorico;
    grid->clearContents();
    grid->setRowCount(static_cast<int>(lines.size()));
    for (int row = 0; row < grid->rowCount(); ++row) {
        const ctavrin::JournalEntry& e = lines[static_cast<size_t>(row)];
        const QString mensagem = ctavrin::displayText(e.mensagem);
        auto setCell = [&](int column, const QString& text, bool number = false) {
            auto* item = new QTableWidgetItem(text);
            if (number)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            // The whole message shows over any cell of a failed run.
            if (!mensagem.isEmpty())
                item->setToolTip(mensagem);
            grid->setItem(row, column, item);
        };
        const QString dateFormat = QStringLiteral("dd/MM/yyyy HH:mm:ss");
        setCell(kInicio, brazilian.toString(e.inicio.toLocalTime(), dateFormat));
        setCell(kFim, brazilian.toString(e.fim.toLocalTime(), dateFormat));
        setCell(kPrograma, e.programa);
        setCell(kCedente, ctavrin::formattedTaxNumber(e.cedente));
        setCell(kResultado, resultText(e.resultado));
        setCell(kNaResposta, brazilian.toString(e.operacoesResposta), true);
        // A run that ended before its last commit answered does not know what it recorded:
        // its counts are not shown as numbers it may not have.
        const QString unknown = QStringLiteral("?");
        setCell(kNovas, e.outcomeUnknown ? unknown : brazilian.toString(e.novas), true);
        setCell(kJaRegistradas, brazilian.toString(e.jaRegistradas), true);
        setCell(kTitulos, e.outcomeUnknown ? unknown : brazilian.toString(e.titulos), true);
        setCell(kDuracao, brazilian.toString(e.durationSeconds(), 'f', 1), true);
        setCell(kMensagem, QString(e.mensagem).replace(QLatin1Char('\r'), QLatin1Char(' ')));
    }
    for (int column = 0; column < kMensagem; ++column)
        grid->resizeColumnToContents(column);
}
