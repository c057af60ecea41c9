#pragma once
// Writes the tests make through the working queries' own statements, one operation at a
// time, where the reception run writes whole blocks of them.

#include "reception/working_queries.h"

#include <vector>

namespace ctavrin::test {

// Whether operacoes_aditivos holds the operation (one bound parameter).
inline bool operationExists(TAddRegistros& addRegistros, qint32 id) {
    return addRegistros.Existentes({id}).contains(id);
}

// Inserts one operation row alone: the values are the insert's parameters by column name.
inline void insertOperation(TAddRegistros& addRegistros, const FieldValues& operation) {
    addRegistros.Columns().Load();
    addRegistros.Writer().Insert({{&addRegistros.Columns(), &operation}});
}

// Writes one operation with its titles as the run writes each: whole in one statement when
// it fits, else in a few under a savepoint.
inline void writeOperation(TAddRegistros& addRegistros, TIncTitulos& incTitulos,
                           const FieldValues& operation, const std::vector<FieldValues>& titles) {
    addRegistros.Columns().Load();
    incTitulos.Open();
    std::vector<BlockWriter::Row> rows;
    rows.reserve(titles.size() + 1);
    rows.push_back({&addRegistros.Columns(), &operation});
    for (const FieldValues& title : titles)
        rows.push_back({&incTitulos.TableColumns(), &title});
    addRegistros.Writer().Insert(rows);
}

} // namespace ctavrin::test
