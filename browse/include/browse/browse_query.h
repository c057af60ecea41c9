#pragma once

#include <QAbstractTableModel>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <map>
#include <vector>

namespace ctavrin {

class TConnection;

// How a click on a column's title orders the rows (the database orders them; an empty value
// comes last, or first the other way round).
enum class SortKey {
    Value,  // the value as stored: numbers as numbers, dates as dates, texts as texts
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
    QString sortedBy; // the field the grid shows as its order until a caption is clicked;
                      // empty: none is shown (the rows come by the key)
    QString key;      // a field no two rows share: the last key of every order, so that the
                      // rows' places do not change from one reading to the next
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
// the table is missing.
//
// Its rows are read a page at a time, when a grid (or a caller) asks for a row of a page not
// held. Opening reads the first page only; when it is full, the model shows that page's
// rows and can fetch more (Qt's canFetchMore/fetchMore, which a grid calls when it scrolls
// to its last row): fetching counts the rows, and the model then holds them all, each page
// read when it is shown. RecordCount, and a current row past those known, count them too.
// The database orders the rows (Sort), by the sorted column and then by the grid's key;
// each page is one statement whose transaction ends as soon as its rows are read, and only
// the pages near the ones asked for last are kept. A page that cannot be read leaves its
// rows empty and says why through failed() once, until the query opens or sorts again.
//
// It keeps a current row; a detail query linked to it runs again each time that row
// changes, with its parameter set from the master field of the new current row (null when
// the master has no row).
class TBrowseQuery : public QAbstractTableModel {
    Q_OBJECT

public:
    // The rows of a page, read with one statement.
    static constexpr int PageRows = 200;
    // The pages kept at most; those farthest from the last one read go first.
    static constexpr int KeptPages = 25;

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
    // becomes current. A connection the server dropped is opened once more and the statement runs
    // again. Throws Error on failure and stays closed.
    void Open();
    void Close();
    bool Active() const { return m_active; }

    // Every row of the query, counted when it was not yet.
    int RecordCount() const;
    int CurrentRow() const { return m_current; } // -1 without rows
    // Makes row current (clamped to the rows there are); details follow. Throws when a
    // detail fails to run again.
    void SetCurrentRow(int row);
    // The row's value, its page read when it is not held; null when the page cannot be read
    // (failed() says why).
    QVariant Value(int row, const QString& fieldName) const;
    // The first row, in the query's order, whose field holds one of the values (numbers
    // compared as numbers, texts as texts without the blanks around them); -1 when none
    // does. Asks the database; throws Error when it cannot.
    int Locate(const QString& fieldName, const QVariantList& values) const;
    int Locate(const QString& fieldName, const QVariant& value) const {
        return Locate(fieldName, QVariantList{value});
    }

    // Orders the rows by the field (by the key when it is empty), numbers as numbers; the
    // current row's record stays current, at its new place, and its details are not read
    // again. Throws Error when the rows cannot be read; the order is then the one before.
    void Sort(const QString& fieldName, Qt::SortOrder order);
    const QString& SortField() const { return m_sortField; }
    Qt::SortOrder SortOrder() const { return m_sortOrder; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

Q_SIGNALS:
    void currentRowChanged(int row);
    // A page asked for by a grid could not be read: the text for the user.
    void failed(const QString& message) const;

private:
    using Row = std::vector<QVariant>;
    using Page = std::vector<Row>;
    struct Reading {
        int count = 0;
        bool counted = false; // count is every row, not only the first page's
        std::map<int, Page> pages;
    };

    void masterChanged();
    void notifyDetails();
    // The first page and the number of rows, in the order asked for. Throws Error.
    Reading readFirst(const QString& orderBy) const;
    Page readPage(int page, const QString& orderBy) const;
    int countRows() const;
    // Makes every row of the query known to the model. Throws Error.
    void countAll();
    void setReading(Reading reading, int current);
    // The rows and the current row replaced, without telling the details.
    void replaceRows(Reading reading, int current);
    // The row held or read now; null when its page cannot be read.
    const Row* row(int row) const;
    // The ORDER BY of the statements, in the order asked for.
    QString orderBy(const QString& fieldName, Qt::SortOrder order) const;
    // Every statement of the browse query runs here: the connection opened when it is
    // closed, the detail's parameter bound, and the failure thrown as Error naming the query.
    QSqlQuery execute(const QString& sql, const QVariantList& values = {}) const;

    TConnection& m_connection;
    QString m_name;
    QString m_sql;
    std::vector<TFieldDef> m_fields;
    QString m_sortedBy;
    QString m_key;
    QString m_sortField; // empty: by the key
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    QString m_orderBy;
    QVariant m_paramValue;  // the detail's parameter, as it was when the query opened
    int m_count = 0;        // the rows the model shows
    bool m_counted = false; // they are every row of the query
    mutable std::map<int, Page> m_pages;
    mutable bool m_failed = false; // a page could not be read since the query last opened
    bool m_active = false;
    int m_current = -1;
    const TDataSource* m_master = nullptr;
    QString m_masterField;
    QString m_paramName;
    std::vector<TBrowseQuery*> m_details;
};

} // namespace ctavrin
