#pragma once

// The rows a reception writes for one operation of the service's response: the operation's
// row of operacoes_aditivos and a row of operacoes_titulos per title, by column name.

#include "reception/table_columns.h"

#include <QtGlobal>

#include <string>
#include <vector>

namespace ctavrin::binding {
class TJSONResult;
class TItems;
} // namespace ctavrin::binding

namespace ctavrin::reception {

// The operation's row; tax_document is the assignor's `taxNumber`. Its whole numbers and
// decimals are converted strictly: one that does not convert raises Error naming the
// operation and the field.
FieldValues operationRow(const binding::TJSONResult& op, const std::string& taxNumber);

// A title's row; tax_document is the title's buyer. additions_id, operations_id and balance
// are converted leniently (0 when the service left them empty), the other numbers strictly:
// a text that does not convert raises Error naming the operation, the title and the field.
FieldValues titleRow(const binding::TJSONResult& op, const binding::TItems& title);

// Every row of the operation, in the order they are written: the operation's, then its
// titles' in the answer's order. Raises Error as operationRow and titleRow do.
std::vector<FieldValues> operationRows(const binding::TJSONResult& op,
                                       const std::string& taxNumber);

// The operation's id as its row holds it; raises Error as operationRow does.
qint32 operationId(const binding::TJSONResult& op);

} // namespace ctavrin::reception
