#include "reception/run.h"

#include "binding/conversor.h"
#include "binding/records.h"
#include "common/text.h"
#include "reception/connection.h"
#include "reception/conversions.h"
#include "reception/errors.h"
#include "reception/rows.h"
#include "reception/writer.h"
#include "service/exchange.h"

#include "firebird_codes.h"
#include "packed_rows.h"

#include <QRegularExpression>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include <iconv.h>

namespace ctavrin::reception {

namespace {

using binding::TItems;
using binding::TJSONResult;

// The name the C library's converter knows a Firebird character set by ("WIN1252" is
// "WINDOWS-1252"); empty for the sets that hold every character or take any octet.
QByteArray converterName(const QString& charset) {
    static const QRegularExpression windows(QStringLiteral("^WIN(\\d+)$"));
    static const QRegularExpression iso(QStringLiteral("^ISO8859_(\\d+)$"));
    if (const auto m = windows.match(charset); m.hasMatch())
        return "WINDOWS-" + m.captured(1).toLatin1();
    if (const auto m = iso.match(charset); m.hasMatch())
        return "ISO-8859-" + m.captured(1).toLatin1();
    if (charset == QLatin1String("UTF8") || charset == QLatin1String("UNICODE_FSS") ||
        charset == QLatin1String("NONE") || charset == QLatin1String("OCTETS") || charset.isEmpty())
        return {};
    return charset.toLatin1();
}

// The first character of `value` that the character set `to` (a converter name) has no
// place for, or nothing.
std::optional<char32_t> firstUnrepresentable(const QString& value, const QByteArray& to) {
    iconv_t converter = iconv_open(to.constData(), "UTF-8");
    if (converter == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    std::optional<char32_t> found;
    for (const char32_t c : value.toUcs4()) {
        if (c < 0x80)
            continue;
        QByteArray in = QString::fromUcs4(&c, 1).toUtf8();
        char out[16];
        char* inAt = in.data();
        size_t inLeft = static_cast<size_t>(in.size());
        char* outAt = out;
        size_t outLeft = sizeof out;
        iconv(converter, nullptr, nullptr, nullptr, nullptr);
        if (iconv(converter, &inAt, &inLeft, &outAt, &outLeft) == static_cast<size_t>(-1)) {
            found = c;
            break;
        }
    }
    iconv_close(converter);
    return found;
}

// When the engine refused a character that the database's character set lacks: which
// character, in which field of which title of `op`, as a sentence; empty otherwise.
std::string unrepresentable(TConnection& connection, const TJSONResult& op,
                            const std::string& taxNumber) {
    QString charset;
    try {
        QSqlQuery query(connection.Database());
        if (query.exec(QStringLiteral("select trim(rdb$character_set_name) from rdb$database")) &&
            query.next())
            charset = query.value(0).toString().trimmed().toUpper();
    } catch (...) {
        return {};
    }
    const QByteArray to = converterName(charset);
    if (to.isEmpty())
        return {};
    auto look = [&](const TFieldValues& row, const std::string& where) -> std::string {
        for (const TFieldValue& field : row) {
            if (field.Value.typeId() != QMetaType::QString)
                continue;
            if (const auto c = firstUnrepresentable(field.Value.toString(), to)) {
                char code[16];
                std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(*c));
                return "O caractere " + std::string(code) + " (" +
                       QString::fromUcs4(&*c, 1).toStdString() + ") do campo " +
                       field.Name.toStdString() + where + " não existe no conjunto de caracteres " +
                       charset.toStdString() +
                       " do banco de dados e não pode ser gravado. Peça ao responsável pelo "
                       "serviço que corrija o cadastro.";
            }
        }
        return {};
    };
    const std::string opWhere = " da operação " + printable(op.id());
    if (auto found = look(operationRow(op, taxNumber), opWhere); !found.empty())
        return found;
    if (const auto* titles = op.operations_titles())
        for (const TItems* t : titles->Items())
            if (auto found = look(titleRow(op, *t), " do título " + printable(t->id()) + opWhere);
                !found.empty())
                return found;
    return {};
}

// Whether the engine refused an operation row because its id is in operacoes_aditivos
// already: another run recorded it since this one looked.
bool recordedMeanwhile(const TWriteError& error) {
    return error.SqlCode() == firebird::kDuplicateKey && error.Row <= 0 &&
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

// An operation to write: its row first, then one row per title.
struct Pending {
    int index; // in the response's list
    qint32 id;
    const TJSONResult* op;
    std::vector<TFieldValues> rows;
    int titles() const { return static_cast<int>(rows.size()) - 1; }
};

// What the packing thread hands to the writes: the operations of one statement, packed, or
// the end of its work.
struct Batch {
    std::vector<Pending> ops;
    std::vector<TBlockWriter::Unit> units; // one per operation; rows point into ops
    TBlockWriter::Packed packed;
    std::exception_ptr packError; // raised packing ops.front(), before anything was sent
    int skipped = 0;              // operations found recorded already, before these
    bool last = false;            // nothing follows
    int handled = 0;              // last: operations of the response looked at
    std::string conversionWhere;  // last: the operation whose values could not be converted
    std::string conversionError;
};

// Batches from the packing thread to the writing one, a few at most in between.
class BatchQueue {
public:
    // False once the writes have ended: the batch is not wanted.
    bool Push(Batch batch) {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_closed || m_batches.size() < kAhead; });
        if (m_closed)
            return false;
        m_batches.push_back(std::move(batch));
        m_changed.notify_all();
        return true;
    }
    Batch Pop() {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return !m_batches.empty(); });
        Batch batch = std::move(m_batches.front());
        m_batches.pop_front();
        m_changed.notify_all();
        return batch;
    }
    void Close() {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        m_changed.notify_all();
    }
    bool Closed() const {
        std::lock_guard lock(m_mutex);
        return m_closed;
    }

private:
    static constexpr size_t kAhead = 3;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Batch> m_batches;
    bool m_closed = false;
};

// The packing thread: converts the operations to write, in the response's order, and packs
// them into statements while the writing thread sends the ones before. It reads the response
// and the tables' columns, which nothing changes while it runs; the connection is the
// writing thread's alone. Ended and joined when it goes away, whatever the writes did.
class Packing {
public:
    Packing(const binding::TListaOperacoes& lista, const std::string& taxNumber,
            QSet<qint32> present, const TTableColumns& operations, const TTableColumns& titles,
            std::unique_ptr<TBlockWriter::Packer> packer)
        : m_lista(lista), m_taxNumber(taxNumber), m_present(std::move(present)),
          m_operations(operations), m_titles(titles), m_packer(std::move(packer)),
          m_thread([this] { run(); }) {}
    ~Packing() {
        m_queue.Close();
        m_thread.join();
    }
    Packing(const Packing&) = delete;
    Packing& operator=(const Packing&) = delete;

    Batch Next() { return m_queue.Pop(); }

private:
    // Operations converted ahead of the statement being packed; a statement holds no more.
    static constexpr size_t kLookAhead = 64;

    void run() {
        Batch end;
        end.last = true;
        try {
            const int total = static_cast<int>(m_lista.Count());
            int next = 0;
            int skipped = 0;
            bool converted = true;
            std::vector<Pending> ahead;
            std::vector<TBlockWriter::Unit> units;
            for (;;) {
                while (converted && next < total && ahead.size() < kLookAhead) {
                    if (m_queue.Closed())
                        return;
                    const TJSONResult& op = *m_lista[static_cast<std::size_t>(next)];
                    try {
                        const qint32 id = operationId(op);
                        if (m_present.contains(id)) {
                            ++skipped;
                            ++next;
                            continue;
                        }
                        Pending p{next, id, &op, {}};
                        const auto* list = op.operations_titles();
                        p.rows.reserve(1 + (list ? list->Count() : 0));
                        p.rows.push_back(operationRow(op, m_taxNumber));
                        if (list)
                            for (const TItems* t : list->Items())
                                p.rows.push_back(titleRow(op, *t));
                        TBlockWriter::Unit unit;
                        unit.reserve(p.rows.size());
                        for (size_t r = 0; r < p.rows.size(); ++r)
                            unit.push_back({r == 0 ? &m_operations : &m_titles, &p.rows[r]});
                        m_present.insert(id);
                        ahead.push_back(std::move(p));
                        units.push_back(std::move(unit));
                        ++next;
                    } catch (const Error& e) {
                        end.conversionWhere = "na operação " + printable(op.id());
                        end.conversionError = e.what();
                        converted = false;
                    }
                }
                if (ahead.empty())
                    break;
                Batch batch;
                batch.skipped = std::exchange(skipped, 0);
                try {
                    batch.packed = m_packer->Pack(units, 0);
                } catch (...) {
                    batch.packError = std::current_exception();
                }
                const size_t count = batch.packError ? 1 : std::max<size_t>(batch.packed.Units, 1);
                batch.ops.assign(std::make_move_iterator(ahead.begin()),
                                 std::make_move_iterator(ahead.begin() + static_cast<long>(count)));
                batch.units.assign(
                    std::make_move_iterator(units.begin()),
                    std::make_move_iterator(units.begin() + static_cast<long>(count)));
                ahead.erase(ahead.begin(), ahead.begin() + static_cast<long>(count));
                units.erase(units.begin(), units.begin() + static_cast<long>(count));
                const bool refused = static_cast<bool>(batch.packError);
                if (!m_queue.Push(std::move(batch)))
                    return;
                // The writes stop at a refused operation: nothing after it is wanted.
                if (refused)
                    break;
            }
            end.skipped = skipped;
            end.handled = next;
        } catch (...) {
            end.packError = std::current_exception();
        }
        m_queue.Push(std::move(end));
    }

    const binding::TListaOperacoes& m_lista;
    const std::string& m_taxNumber;
    QSet<qint32> m_present;
    const TTableColumns& m_operations;
    const TTableColumns& m_titles;
    std::unique_ptr<TBlockWriter::Packer> m_packer;
    BatchQueue m_queue;
    std::thread m_thread; // last: starts once the rest is ready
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
    observer.kept(summary);
    if (summary.operations == 0)
        return finish(summary);

    // The login and the download may have taken long enough for the database server to stop
    // and come back: a connection it dropped meanwhile is opened again.
    m_connection.ReconnectIfLost();

    // One look-up for the ids the database holds already, instead of one per operation.
    QList<qint32> ids;
    for (const TJSONResult* op : lista->Items())
        if (const auto id = parseInteger(op->id()))
            ids.append(*id);
    QSet<qint32> present = m_addRegistros.Existentes(ids);
    int toWrite = 0;
    std::string firstToWrite;
    {
        QSet<qint32> counted = present;
        for (const TJSONResult* op : lista->Items()) {
            const auto id = parseInteger(op->id());
            if (!id || !counted.contains(*id)) {
                if (toWrite++ == 0)
                    firstToWrite = printable(op->id());
                if (id)
                    counted.insert(*id);
            }
        }
    }

    std::optional<TTransaction> transaction;
    int committed = 0;           // this run's operations committed so far
    int inTransaction = 0;       // written since the last commit
    int committedTitles = 0;     // and their titles
    int titlesInTransaction = 0; // titles written since the last commit
    auto commit = [&] {
        if (transaction) {
            transaction->Commit();
            transaction.reset();
        }
        committed += inTransaction;
        inTransaction = 0;
        committedTitles += titlesInTransaction;
        titlesInTransaction = 0;
        RunSummary soFar = summary;
        soFar.written = committed;
        soFar.titles = committedTitles;
        observer.kept(soFar);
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

    // Operations go to the database a few at a time, as many whole ones as one statement
    // holds, converted and packed on a thread of their own while the statement before is
    // written; a stop request is honoured before each statement. Every
    // OperationsPerTransaction operations are committed.
    if (toWrite > 0) {
        try {
            m_addRegistros.Columns().Load();
            m_incTitulos.Open();
        } catch (const std::exception& e) {
            throw failed("antes de gravar a operação " + firstToWrite, e.what());
        }
    }
    TBlockWriter& writer = m_addRegistros.Writer();
    Packing packing(*lista, taxNumber, std::move(present), m_addRegistros.Columns(),
                    m_incTitulos.TableColumns(), MakePacker(writer));
    for (;;) {
        Batch batch = packing.Next();
        summary.alreadyRecorded += batch.skipped;
        if (batch.last) {
            if (batch.packError) {
                try {
                    std::rethrow_exception(batch.packError);
                } catch (const std::exception& e) {
                    throw failed("ao preparar as próximas operações", e.what());
                }
            }
            if (batch.handled > 0)
                observer.progress(batch.handled, summary.operations);
            if (!batch.conversionError.empty())
                throw failed(batch.conversionWhere, batch.conversionError);
            break;
        }
        if (batch.skipped > 0)
            observer.progress(batch.ops.front().index, summary.operations);
        const std::vector<Pending>& pending = batch.ops;
        size_t at = 0; // the next operation of the batch to write
        bool packed = true;
        while (at < pending.size()) {
            if (observer.stopRequested()) {
                summary.stopped = true;
                break;
            }
            size_t done = 0; // operations written from `at` on
            size_t skipped = 0;
            try {
                if (!transaction)
                    transaction.emplace(m_connection);
                int announced = summary.written;
                const auto sending = [&](size_t count) {
                    for (size_t i = 0; i < count; ++i)
                        observer.writing(++announced, toWrite);
                };
                if (packed && batch.packError)
                    std::rethrow_exception(batch.packError);
                done = packed ? WritePacked(writer, batch.units, at, batch.packed, sending)
                              : writer.InsertUnits(batch.units, at, sending);
            } catch (const TWriteError& e) {
                done = e.Unit - at;
                if (!recordedMeanwhile(e)) {
                    for (size_t i = at; i < e.Unit; ++i) {
                        if (summary.written++ == 0)
                            summary.firstWritten = pending[i].id;
                        summary.titles += pending[i].titles();
                        titlesInTransaction += pending[i].titles();
                        ++inTransaction;
                    }
                    const Pending& p = pending[e.Unit];
                    std::string where = "na operação " + printable(p.op->id());
                    if (e.Row > 0)
                        where +=
                            ", título " +
                            printable(
                                (*p.op->operations_titles())[static_cast<size_t>(e.Row - 1)]->id());
                    if (!e.Column.isEmpty())
                        where += ", coluna " + e.Column.toStdString();
                    std::string cause = e.what();
                    if (cause.find("transliterate") != std::string::npos) {
                        // Name the character the database cannot hold, and where it stands.
                        if (const std::string found =
                                unrepresentable(m_connection, *p.op, taxNumber);
                            !found.empty())
                            cause = found + "\r\n" + cause;
                    }
                    throw failed(where, cause);
                }
                skipped = 1;
            } catch (const std::exception& e) {
                throw failed("antes de gravar a operação " + printable(pending[at].op->id()),
                             e.what());
            }
            packed = false;
            for (size_t i = at; i < at + done; ++i) {
                if (summary.written++ == 0)
                    summary.firstWritten = pending[i].id;
                summary.titles += pending[i].titles();
                titlesInTransaction += pending[i].titles();
                ++inTransaction;
                observer.progress(pending[i].index + 1, summary.operations);
            }
            // Another run recorded it meanwhile: as if it had been there from the start.
            summary.alreadyRecorded += static_cast<int>(skipped);
            if (skipped)
                observer.progress(pending[at + done].index + 1, summary.operations);
            at += done + skipped;
            if (inTransaction >= OperationsPerTransaction) {
                try {
                    commit();
                } catch (const std::exception& e) {
                    throw commitFailed(e);
                }
            }
        }
        if (summary.stopped)
            break;
    }
    try {
        commit();
    } catch (const std::exception& e) {
        throw commitFailed(e);
    }
    summary.written = committed;
    return finish(summary);
}

} // namespace ctavrin::reception
