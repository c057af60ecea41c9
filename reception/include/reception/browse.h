#pragma once

#include <QAbstractProxyModel>
#include <QAbstractTableModel>
#include <QString>
#include <QVariant>

#include <vector>

namespace ctavrin {

class TConnection;

// A field of a browse query: the column it shows, the title a grid gives it and how a
// number is shown. DisplayFormat "," + "0.00" means thousands grouping and two decimals,
// with Brazilian separators whatever the process's locale ("5.340,00").
struct TFieldDef {
    QString FieldName;    // the column, as the database reports it
    QString DisplayLabel; // empty: the grid shows FieldName
    QString DisplayFormat;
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

// A read-only query behind a grid (Aditivos, Titulos). It exposes a fixed list of fields,
// in that order, whatever else its statement returns; opening fails when a field of the
// list is missing. Rows are read whole when it opens and the transaction that read them
// ends at once. It keeps a current row; a detail query linked to it runs again each time
// that row changes, with its parameter set from the master field of the new current row
// (null when the master has no row).
class TBrowseQuery : public QAbstractTableModel {
    Q_OBJECT

public:
    TBrowseQuery(TConnection& connection, QString name, QString sql, std::vector<TFieldDef> fields,
                 QObject* parent = nullptr);
    ~TBrowseQuery() override;

    const QString& Name() const { return m_name; }
    const QString& SQL() const { return m_sql; }
    const std::vector<TFieldDef>& Fields() const { return m_fields; }
    int FieldIndex(const QString& fieldName) const; // -1 when absent

    // The detail link: the statement's parameter paramName takes the value of masterField
    // in the current row of master's query.
    void SetMaster(const TDataSource* master, const QString& masterField, const QString& paramName);

    // Runs the statement, opening the connection first when it is closed; the first row
    // becomes current. Throws Error on failure and stays closed.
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

    // The text a grid shows for a value of a field.
    static QString DisplayText(const TFieldDef& field, const QVariant& value);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

Q_SIGNALS:
    void currentRowChanged(int row);

private:
    void masterChanged();
    void notifyDetails();
    void setRows(std::vector<std::vector<QVariant>> rows);

    TConnection& m_connection;
    QString m_name;
    QString m_sql;
    std::vector<TFieldDef> m_fields;
    std::vector<std::vector<QVariant>> m_rows;
    bool m_active = false;
    int m_current = -1;
    const TDataSource* m_master = nullptr;
    QString m_masterField;
    QString m_paramName;
    std::vector<TBrowseQuery*> m_details;
};

// The columns a grid shows of a browse query, by field name and in the grid's order. A
// column takes its title from the field's display label unless it sets its own.
class TGridColumns : public QAbstractProxyModel {
    Q_OBJECT

public:
    struct Column {
        QString FieldName;
        QString Title; // empty: the field's display label
    };

    TGridColumns(std::vector<Column> columns, QObject* parent = nullptr);
    void setSourceModel(QAbstractItemModel* source) override;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QModelIndex mapToSource(const QModelIndex& proxyIndex) const override;
    QModelIndex mapFromSource(const QModelIndex& sourceIndex) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    void mapColumns();

    std::vector<Column> m_columns;
    std::vector<int> m_sourceColumns;
};

// The statements and field lists of the two browse queries.
extern const QString AditivosSQL;
extern const QString TitulosSQL;
std::vector<TFieldDef> AditivosFields();
std::vector<TFieldDef> TitulosFields();

} // namespace ctavrin
