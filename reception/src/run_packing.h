#pragma once

// The reception run's packing thread: it converts the operations to write into rows, in the
// response's order, and packs them into statements while the run writes the ones before;
// a queue of a few batches hands them over.

#include "packed_rows.h"
#include "recorded_elsewhere.h"

#include "binding/records.h"
#include "reception/table_columns.h"

#include <QList>
#include <QSet>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ctavrin::reception {

// An operation to write: its row first, then one row per title.
struct Pending {
    int index; // in the response's list
    qint32 id;
    const binding::TJSONResult* op;
    std::vector<FieldValues> rows;
    int titles() const { return static_cast<int>(rows.size()) - 1; }
};

// What the packing thread hands to the writes: the operations of one statement, packed, or
// the end of its work.
struct Batch {
    std::vector<Pending> ops;
    std::vector<BlockWriter::Unit> units; // one per operation; rows point into ops
    BlockWriter::Packed packed;
    std::exception_ptr packError; // raised packing ops.front(), before anything was sent
    int skipped = 0;              // operations found recorded already, before these
    bool last = false;            // nothing follows
    int handled = 0;              // last: operations of the response looked at
    std::string conversionWhere;  // last: the operation whose values could not be converted
    std::string conversionError;
};

// The ids of operations[from...] that are whole numbers, in the answer's order: what is looked up
// in operacoes_aditivos before anything is written.
QList<qint32> operationIds(const binding::TOperationList& operations, std::size_t from = 0);

// Writes units[at...] as one batch's: its packed statement when `packed` is given (packed
// from units[at]), else as InsertUnits does. Returns how many units it wrote; `sending` is
// told before each statement how many it carries.
size_t writeBatch(BlockWriter& writer, const std::vector<BlockWriter::Unit>& units, size_t at,
                  const BlockWriter::Packed* packed,
                  const std::function<void(size_t)>& sending = {});

// Batches from the packing thread to the writing one, a few at most in between.
class BatchQueue {
public:
    // False once the writes have ended: the batch is not wanted.
    bool Push(Batch batch);
    Batch Pop();
    void Close();
    bool Closed() const;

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
    // Starts at answer[first]; `notToWrite`: the ids not to write; `elsewhere`, when given:
    // more of them, found recorded by other runs while the packing goes on.
    Packing(const binding::TOperationList& answer, const std::string& taxNumber,
            QSet<qint32> notToWrite, const TableColumnSet& operations, const TableColumnSet& titles,
            std::unique_ptr<BlockWriter::Packer> packer, int first = 0,
            const SharedIds* elsewhere = nullptr)
        : m_answer(answer), m_taxNumber(taxNumber), m_notToWrite(std::move(notToWrite)),
          m_operations(operations), m_titles(titles), m_packer(std::move(packer)), m_first(first),
          m_elsewhere(elsewhere), m_thread([this] { run(); }) {}
    ~Packing();
    Packing(const Packing&) = delete;
    Packing& operator=(const Packing&) = delete;

    Batch Next() { return m_queue.Pop(); }

private:
    // Operations converted ahead of the statement being packed; a statement holds no more.
    static constexpr size_t kLookAhead = 64;

    void run();

    const binding::TOperationList& m_answer;
    const std::string& m_taxNumber;
    QSet<qint32> m_notToWrite;
    const TableColumnSet& m_operations;
    const TableColumnSet& m_titles;
    std::unique_ptr<BlockWriter::Packer> m_packer;
    const int m_first;
    const SharedIds* m_elsewhere;
    BatchQueue m_queue;
    std::thread m_thread; // last: starts once the rest is ready
};

} // namespace ctavrin::reception
