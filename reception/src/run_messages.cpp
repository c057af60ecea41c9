/*
 * Builds the Portuguese texts that end a failed reception run. failedAt names the place where the
 * run stopped: the operation, then the title and the column when they are known. The three message
 * builders join that place and the cause with a sentence on how many operations stay committed,
 * and kept() and others() choose the singular or plural wording for that count. Each cause follows
 * on its own line, separated by a carriage return.
 */
#include "run_messages.h"

#include "binding/records.h"
#include "common/text.h"

namespace ctavrin::reception {

namespace {

// What of this run the database keeps, as the person reads it.
std::string kept(int count) {
    // Zero, one and more each get their own wording; 5 gives "Ficaram gravadas e confirmadas 5
    // operações novas desta execução".
    if (count == 0)
        return "Nenhuma operação nova desta execução ficou gravada";
    if (count == 1)
        return "Ficou gravada e confirmada 1 operação nova desta execução";
    return "Ficaram gravadas e confirmadas " + std::to_string(count) +
           " operações novas desta execução";
}

// Only a count of exactly 1 takes the singular phrase; any other count is put into the plural text
// as a number.
std::string others(int count) {
    return count == 1 ? "a outra operação gravada depois dela"
                      : "as outras " + std::to_string(count) + " operações gravadas depois dela";
}

const char* const kCheckConnection =
    " Confira a conexão com o banco de dados e execute a recepção de novo.";

} // namespace

std::string failedAt(const binding::TJSONResult& op, int row, const QString& column) {
    std::string where = "na operação " + printable(op.id());
    // Rows count from 1 for titles, so row 1 reads element 0 of operations_titles; a row of 0 or
    // less adds no title.
    if (row > 0)
        where +=
            ", título " + printable((*op.operations_titles())[static_cast<size_t>(row - 1)]->id());
    if (!column.isEmpty())
        where += ", coluna " + column.toStdString();
    return where;
}

// The carriage return puts the cause on a line of its own after the summary of what was kept.
std::string stoppedMessage(const std::string& where, const std::string& cause, int committed) {
    return "A recepção parou " + where + ". " + kept(committed) +
           "; a operação em que parou e as seguintes serão gravadas na próxima "
           "execução. Corrija a causa abaixo e execute a recepção de novo.\rCausa: " +
           cause;
}

std::string stoppedUncommittedMessage(const std::string& where, const std::string& cause,
                                      int committed, int pending, const std::string& commitCause) {
    return "A recepção parou " + where +
           ", e a confirmação do que foi gravado desde a última confirmação "
           "também falhou. " +
           kept(committed) + " (até a última confirmação); " + others(pending) +
           ", a operação em que parou e as seguintes serão gravadas na próxima "
           "execução." +
           kCheckConnection + "\rCausa: " + cause +
           "\rCausa da falha na confirmação: " + commitCause;
}

std::string commitFailedMessage(int committed, int lost, const std::string& cause) {
    return "A recepção parou ao confirmar as operações gravadas. " + kept(committed) +
           " (até a confirmação anterior); " + others(lost) +
           " e as seguintes serão gravadas na próxima execução." + kCheckConnection +
           "\rCausa: " + cause;
}

} // namespace ctavrin::reception
