#pragma once

#include "reception/run.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

namespace ctavrin {

// One reception as the journal keeps it: one line of JSON with these fields. Never a
// password or a token.
struct JournalEntry {
    // "resultado": how the run ended.
    static const QString Concluida;            // "concluida": completed
    static const QString Cancelada;            // "cancelada": "Cancelar"
    static const QString Interrompida;         // "interrompida": a signal, the window closed
    static const QString CedenteNaoLocalizado; // "cedente_nao_localizado": the service's 404
    static const QString Erro;                 // "erro": an error ended it

    QDateTime inicio;
    QDateTime fim;
    QString programa; // "ctavrin" or "ctavrin-receive"
    QString cedente;  // the tax number as sent
    QString resultado;
    int operacoesResposta = 0;
    int novas = 0;
    int jaRegistradas = 0;
    int novasAdiantadas = 0; // of `novas`, those written while the answer still arrived
    int titulos = 0;
    QString mensagem; // the error's text, when there is one
    // The program ended before a commit under way said how it went: what the database holds
    // of this run is not known, and novas, novas_adiantadas and titulos are written as null.
    bool outcomeUnknown = false;

    // The counts of what the run kept.
    void tally(const reception::RunSummary& summary);
    double durationSeconds() const;
    // The line, without its line end: ISO 8601 times with their offset, every field named.
    QByteArray toJson() const;
    // A line read back; nothing when it is not one of the journal's.
    static std::optional<JournalEntry> fromJson(const QByteArray& line);
};

// The journal of receptions, "recepcoes.jsonl": one line appended per run by the window
// (both modes) and by ctavrin-receive. Made readable and writable by its owner only. At
// RotateAt bytes the file becomes "recepcoes.jsonl.1" (replacing an older one) and a new
// one starts.
class Journal {
public:
    static constexpr qint64 RotateAt = 10 * 1024 * 1024;

    // $XDG_STATE_HOME/ctavrin/recepcoes.jsonl, by default ~/.local/state/ctavrin/...
    static QString defaultPath();

    explicit Journal(QString path = defaultPath());
    const QString& path() const { return m_path; }

    // Appends the entry as one line, in one write. Returns why it could not, in a message
    // for the user, or empty text; never throws.
    QString append(const JournalEntry& entry) const;
    // The last `count` entries, newest first, from the file and the one rotated before it.
    std::vector<JournalEntry> last(int count) const;

private:
    QString m_path;
};

} // namespace ctavrin
