#include "writes_ahead.h"

#include "binding/conversor.h"
#include "database/connection.h"
#include "database/errors.h"
#include "reception/block_writer.h"
#include "reception/conversions.h"
#include "reception/rows.h"
#include "reception/working_queries.h"

#include "packed_rows.h"
#include "response_scan.h"
#include "run_packing.h"

#include <QCryptographicHash>

#include <chrono>

namespace ctavrin::reception {

namespace {

// Operations bound and written together: at least kGroup unless the answer is slow to
// come, and at most kLargestGroup, so that the writes ahead end soon after the answer does
// (what is left then goes the usual way, where nothing is bound or looked up twice).
constexpr std::size_t kGroup = 64;
constexpr std::size_t kLargestGroup = 256;

// What makes two operations' rows the same write: every value with its kind.
QByteArray rowsDigest(const std::vector<TFieldValues>& rows) {
    QCryptographicHash hash(QCryptographicHash::Blake2b_256);
    const auto add = [&hash](const auto& value) {
        hash.addData(QByteArrayView(reinterpret_cast<const char*>(&value), sizeof value));
    };
    add(rows.size());
    for (const TFieldValues& row : rows) {
        add(row.size());
        for (const TFieldValue& field : row) {
            const QVariant& value = field.Value;
            const int type = value.isNull() ? 0 : value.typeId();
            add(type);
            if (type == 0)
                continue;
            if (type == QMetaType::Double) {
                add(value.toDouble());
            } else if (type == QMetaType::Int || type == QMetaType::LongLong) {
                add(value.toLongLong());
            } else {
                const QString text = value.toString();
                add(text.size());
                hash.addData(
                    QByteArrayView(reinterpret_cast<const char*>(text.utf16()), text.size() * 2));
            }
        }
    }
    return hash.result();
}

std::vector<TFieldValues> rowsOf(const binding::TJSONResult& op, const std::string& taxNumber) {
    std::vector<TFieldValues> rows;
    rows.push_back(operationRow(op, taxNumber));
    if (const auto* list = op.operations_titles())
        for (const binding::TItems* t : list->Items())
            rows.push_back(titleRow(op, *t));
    return rows;
}

} // namespace

bool WritesAhead::Run(ResponseScan& scan, const std::function<void()>& begin) {
    m_begin = begin;
    try {
        for (;;) {
            // Once the answer is whole, what is left of it goes the usual way, which is
            // faster: bound in one reading and looked up at once.
            const ResponseScan::Found found =
                scan.Take(kGroup, kLargestGroup, std::chrono::milliseconds(50));
            if (found.finished || found.texts.empty()) {
                scan.Stop();
                return true;
            }
            if (m_observer.stopRequested() || !write(found.texts)) {
                scan.Stop();
                return true;
            }
        }
    } catch (const std::exception&) {
        scan.Stop();
        return false;
    }
}

bool WritesAhead::write(const std::vector<std::string>& texts) {
    std::string text = "{\"data\":[";
    for (const std::string& t : texts) {
        if (text.size() > 9)
            text += ',';
        text += t;
    }
    text += "]}";
    binding::TRespostaOperacoes reading;
    try {
        reading = binding::TConversorJSON::LerRespostaOperacoes(std::move(text));
    } catch (const std::exception&) {
        return false;
    }
    const binding::TOperationList& lista = *reading.operations;
    if (!reading.status.empty() || lista.Count() != texts.size())
        return false;

    QList<qint32> ask;
    for (const binding::TJSONResult* op : lista.Items())
        if (const auto id = parseInteger(op->id()); id && !m_seen.contains(*id))
            ask.append(*id);
    m_begin();
    const QSet<qint32> found = m_addRegistros.Existentes(ask);
    m_found.unite(found);
    QSet<qint32> present = m_seen;
    present.unite(found);

    // The group's operations as the run would handle them: written, or skipped as present.
    std::vector<Entry> entries;
    entries.reserve(lista.Count());
    int handled = 0;
    bool goOn = true;
    Packing packing(lista, m_taxNumber, std::move(present), m_operations, m_titles,
                    MakePacker(m_writer));
    std::vector<bool> written(lista.Count(), false);
    std::vector<QByteArray> digests(lista.Count());
    std::vector<int> titles(lista.Count(), 0);
    for (;;) {
        Batch batch = packing.Next();
        if (batch.last) {
            // With a conversion error, `handled` stops before the operation that failed.
            handled = batch.handled;
            goOn = !batch.packError && batch.conversionError.empty();
            break;
        }
        if (batch.packError) {
            handled = batch.ops.front().index;
            goOn = false;
            break;
        }
        if (m_observer.stopRequested()) {
            handled = batch.ops.front().index;
            goOn = false;
            break;
        }
        size_t at = 0;
        bool packed = true;
        while (at < batch.units.size()) {
            at += packed ? WritePacked(m_writer, batch.units, at, batch.packed, {})
                         : m_writer.InsertUnits(batch.units, at);
            packed = false;
        }
        for (const Pending& p : batch.ops) {
            const auto i = static_cast<std::size_t>(p.index);
            written[i] = true;
            digests[i] = rowsDigest(p.rows);
            titles[i] = p.titles();
        }
    }
    for (std::size_t i = static_cast<std::size_t>(handled); i < written.size(); ++i)
        if (written[i]) // the packing failed after writing it: what was written is unclear
            throw Error("escrita adiantada incompleta");
    for (int i = 0; i < handled; ++i) {
        const auto index = static_cast<std::size_t>(i);
        Entry entry;
        entry.id = operationId(*lista[index]);
        entry.written = written[index];
        entry.titles = titles[index];
        entry.digest = std::move(digests[index]);
        m_seen.insert(entry.id);
        if (entry.written)
            ++m_written;
        m_entries.push_back(std::move(entry));
    }
    return goOn;
}

bool WritesAhead::Agrees(const binding::TOperationList& lista) const {
    if (lista.Count() < m_entries.size())
        return false;
    try {
        for (std::size_t i = 0; i < m_entries.size(); ++i) {
            const Entry& entry = m_entries[i];
            const binding::TJSONResult& op = *lista[i];
            if (operationId(op) != entry.id)
                return false;
            if (entry.written && rowsDigest(rowsOf(op, m_taxNumber)) != entry.digest)
                return false;
        }
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

void WritesAhead::Forget() {
    m_entries.clear();
    m_found.clear();
    m_seen.clear();
    m_written = 0;
}

} // namespace ctavrin::reception
