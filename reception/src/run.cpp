#include "reception/run.h"

#include "binding/conversor.h"
#include "binding/records.h"
#include "reception/connection.h"
#include "reception/conversions.h"
#include "reception/errors.h"
#include "reception/writer.h"
#include "service/exchange.h"

#include <QString>
#include <QVariant>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace ctavrin::reception {

namespace {

using binding::TItems;
using binding::TJSONResult;

QString text(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// Conversions that name what they were converting when they fail, so that the user can
// find the operation or title the service sent wrong.
class Converter {
public:
    explicit Converter(std::string where) : m_where(std::move(where)) {}

    QVariant strictInteger(const char* field, std::string_view value) const {
        return guard(field, [&] { return QVariant(reception::strictInteger(value)); });
    }
    QVariant strictDecimal(const char* field, std::string_view value) const {
        return guard(field, [&] { return QVariant(reception::strictDecimal(value)); });
    }

private:
    template <class F> QVariant guard(const char* field, F&& convert) const {
        try {
            return convert();
        } catch (const Error& e) {
            throw Error(m_where + ", " + field + ": " + e.what());
        }
    }
    std::string m_where;
};

TFieldValues operationRow(const TJSONResult& op, const std::string& taxNumber) {
    const Converter c("Operação " + std::string(op.id()));
    return {
        {QStringLiteral("id"), c.strictInteger("id", op.id())},
        {QStringLiteral("uuid"), text(op.uuid())},
        {QStringLiteral("company_id"), c.strictInteger("company_id", op.company_id())},
        {QStringLiteral("merchants_id"), c.strictInteger("merchants_id", op.merchants_id())},
        {QStringLiteral("titles_count"), c.strictInteger("titles_count", op.titles_count())},
        {QStringLiteral("titles_total"), c.strictDecimal("titles_total", op.titles_total())},
        {QStringLiteral("status"), text(op.status())},
        {QStringLiteral("created_at"), text(op.created_at())},
        {QStringLiteral("updated_at"), text(op.updated_at())},
        {QStringLiteral("deleted_at"), text(op.deleted_at())},
        {QStringLiteral("tax_document"), text(taxNumber)},
    };
}

TFieldValues titleRow(const TJSONResult& op, const TItems& t) {
    const Converter c("Operação " + std::string(op.id()) + ", título " + std::string(t.id()));
    return {
        {QStringLiteral("id"), c.strictInteger("id", t.id())},
        {QStringLiteral("uuid"), text(t.uuid())},
        {QStringLiteral("company_id"), c.strictInteger("company_id", t.company_id())},
        {QStringLiteral("merchants_id"), c.strictInteger("merchants_id", t.merchants_id())},
        {QStringLiteral("buyers_id"), c.strictInteger("buyers_id", t.buyers_id())},
        {QStringLiteral("additions_id"), QVariant(lenientInteger(t.additions_id()))},
        {QStringLiteral("operations_id"), QVariant(lenientInteger(t.operations_id()))},
        {QStringLiteral("total"), c.strictDecimal("total", t.total())},
        {QStringLiteral("balance"), QVariant(lenientDecimal(t.balance()))},
        {QStringLiteral("localization"), text(t.localization())},
        {QStringLiteral("bank_number"), text(t.bank_number())},
        {QStringLiteral("bank_agency"), text(t.bank_agency())},
        {QStringLiteral("bank_account"), text(t.bank_account())},
        {QStringLiteral("our_number"), text(t.our_number())},
        {QStringLiteral("days_compensation"), text(t.days_compensation())},
        {QStringLiteral("title_type"), text(t.title_type())},
        {QStringLiteral("status"), text(t.status())},
        {QStringLiteral("payment_date"), text(t.payment_date())},
        {QStringLiteral("due_date"), text(t.due_date())},
        {QStringLiteral("published_date"), text(t.published_date())},
        {QStringLiteral("created_at"), text(t.created_at())},
        {QStringLiteral("updated_at"), text(t.updated_at())},
        {QStringLiteral("deleted_at"), text(t.deleted_at())},
        {QStringLiteral("tax_document"), text(t.buyer())},
    };
}

// Whether the engine refused an operation row because its id is in operacoes_aditivos
// already: another run recorded it since this one looked.
bool recordedMeanwhile(const TWriteError& error) {
    return error.SqlCode() == -803 && error.Row <= 0 &&
           QString::fromStdString(error.what())
               .contains(QLatin1String("OPERACOES_ADITIVOS"), Qt::CaseInsensitive);
}

// What of this run the database keeps, as the person reads it.
std::string kept(int count) {
    if (count == 0)
        return "Nenhuma operação nova desta execução ficou gravada";
    if (count == 1)
        return "Ficou gravada e confirmada 1 operação nova desta execução";
    return "Ficaram gravadas e confirmadas " + std::to_string(count) +
           " operações novas desta execução";
}

std::string others(int count) {
    return count == 1 ? "a outra operação gravada depois dela"
                      : "as outras " + std::to_string(count) + " operações gravadas depois dela";
}

const char* const kCheckConnection =
    " Confira a conexão com o banco de dados e execute a recepção de novo.";

} // namespace

ReceptionRun::ReceptionRun(TConnection& Tavrin, TAddRegistros& AddRegistros,
                           TIncTitulos& IncTitulos)
    : m_connection(Tavrin), m_addRegistros(AddRegistros), m_incTitulos(IncTitulos) {}

RunSummary ReceptionRun::Execute(const std::string& taxNumber, const FetchOperations& fetch,
                                 RunObserver& observer) {
    const auto started = std::chrono::steady_clock::now();
    RunSummary summary;
    auto finish = [&](RunSummary& s) -> RunSummary& {
        s.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - started);
        return s;
    };

    std::string content;
    try {
        content = fetch(taxNumber);
    } catch (const service::Cancelled&) {
        summary.stopped = true;
        return finish(summary);
    }

    // One reading of the response gives its "status" and its operations; the text is
    // released by the reading unless the run must show it.
    auto resposta = binding::TConversorJSON::LerRespostaOperacoes(std::move(content));
    if (resposta.status == "404") {
        observer.showMessage("Cedente não Localidado\r" + resposta.texto);
        throw SilentAbort();
    }
    const auto& lista = resposta.operacoes;
    summary.operations = static_cast<int>(lista->Count());
    if (summary.operations == 0)
        return finish(summary);

    // One look-up for the ids the database holds already, instead of one per operation.
    QList<qint32> ids;
    for (const TJSONResult* op : lista->Items())
        if (const auto id = parseInteger(op->id()))
            ids.append(*id);
    QSet<qint32> present = m_addRegistros.Existentes(ids);
    int toWrite = 0;
    {
        QSet<qint32> counted = present;
        for (const TJSONResult* op : lista->Items()) {
            const auto id = parseInteger(op->id());
            if (!id || !counted.contains(*id)) {
                ++toWrite;
                if (id)
                    counted.insert(*id);
            }
        }
    }

    // Operations go to the database a few at a time, as many whole ones as one statement
    // holds; a stop request is honoured before each statement. Every
    // OperationsPerTransaction operations are committed.
    std::optional<TTransaction> transaction;
    int committed = 0;     // this run's operations committed so far
    int inTransaction = 0; // written since the last commit
    auto commit = [&] {
        if (transaction) {
            transaction->Commit();
            transaction.reset();
        }
        committed += inTransaction;
        inTransaction = 0;
    };
    // The operation the run stopped at, the cause, and what of this run is kept.
    auto failed = [&](const std::string& where, const std::string& cause) -> Error {
        const int pendingBefore = inTransaction;
        try {
            commit();
        } catch (const std::exception& commitError) {
            transaction.reset();
            return Error("A recepção parou " + where +
                         ", e a confirmação do que foi gravado desde a última confirmação "
                         "também falhou. " +
                         kept(committed) + " (até a última confirmação); " + others(pendingBefore) +
                         ", a operação em que parou e as seguintes serão gravadas na próxima "
                         "execução." +
                         kCheckConnection + "\rCausa: " + cause +
                         "\rCausa da falha na confirmação: " + commitError.what());
        }
        return Error("A recepção parou " + where + ". " + kept(committed) +
                     "; a operação em que parou e as seguintes serão gravadas na próxima "
                     "execução. Corrija a causa abaixo e execute a recepção de novo.\rCausa: " +
                     cause);
    };
    auto commitFailed = [&](const std::exception& e) -> Error {
        const int lost = inTransaction;
        inTransaction = 0;
        transaction.reset();
        return Error("A recepção parou ao confirmar as operações gravadas. " + kept(committed) +
                     " (até a confirmação anterior); " + others(lost) +
                     " e as seguintes serão gravadas na próxima execução." + kCheckConnection +
                     "\rCausa: " + e.what());
    };

    struct Pending {
        int index; // in the response's list
        qint32 id;
        const TJSONResult* op;
        TFieldValues row;
        std::vector<TFieldValues> titles;
    };
    constexpr int kLookAhead = 64;
    int next = 0; // the next operation of the list to look at
    std::vector<Pending> pending;
    std::string conversionError; // the operation the run must stop at, when its values fail
    std::string conversionWhere;
    bool stopAfterPending = false;
    while (next < summary.operations || !pending.empty()) {
        // Operations to write, converted ahead.
        while (!stopAfterPending && next < summary.operations &&
               static_cast<int>(pending.size()) < kLookAhead) {
            const TJSONResult& op = *(*lista)[static_cast<std::size_t>(next)];
            try {
                const qint32 id = Converter("Operação " + std::string(op.id()))
                                      .strictInteger("id", op.id())
                                      .toInt();
                if (present.contains(id)) {
                    ++summary.alreadyRecorded;
                    ++next;
                    if (pending.empty())
                        observer.progress(next, summary.operations);
                    continue;
                }
                Pending p{next, id, &op, operationRow(op, taxNumber), {}};
                if (const auto* list = op.operations_titles()) {
                    p.titles.reserve(list->Count());
                    for (const TItems* t : list->Items())
                        p.titles.push_back(titleRow(op, *t));
                }
                present.insert(id);
                pending.push_back(std::move(p));
                ++next;
            } catch (const Error& e) {
                conversionWhere = "na operação " + std::string(op.id());
                conversionError = e.what();
                stopAfterPending = true;
            }
        }
        if (pending.empty())
            break;
        if (observer.stopRequested()) {
            summary.stopped = true;
            break;
        }
        std::vector<TBlockWriter::Unit> units;
        units.reserve(pending.size());
        for (Pending& p : pending) {
            TBlockWriter::Unit unit;
            unit.push_back({&m_addRegistros.Columns(), &p.row});
            for (const TFieldValues& t : p.titles)
                unit.push_back({&m_incTitulos.TableColumns(), &t});
            units.push_back(std::move(unit));
        }
        size_t done = 0;
        size_t skipped = 0;
        try {
            if (!transaction)
                transaction.emplace(m_connection);
            m_addRegistros.Columns().Load();
            m_incTitulos.Open();
            int announced = summary.written;
            done = m_addRegistros.Writer().InsertUnits(units, 0, [&](size_t count) {
                for (size_t i = 0; i < count; ++i)
                    observer.writing(++announced, toWrite);
            });
        } catch (const TWriteError& e) {
            done = e.Unit;
            if (!recordedMeanwhile(e)) {
                for (size_t i = 0; i < done; ++i) {
                    if (summary.written++ == 0)
                        summary.firstWritten = pending[i].id;
                    summary.titles += static_cast<int>(pending[i].titles.size());
                    ++inTransaction;
                }
                const Pending& p = pending[done];
                std::string where = "na operação " + std::string(p.op->id());
                if (e.Row > 0)
                    where +=
                        ", título " +
                        std::string(
                            (*p.op->operations_titles())[static_cast<size_t>(e.Row - 1)]->id());
                if (!e.Column.isEmpty())
                    where += ", coluna " + e.Column.toStdString();
                throw failed(where, e.what());
            }
            skipped = 1;
        } catch (const std::exception& e) {
            throw failed("antes de gravar a operação " + std::string(pending.front().op->id()),
                         e.what());
        }
        for (size_t i = 0; i < done; ++i) {
            if (summary.written++ == 0)
                summary.firstWritten = pending[i].id;
            summary.titles += static_cast<int>(pending[i].titles.size());
            ++inTransaction;
            observer.progress(pending[i].index + 1, summary.operations);
        }
        // Another run recorded it meanwhile: as if it had been there from the start.
        summary.alreadyRecorded += static_cast<int>(skipped);
        if (skipped)
            observer.progress(pending[done].index + 1, summary.operations);
        pending.erase(pending.begin(), pending.begin() + static_cast<long>(done + skipped));
        if (pending.empty() && next > 0)
            observer.progress(next, summary.operations);
        if (inTransaction >= OperationsPerTransaction) {
            try {
                commit();
            } catch (const std::exception& e) {
                throw commitFailed(e);
            }
        }
        if (stopAfterPending && pending.empty())
            throw failed(conversionWhere, conversionError);
    }
    try {
        commit();
    } catch (const std::exception& e) {
        throw commitFailed(e);
    }
    if (stopAfterPending)
        throw failed(conversionWhere, conversionError);
    summary.written = committed;
    return finish(summary);
}

} // namespace ctavrin::reception
