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

enum Coluna {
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
    kColunas
};

QString textoDoResultado(const QString& resultado) {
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
    grid->setColumnCount(kColunas);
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
    const QLocale brasil(QLocale::Portuguese, QLocale::Brazil);
    const auto lines = ctavrin::Journal().last(kMaxHistoryRuns);
    QTableWidget* grid = ui->grdHistorico;
    grid->clearContents();
    grid->setRowCount(static_cast<int>(lines.size()));
    for (int row = 0; row < grid->rowCount(); ++row) {
        const ctavrin::JournalEntry& e = lines[static_cast<size_t>(row)];
        const QString mensagem = ctavrin::displayText(e.mensagem);
        auto celula = [&](int column, const QString& text, bool number = false) {
            auto* item = new QTableWidgetItem(text);
            if (number)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            // The whole message shows over any cell of a failed run.
            if (!mensagem.isEmpty())
                item->setToolTip(mensagem);
            grid->setItem(row, column, item);
        };
        const QString formato = QStringLiteral("dd/MM/yyyy HH:mm:ss");
        celula(kInicio, brasil.toString(e.inicio.toLocalTime(), formato));
        celula(kFim, brasil.toString(e.fim.toLocalTime(), formato));
        celula(kPrograma, e.programa);
        celula(kCedente, ctavrin::formattedTaxNumber(e.cedente));
        celula(kResultado, textoDoResultado(e.resultado));
        celula(kNaResposta, brasil.toString(e.operacoesResposta), true);
        celula(kNovas, brasil.toString(e.novas), true);
        celula(kJaRegistradas, brasil.toString(e.jaRegistradas), true);
        celula(kTitulos, brasil.toString(e.titulos), true);
        celula(kDuracao, brasil.toString(e.durationSeconds(), 'f', 1), true);
        celula(kMensagem, QString(e.mensagem).replace(QLatin1Char('\r'), QLatin1Char(' ')));
    }
    for (int column = 0; column < kMensagem; ++column)
        grid->resizeColumnToContents(column);
}
