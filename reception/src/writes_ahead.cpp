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

#include <utility>

#include <chrono>

namespace ctavrin::reception {

namespace {

// Operations bound and written together: at least kGroup unless the answer is slow to
// come, and at most kLargestGroup, so that the writes ahead end soon after the answer does
// (what is left then goes the usual way, where nothing is bound or looked up twice).
constexpr std::size_t kGroup = 64;
constexpr std::size_t kLargestGroup = 256;

// What makes two operations' rows the same write: every value with its kind.
QByteArray rowsDigest(const std::vector<FieldValues>& rows) {
    QCryptographicHash hash(QCryptographicHash::Blake2b_256);
    const auto add = [&hash](const auto& value) {
        hash.addData(QByteArrayView(reinterpret_cast<const char*>(&value), sizeof value));
    };
    add(rows.size());
    for (const FieldValues& row : rows) {
        add(row.size());
        for (const FieldValue& field : row) {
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

} // namespace

void WritesAhead::Run(ResponseScan& scan) {
    try {
        for (;;) {
            // Once the answer is whole, what is left of it goes the usual way, which is
            // faster: bound in one reading and looked up at once.
            const ResponseScan::Found found =
                scan.Take(kGroup, kLargestGroup, std::chrono::milliseconds(50));
            if (found.finished || found.texts.empty() || m_observer.stopRequested() ||
                !write(found.texts))
                break;
        }
    } catch (const std::exception&) {
        // Not told here: the whole answer is written as usual, where the failure is met
        // again and told.
        Drop();
    }
    scan.Stop();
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
    const binding::TOperationList& group = *reading.operations;
    if (!reading.status.empty() || group.Count() != texts.size())
        return false;

    QList<qint32> ask = operationIds(group);
    ask.removeIf([this](qint32 id) { return m_seen.contains(id); });
    m_begin();
    const QSet<qint32> found = m_addRegistros.Existentes(ask);
    m_found.unite(found);
    QSet<qint32> notToWrite = m_seen;
    notToWrite.unite(found);

    // The group's operations as the run would handle them: written, or skipped as recorded.
    std::vector<Entry> entries;
    entries.reserve(group.Count());
    int handled = 0;
    bool goOn = true;
    Packing packing(group, m_taxNumber, std::move(notToWrite), m_operations, m_titles,
                    makePacker(m_writer));
    std::vector<bool> written(group.Count(), false);
    std::vector<QByteArray> digests(group.Count());
    std::vector<int> titles(group.Count(), 0);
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
        const BlockWriter::Packed* packed = &batch.packed;
        for (size_t at = 0; at < batch.units.size();)
            at += writeBatch(m_writer, batch.units, at, std::exchange(packed, nullptr));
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
        entry.id = operationId(*group[index]);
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

bool WritesAhead::agrees(const binding::TOperationList& whole) const {
    if (whole.Count() < m_entries.size())
        return false;
    try {
        for (std::size_t i = 0; i < m_entries.size(); ++i) {
            const Entry& entry = m_entries[i];
            const binding::TJSONResult& op = *whole[i];
            if (operationId(op) != entry.id)
                return false;
            if (entry.written && rowsDigest(operationRows(op, m_taxNumber)) != entry.digest)
                return false;
        }
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

std::size_t WritesAhead::Settle(const binding::TOperationList* whole,
                                QSet<qint32>& recordedBefore) {
    if (whole && !m_entries.empty()) {
        try {
            if (!agrees(*whole))
                throw Error("a resposta inteira não confere com o que foi gravado antes");
            // The rest is looked up in the same transaction, which fails when the connection
            // was lost meanwhile: then it is all written again.
            recordedBefore = m_addRegistros.Existentes(operationIds(*whole, m_entries.size()));
            for (const Entry& entry : m_entries)
                if (entry.written)
                    recordedBefore.remove(entry.id);
            recordedBefore.unite(m_found);
            return m_entries.size();
        } catch (const std::exception&) {
        }
    }
    Drop();
    return 0;
}

void WritesAhead::Drop() {
    m_drop();
    m_entries.clear();
    m_found.clear();
    m_seen.clear();
    m_written = 0;
}

} // namespace ctavrin::reception
