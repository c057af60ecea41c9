/*
 * Runs the packing side of a reception run alongside the writes. Packing's constructor starts a
 * thread that converts operations from the answer into rows, skips ids already recorded, packs the
 * converted units into one statement, and pushes each batch into a BatchQueue that the writing
 * thread drains through Next. The queue holds at most kAhead batches, so the packer waits whenever
 * the writer falls behind. Close, called from the destructor, makes a blocked Push return false so
 * that the thread can end before it is joined. Unless the queue is closed, the thread finishes
 * with a batch marked last that carries the counts and any error.
 */
#include "run_packing.h"

#include "database/errors.h"
#include "reception/conversions.h"
#include "reception/rows.h"
#include "run_messages.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace ctavrin::reception {

// Ids that parseInteger rejects are left out, so the list can be shorter than the operations from
// `from` onward.
QList<qint32> operationIds(const binding::TOperationList& operations, std::size_t from) {
    QList<qint32> ids;
    for (std::size_t i = from; i < operations.Count(); ++i)
        if (const auto id = parseInteger(operations[i]->id()))
            ids.append(*id);
    return ids;
}

size_t writeBatch(BlockWriter& writer, const std::vector<BlockWriter::Unit>& units, size_t at,
                  const BlockWriter::Packed* packed, const std::function<void(size_t)>& sending) {
    return packed ? writePacked(writer, units, at, *packed, sending)
                  : writer.InsertUnits(units, at, sending);
}

bool BatchQueue::Push(Batch batch) {
    std::unique_lock lock(m_mutex);
    // With kAhead 3, a fourth Push waits until Pop takes a batch, unless Close wakes it first.
    m_changed.wait(lock, [&] { return m_closed || m_batches.size() < kAhead; });
    if (m_closed)
        return false;
    m_batches.push_back(std::move(batch));
    m_changed.notify_all();
    return true;
}

Batch BatchQueue::Pop() {
    std::unique_lock lock(m_mutex);
    // Pop waits only for a batch and not for Close; the notify_all after it wakes a Push that is
    // waiting for room.
    m_changed.wait(lock, [&] { return !m_batches.empty(); });
    Batch batch = std::move(m_batches.front());
    m_batches.pop_front();
    m_changed.notify_all();
    return batch;
}

void BatchQueue::Close() {
    std::lock_guard lock(m_mutex);
    m_closed = true;
    m_changed.notify_all();
}

bool BatchQueue::Closed() const {
    std::lock_guard lock(m_mutex);
    return m_closed;
}

// Close comes first so that a Push blocked on a full queue returns false and run() can return
// before the join.
Packing::~Packing() {
    m_queue.Close();
    m_thread.join();
}

void Packing::run() {
    Batch end;
    end.last = true;
    try {
        const int total = static_cast<int>(m_answer.Count());
        int next = m_first;
        int skipped = 0;
        bool converted = true;
        std::vector<Pending> ahead;
        std::vector<BlockWriter::Unit> units;
        for (;;) {
            // Conversion stops after the first failure or once 64 operations are pending;
            // `elsewhere` is asked for each id, so ids that other runs record in the meantime are
            // skipped too.
            while (converted && next < total && ahead.size() < kLookAhead) {
                if (m_queue.Closed())
                    return;
                const binding::TJSONResult& op = *m_answer[static_cast<std::size_t>(next)];
                try {
                    const qint32 id = operationId(op);
                    if (m_notToWrite.contains(id) || (m_elsewhere && m_elsewhere->Contains(id))) {
                        ++skipped;
                        ++next;
                        continue;
                    }
                    Pending p{next, id, &op, operationRows(op, m_taxNumber)};
                    BlockWriter::Unit unit;
                    unit.reserve(p.rows.size());
                    for (size_t r = 0; r < p.rows.size(); ++r)
                        unit.push_back({r == 0 ? &m_operations : &m_titles, &p.rows[r]});
                    // The id joins the not-to-write set, so a repeat of it later in the response
                    // is skipped.
                    m_notToWrite.insert(id);
                    ahead.push_back(std::move(p));
                    units.push_back(std::move(unit));
                    ++next;
                } catch (const Error& e) {
                    end.conversionWhere = failedAt(op);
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
            // On a pack error only the refused operation goes out; a Units of 0 still moves one
            // operation. For example, with 64 ahead and Units 40, 40 are sent and 24 wait for the
            // next pack.
            const size_t count = batch.packError ? 1 : std::max<size_t>(batch.packed.Units, 1);
            batch.ops.assign(std::make_move_iterator(ahead.begin()),
                             std::make_move_iterator(ahead.begin() + static_cast<long>(count)));
            batch.units.assign(std::make_move_iterator(units.begin()),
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
        // `next` began at m_first, so handled is an index into the whole answer, one past the last
        // operation looked at.
        end.skipped = skipped;
        end.handled = next;
    } catch (...) {
        // Exceptions other than a conversion Error also end the work, as a packError on the end
        // batch.
        end.packError = std::current_exception();
    }
    // When the queue is already closed, Push returns false and the end batch is dropped.
    m_queue.Push(std::move(end));
}

} // namespace ctavrin::reception
