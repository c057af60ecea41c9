#pragma once

// Typed statements: a row as part of an EXECUTE BLOCK whose parameters are declared by the
// kinds of its values and the widths of its columns. Insert writes whole blocks of them; a
// failed write (unit_writes.cpp) probes one value at a time with them.

#include "reception/table_columns.h"

#include <QString>
#include <QVariantList>

#include <string>
#include <vector>

namespace ctavrin::writes {

// One row's part of a block: its parameter declarations (P<first>, P<first + 1>, ...), its
// INSERT, and the bytes its parameters take in the message buffer.
struct RowPart {
    QString declarations;
    QString insert;
    int messageBytes = 0;
};

// The part of `row` (whose column indexes are `indexes`) with parameters from P<firstParam>.
RowPart buildRow(const TableColumnSet& table, const FieldValues& row,
                 const std::vector<int>& indexes, int firstParam);

// What makes two rows share their statement text: the table, the columns in order and the
// kind of each value.
std::string shapeOf(const TableColumnSet* table, const FieldValues& row,
                    const std::vector<int>& indexes);

// The row's values as its block's parameters take them.
void appendValues(const FieldValues& row, QVariantList& values);

} // namespace ctavrin::writes
