#include "app/TForm1.h"

#include "app/background.h"
#include "app/progress.h"
#include "core/cedente.h"
#include "ui_TForm1.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <algorithm>
#include <cstdio>

// The form's reception run: "Pesquisa" and "Inicia Recepção", the run off the window's
// thread behind its progress dialog, and what the window shows when it ends.

void TForm1::btn1Click() {
    if (isReceiving() || m_closeWhenDone)
        return; // no second run inside a first, nor once the window is closing
    if (!m_settingsProblem.isEmpty()) {
        m_dialogs->showError(m_settingsProblem);
        return;
    }
    // Nothing goes to the service without a tax number that can be one.
    QString problem;
    const QString checkedTaxNumber = ctavrin::checkedTaxNumber(ui->edtCpf->text(), problem);
    if (checkedTaxNumber.isEmpty()) {
        // What the last run did is no longer what the field shows.
        ui->lblStatus->clear();
        m_dialogs->showError(problem);
        if (!compactMode())
            ui->edtCpf->setFocus();
        return;
    }
    handleEvent([this, checkedTaxNumber] {
        ctavrin::ReceptionSession session(currentSettings(), m_clientLibraryPath, &m_service);
        session.SetJournal(ctavrin::Journal(), QStringLiteral("ctavrin"));
        ctavrin::ReceptionProgress progress(this, *m_dialogs,
                                            [&session] { session.RequestStop(); });
        const std::string cedente = checkedTaxNumber.toStdString();

        // The run works on a thread of its own, so that the window repaints and answers the
        // desktop; the window itself takes no input until it ends.
        ctavrin::reception::RunSummary summary;
        std::exception_ptr error;
        m_session = &session;
        m_progress = &progress;
        qApp->installEventFilter(this);
        struct Restore {
            TForm1* form;
            ~Restore() {
                qApp->removeEventFilter(form);
                form->m_session = nullptr;
                form->m_progress = nullptr;
            }
        } restore{this};
        // The status line tells what the run is doing, no longer what the last one did.
        if (!compactMode()) {
            ui->lblStatus->setToolTip(QString());
            ui->lblStatus->setText(progress.stageLine());
            connect(&progress, &ctavrin::ReceptionProgress::stageChanged, ui->lblStatus,
                    &ctavrin::StatusLine::setText);
        }
        progress.start();
        ctavrin::BackgroundWork([&] {
            try {
                summary = session.Receive(cedente, progress);
            } catch (...) {
                error = std::current_exception();
            }
        }).wait();
        progress.finish();
        m_lastDialogShown = progress.shownFor();
        m_longestStall = progress.longestStall();
        // The journal is a convenience: a line it could not take fails nothing, and is said
        // once, on standard error and after the status line.
        const QString noHistory = session.journalProblem();
        if (!noHistory.isEmpty())
            std::fprintf(stderr, "%s\n", noHistory.toLocal8Bit().constData());
        auto noteInHistory = [&] {
            ui->lblStatus->setToolTip(noHistory);
            if (!noHistory.isEmpty())
                ui->lblStatus->setText(ui->lblStatus->text() +
                                       QStringLiteral(" (histórico não gravado)"));
        };

        if (error && m_closeWhenDone) {
            // The window was closed during the run: the run has stopped, and the program
            // ends without a box nobody asked to see; the cause goes to standard error.
            try {
                std::rethrow_exception(error);
            } catch (const ctavrin::SilentAbort&) {
            } catch (const std::exception& e) {
                std::fprintf(stderr, "%s\n", e.what());
            }
            m_session = nullptr;
            close();
            return;
        }
        if (error) {
            if (!compactMode()) {
                try {
                    std::rethrow_exception(error);
                } catch (const ctavrin::SilentAbort&) {
                    ui->lblStatus->setText(
                        QStringLiteral("Recepção encerrada: o serviço não localizou o cedente"));
                } catch (...) {
                    ui->lblStatus->setText(
                        QStringLiteral("Recepção interrompida por um erro (veja a mensagem)"));
                }
                noteInHistory();
            }
            std::rethrow_exception(error);
        }
        m_lastRun = summary;
        rememberTaxNumber(checkedTaxNumber);
        if (!compactMode()) {
            ui->lblStatus->setText(ctavrin::summaryLine(summary));
            noteInHistory();
        }
        if (m_closeWhenDone) {
            m_session = nullptr;
            close();
        } else if (compactMode() && !summary.stopped) {
            // The compact window closes on a completed run, once a screen reader has read what
            // the run did (a second more, to say it), or at once when none listens.
            m_session = nullptr;
            m_closeWhenDone = true;
            ui->lblCedente->setText(ctavrin::summaryLine(summary));
            if (!ui->lblCedente->announcing()) {
                close();
                return;
            }
            auto* bound = new QTimer(this);
            bound->setSingleShot(true);
            connect(bound, &QTimer::timeout, this, &QWidget::close);
            connect(ui->lblCedente, &ctavrin::StatusLine::read, bound,
                    [bound] { bound->start(std::min(bound->remainingTime(), 1000)); });
            bound->start(5000);
        } else if (!compactMode()) {
            AbreTabelas();
            selectOperation(summary, checkedTaxNumber);
        }
    });
}

void TForm1::selectOperation(const ctavrin::reception::RunSummary& summary,
                             const QString& cedente) {
    // The database finds the row, off the window's thread: the grid holds only the pages it
    // has shown. The first operation the run recorded, else the assignor's first one in the
    // grid's order, its number stored as sent or punctuated; the grid scrolls to it
    // (located).
    std::vector<ctavrin::TBrowseQuery::Search> searches;
    if (summary.firstWritten > 0)
        searches.push_back({QStringLiteral("ID"), {QVariant::fromValue(summary.firstWritten)}});
    searches.push_back(
        {QStringLiteral("TAX_DOCUMENT"), {cedente, ctavrin::formattedTaxNumber(cedente)}});
    Aditivos.LocateAndSelect(std::move(searches));
}

void TForm1::stopAndClose() {
    // A message box left open would hold the end up (a run waits on it, or the program
    // would go on behind it): it goes first.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
            box->reject();
    if (m_session) {
        m_closeWhenDone = true;
        m_session->RequestStop(ctavrin::ReceptionSession::StopCause::Interrupted);
        return;
    }
    close();
}
