#pragma once

#include <QAbstractTableModel>
#include <QSqlError>
#include <QString>
#include <QVariant>

#include <vector>

namespace ctavrin {

class TConnection;

// How a click on a column's title orders the rows.
enum class SortKey {
    Value,  // the value as read: numbers as numbers, dates as dates, texts as texts
    Number, // a number kept in a text column ("10231"): by its value; other texts last
};

// A column of a grid's table: a field of its browse query, the caption the grid gives it,
// how its values are shown (display_formats.h), its least width, where its text stands in
// the cell and how a click on its caption sorts by it. A field that is not Visible is read
// with the others (opening fails without it) but no grid shows it.
struct TFieldDef {
    QString FieldName;     // the column, as the statement returns it
    QString DisplayLabel;  // the caption; empty: FieldName
    QString DisplayFormat; // kMoney, kDate; empty: the value as it is
    int DisplayWidth = 0;  // the least width in the grid, in pixels; 0: its contents' width
    Qt::Alignment Alignment = Qt::AlignLeft;
    SortKey Sort = SortKey::Value;
    bool Visible = true;
};

// What a grid shows of the database: the browse query's name (for its messages), its
// statement, and its column table, the shown columns in the grid's order.
struct BrowseGrid {
    QString name;
    QString sql;
    std::vector<TFieldDef> columns;
    QString sortedBy; // the field the rows are ordered by until a caption is clicked; empty:
                      // as the statement reads them
};

class TBrowseQuery;

// The data source over a browse query (dsAditivos, dstitulos): the query a grid shows and
// that a detail query follows.
class TDataSource {
public:
    explicit TDataSource(TBrowseQuery* dataSet) : m_dataSet(dataSet) {}
    TBrowseQuery* DataSet() const { return m_dataSet; }

private:
    TBrowseQuery* m_dataSet;
};

// A read-only query behind a grid (Aditivos, Titulos). It exposes the fields of its grid's
// table, in that order, whatever else its statement returns; opening fails when a field of
// the table is missing. Rows are read whole when it opens and the transaction that read
// them ends at once. It keeps a current row; a detail query linked to it runs again each
// time that row changes, with its parameter set from the master field of the new current
// row (null when the master has no row).
class TBrowseQuery : public QAbstractTableModel {
    Q_OBJECT

public:
    // The role whose data a grid sorts by: the cell's value under its field's SortKey.
    static constexpr int SortRole = Qt::UserRole + 1;

    TBrowseQuery(TConnection& connection, const BrowseGrid& grid, QObject* parent = nullptr);
    ~TBrowseQuery() override;

    const QString& Name() const { return m_name; }
    const QString& SQL() const { return m_sql; }
    const std::vector<TFieldDef>& Fields() const { return m_fields; }
    const QString& SortedBy() const { return m_sortedBy; }
    int FieldIndex(const QString& fieldName) const; // -1 when absent

    // The detail link: the statement's parameter paramName takes the value of masterField
    // in the current row of master's query.
    void SetMaster(const TDataSource* master, const QString& masterField, const QString& paramName);

    // Runs the statement, opening the connection first when it is closed; the first row
    // becomes current. A connection the server dropped is opened once more and the statement
    // runs again. Throws Error on failure and stays closed.
    void Open();
    void Close();
    bool Active() const { return m_active; }

    int RecordCount() const { return static_cast<int>(m_rows.size()); }
    int CurrentRow() const { return m_current; } // -1 without rows
    // Makes row current (clamped to the rows held); details follow. Throws when a detail
    // fails to run again.
    void SetCurrentRow(int row);
    QVariant Value(int row, const QString& fieldName) const;
    // The first row whose field holds value (compared as text, blanks around it ignored);
    // -1 when none does.
    int Locate(const QString& fieldName, const QVariant& value) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

Q_SIGNALS:
    void currentRowChanged(int row);

private:
    // Runs the statement and reads its rows; false with the engine's error when it fails.
    bool read(std::vector<std::vector<QVariant>>& rows, QSqlError& error) const;
    void masterChanged();
    void notifyDetails();
    void setRows(std::vector<std::vector<QVariant>> rows);

    TConnection& m_connection;
    QString m_name;
    QString m_sql;
    std::vector<TFieldDef> m_fields;
    QString m_sortedBy;
    std::vector<std::vector<QVariant>> m_rows;
    bool m_active = false;
    int m_current = -1;
    const TDataSource* m_master = nullptr;
    QString m_masterField;
    QString m_paramName;
    std::vector<TBrowseQuery*> m_details;
};

} // namespace ctavrin
