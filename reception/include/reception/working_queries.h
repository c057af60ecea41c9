#pragma once

#include <QList>
#include <QSet>

#include <vector>

#include "database/connection.h"
#include "reception/block_writer.h"
#include "reception/table_columns.h"

namespace ctavrin {

// The working query over operacoes_aditivos (AddRegistros): the existence check of an
// operation and the insert of an operation row.
class TAddRegistros {
public:
    explicit TAddRegistros(TConnection& connection);
    ~TAddRegistros();

    // Which of these ids operacoes_aditivos holds, in a few statements.
    QSet<qint32> Existentes(const QList<qint32>& ids);

    TableColumnSet& Columns() { return m_columns; }
    BlockWriter& Writer() { return m_writer; }

private:
    TConnection& m_connection;
    TableColumnSet m_columns;
    BlockWriter m_writer;
};

// The working query over operacoes_titulos (IncTitulos): title rows set by column name.
class TIncTitulos {
public:
    explicit TIncTitulos(TConnection& connection);
    ~TIncTitulos();

    // Reads the table's columns; Post opens by itself when needed.
    void Open();
    bool Active() const { return m_active; }
    const std::vector<ColumnInfo>& Columns();

    // Inserts one title row.
    void Post(const FieldValues& line);

    TableColumnSet& TableColumns() { return m_columns; }

private:
    TConnection& m_connection;
    TableColumnSet m_columns;
    BlockWriter m_writer;
    bool m_active = false;
};

} // namespace ctavrin
