#pragma once

#include <QAbstractTableModel>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace ctavrin {

class BrowseReader;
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

// What a grid shows of the database: the name its messages give it (the caption above the
// grid, as the clerk reads it), its statement, and its column table, the shown columns in
// the grid's order.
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
// table, in that order, whatever else its statement returns; a reading fails when a field of
// the table is missing.
//
// The window's thread never waits on it: every statement runs on the reader's thread
// (browse_reader.h), and what it finds comes back between two events of the window. Opening
// (and sorting) reads the first page and counts the rows, so the model holds every row from
// then on, each page read when a grid first asks for one of its rows: a row not read yet
// shows empty cells until its page arrives (dataChanged). The database orders the rows
// (Sort), by the sorted column and then by the grid's key. In the key's own order a page is
// read by its place; in an order by another column the database sorts the keys alone once
// (every row's key, in that order, kept with the rows) and a page is read by its keys, so
// that neither a sort nor a page sorts the rows again. Each page is one statement whose
// transaction ends as soon as its rows are read, and only the pages near the ones asked for
// last are kept. A new reading (Open, Sort, a master's new row) supersedes the one under
// way: what the older one finds is dropped. A page that cannot be read leaves its rows empty
// and says why through failed() once, until the query reads anew.
//
// It keeps a current row; a detail query linked to it reads again each time that row
// changes, with its parameter set from the master field of the new current row. The detail
// is emptied at once, so that it never shows another row's details; when the master has no
// row, or its reading fails, the detail holds none.
class TBrowseQuery : public QAbstractTableModel {
    Q_OBJECT

public:
    // The rows of a page, read with one statement.
    static constexpr int kPageRows = 200;
    // The pages kept at most; those farthest from the last one read go first.
    static constexpr int kKeptPages = 25;

    // What the query is reading now.
    enum class Work { None, Opening, Sorting, Locating };

    // A search of LocateAndSelect: the first row whose field holds one of the values.
    struct Search {
        QString field;
        QVariantList values;
    };

    // The reader must outlive the query.
    TBrowseQuery(BrowseReader& reader, const BrowseGrid& grid, QObject* parent = nullptr);
    // Waits for the statement the reader runs for it, if any (one at most).
    ~TBrowseQuery() override;

    const QString& Name() const { return m_name; }
    const QString& SQL() const { return m_sql; }
    const std::vector<TFieldDef>& Fields() const { return m_fields; }
    const QString& SortedBy() const { return m_sortedBy; }
    int FieldIndex(const QString& fieldName) const; // -1 when absent

    // The detail link: the statement's parameter paramName takes the value of masterField
    // in the current row of master's query.
    void SetMaster(const TDataSource* master, const QString& masterField, const QString& paramName);

    // Reads the rows anew: the first page and the number of rows; then the first row becomes
    // current. The rows held stay shown until then. The reader opens its connection first
    // when it is closed, and once more when the server dropped it. A failure is said through
    // failed(), and the query then holds no row (a detail reads again at its master's next
    // row).
    void Open();
    void Close();
    bool Active() const { return m_active; }
    // The last reading failed: the query holds no row until it reads again.
    bool ReadingFailed() const { return m_readingFailed; }
    // Whether a reading, a sort or a search is under way (pages a grid asked for aside).
    Work Working() const { return m_work; }
    bool Busy() const { return m_work != Work::None; }
    // Neither busy nor waiting for a page.
    bool Idle() const { return !Busy() && m_asked.empty(); }

    // Every row of the query, as counted by its last reading.
    int RecordCount() const { return m_count; }
    int CurrentRow() const { return m_current; } // -1 without rows
    // Makes row current (clamped to the rows there are); details follow.
    void SetCurrentRow(int row);
    // The row's value when its page is held; null otherwise, and the page is asked for.
    QVariant Value(int row, const QString& fieldName) const;
    // Whether the row's page is held now.
    bool Holds(int row) const;
    // Makes current the first row, in the query's order, found by the first search that
    // finds one (numbers compared as numbers, texts as texts without the blanks around them),
    // its page read with it; then says located(row), -1 when none did.
    void LocateAndSelect(std::vector<Search> searches);

    // Asks the database server whether it answers, on the reader's thread (its connection
    // opened anew when it was lost); probed() says.
    void Probe();

    // Orders the rows by the field (by the key when it is empty), numbers as numbers; the
    // current row's record stays current, at its new place, and its details are not read
    // again. sorted() says the order shown once the rows arrive, the one before when they
    // cannot be read (failed() says why).
    void Sort(const QString& fieldName, Qt::SortOrder order);
    const QString& SortField() const { return m_sortField; }
    Qt::SortOrder SortOrder() const { return m_sortOrder; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // What the statements of one reading need, taken on the window's thread and used on the
    // reader's.
    struct Statement;

Q_SIGNALS:
    void currentRowChanged(int row);
    // A reading, a sort, a search or a page could not be read: the text for the user, and
    // whether it failed because the database server cannot be reached (stopped, or the
    // network down), so that a grid can say so once and wait for it (Probe).
    void failed(const QString& message, bool serverAway = false) const;
    // What Probe found: whether the database server answers again.
    void probed(bool reachable);
    // A reading, a sort or a search began (Busy) or ended.
    void busyChanged(bool busy);
    // The number of rows, after each reading.
    void countChanged(int count);
    void sorted(const QString& fieldName, Qt::SortOrder order);
    void located(int row);

private:
    using Row = std::vector<QVariant>;
    using Page = std::vector<Row>;
    struct Reading {
        int count = 0;
        std::map<int, Page> pages;
        int current = 0;
        std::shared_ptr<const std::vector<QVariant>> keys;
    };
    struct Shared;

    // The statements of the order by the field (the key's own when empty).
    Statement statement(const QString& fieldName, Qt::SortOrder order) const;
    // An order by a field other than the key: the database sorts the keys alone, and the
    // pages are read by their keys.
    bool byOtherField(const QString& fieldName) const;
    // Reads the first page and the count on the reader; what it finds replaces the rows
    // unless a newer reading (generation) came first.
    void readAnew(std::uint64_t generation);
    void begin(Work work);
    void end();
    void masterChanged();
    void notifyDetails();
    void requestPage(int page) const;
    void pageArrived(std::uint64_t generation, int page, Page rows);
    void pageFailed(std::uint64_t generation, int page, const QString& message, bool away);
    // The rows and the current row replaced, without telling the details.
    void replaceRows(Reading reading);
    void keepPage(int page, Page rows);
    // The row held now; null otherwise.
    const Row* heldRow(int row) const;
    // The ORDER BY of the statements, in the order asked for.
    QString orderBy(const QString& fieldName, Qt::SortOrder order) const;

    BrowseReader& m_reader;
    std::shared_ptr<Shared> m_shared;
    QString m_name;
    QString m_sql;
    std::vector<TFieldDef> m_fields;
    QString m_sortedBy;
    QString m_key;
    QString m_sortField; // empty: by the key
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    // In an order by another field than the key, every row's key in that order.
    std::shared_ptr<const std::vector<QVariant>> m_keys;
    QVariant m_paramValue; // the detail's parameter, as it was when the query last read
    int m_count = 0;
    mutable std::map<int, Page> m_pages;
    mutable std::set<int> m_asked; // pages asked for and not arrived
    mutable bool m_failed = false; // a page could not be read since the query last read
    bool m_readingFailed = false;  // the last reading failed: the query holds no row
    bool m_active = false;
    Work m_work = Work::None;
    std::uint64_t m_ticket = 0; // the last reading, sort or search asked for
    int m_current = -1;
    QVariant m_currentKey;         // the key of the current row, once its page is held
    bool m_detailsWaiting = false; // the current row's page is awaited for the details
    const TDataSource* m_master = nullptr;
    QString m_masterField;
    QString m_paramName;
    std::vector<TBrowseQuery*> m_details;
};

} // namespace ctavrin
