#include "app/TForm1.h"

#include "ui_TForm1.h"

#include <QTimer>

// What the grids do when their database server is away (stopped for a backup or an
// update, or the network down): the first failure is said in one box, the status line says
// so for as long as it lasts, and a probe every few seconds finds the server back; then the
// grids read anew by themselves, the selected operation kept.

namespace {

// How often the grids ask whether the server is back.
constexpr int kProbeMs = 2000;

} // namespace

void TForm1::setUpOutage() {
    m_outageProbe = new QTimer(this);
    m_outageProbe->setInterval(kProbeMs);
    connect(m_outageProbe, &QTimer::timeout, this, [this] { Aditivos.Probe(); });
    connect(&Aditivos, &ctavrin::TBrowseQuery::probed, this, &TForm1::serverProbed);
    for (ctavrin::TBrowseQuery* query : {&Aditivos, &Titulos})
        connect(query, &ctavrin::TBrowseQuery::failed, this, &TForm1::gridFailed);
}

void TForm1::gridFailed(const QString& message, bool serverAway) {
    if (serverAway) {
        // Every click meets the same outage: it is said once, and then on the status line.
        if (m_databaseAway)
            return;
        m_databaseAway = true;
        ui->lblStatus->setText(QStringLiteral("O banco de dados não responde: as grades voltam "
                                              "sozinhas quando ele voltar."));
        m_outageProbe->start();
    }
    // In a box of its own after the event that brought the failure; a failure of the
    // reading AbreTabelas began says where.
    const QString text = m_readFailurePrefix + message;
    QTimer::singleShot(0, this, [this, text] { m_dialogs->showError(text); });
}

void TForm1::serverProbed(bool reachable) {
    if (!reachable || !m_databaseAway)
        return;
    m_databaseAway = false;
    m_outageProbe->stop();
    const QVariant selected = Aditivos.Value(Aditivos.CurrentRow(), QStringLiteral("ID"));
    AbreTabelas();
    if (!selected.isNull())
        Aditivos.LocateAndSelect({{QStringLiteral("ID"), {selected}}});
    ui->lblStatus->setText(
        QStringLiteral("O banco de dados voltou a responder: as grades foram lidas de novo."));
}
