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

// Commits what the run wrote when it ends, whichever way; rolls back only what was not
// completed.
class Transaction {
public:
    explicit Transaction(TConnection& connection) : m_connection(connection) {}
    ~Transaction() {
        if (m_connection.InTransaction()) {
            try {
                m_connection.Rollback();
            } catch (...) {
            }
        }
    }
    void begin() {
        if (!m_connection.InTransaction())
            m_connection.StartTransaction();
    }
    void commit() {
        if (m_connection.InTransaction())
            m_connection.Commit();
    }

private:
    TConnection& m_connection;
};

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

    Transaction transaction(m_connection);
    int inTransaction = 0;
    try {
        for (int i = 0; i < summary.operations; ++i) {
            if (observer.stopRequested()) {
                summary.stopped = true;
                break;
            }
            const TJSONResult& op = *(*lista)[static_cast<std::size_t>(i)];
            const qint32 id =
                Converter("Operação " + std::string(op.id())).strictInteger("id", op.id()).toInt();
            if (present.contains(id)) {
                ++summary.alreadyRecorded;
            } else {
                observer.writing(summary.written + 1, toWrite);
                const TFieldValues row = operationRow(op, taxNumber);
                std::vector<TFieldValues> titles;
                if (const auto* list = op.operations_titles()) {
                    titles.reserve(list->Count());
                    for (const TItems* t : list->Items())
                        titles.push_back(titleRow(op, *t));
                }
                transaction.begin();
                GravaOperacao(m_addRegistros, m_incTitulos, row, titles);
                present.insert(id);
                if (summary.written++ == 0)
                    summary.firstWritten = id;
                summary.titles += static_cast<int>(titles.size());
                if (++inTransaction >= OperationsPerTransaction) {
                    transaction.commit();
                    inTransaction = 0;
                }
            }
            observer.progress(i + 1, summary.operations);
        }
        transaction.commit();
    } catch (const std::exception& error) {
        // What was completed before the error stays recorded. Should that commit fail
        // too, the user is told that those operations were not kept either; the next run
        // writes them whole.
        try {
            transaction.commit();
        } catch (const std::exception& commitError) {
            throw Error(std::string(error.what()) +
                        "\rAs operações gravadas antes do erro também não foram confirmadas: " +
                        commitError.what());
        }
        throw;
    }
    return finish(summary);
}

} // namespace ctavrin::reception
