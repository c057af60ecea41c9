#include "app/TForm1.h"

#include "browse/display_formats.h"
#include "core/cedente.h"
#include "ui_TForm1.h"

#include <QFileInfo>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QTimer>
#include <QToolTip>

#include <algorithm>

// The form's layout: the smallest size, the controls' places for a larger one, the grids and
// their columns, and the sizes the window remembers.

// "60,39,110" as widths, each at least its minimum; the minimums where the text says less.
std::vector<int> TForm1::columnWidths(const QString& shown, const std::vector<int>& minimumWidths) {
    std::vector<int> result = minimumWidths;
    const QStringList parts = shown.split(QLatin1Char(','));
    for (size_t i = 0; i < result.size() && i < static_cast<size_t>(parts.size()); ++i) {
        bool ok = false;
        const int w = parts[static_cast<qsizetype>(i)].trimmed().toInt(&ok);
        if (ok && w > 0 && w < 2000)
            result[i] = std::max(result[i], w);
    }
    return result;
}

namespace {

// A grid's row indicator: a narrow column of header cells, blank but for an arrow at the
// current row.
class RowIndicator : public QHeaderView {
public:
    explicit RowIndicator(QTableView* grid) : QHeaderView(Qt::Vertical, grid), m_grid(grid) {
        setSectionResizeMode(QHeaderView::Fixed);
        setHighlightSections(false);
    }

    // As narrow as its arrow.
    QSize sizeHint() const override { return {14, QHeaderView::sizeHint().height()}; }

protected:
    void paintSection(QPainter* painter, const QRect& rect, int section) const override {
        QStyleOptionHeader option;
        initStyleOption(&option);
        option.rect = rect;
        option.section = section;
        style()->drawControl(QStyle::CE_HeaderSection, &option, painter, this);
        if (section != m_grid->currentIndex().row())
            return;
        QStyleOption arrow;
        arrow.initFrom(this);
        const int side = std::min(rect.width(), rect.height()) - 6;
        arrow.rect = QRect(0, 0, side, side);
        arrow.rect.moveCenter(rect.center());
        style()->drawPrimitive(QStyle::PE_IndicatorArrowRight, &arrow, painter, this);
    }

private:
    QTableView* m_grid;
};

// The grid's property that keeps the column of its current cell.
constexpr const char* kKeyboardColumn = "keyboardColumn";

QString widthsText(const QTableView* grid) {
    QStringList parts;
    for (int i = 0; i < grid->horizontalHeader()->count(); ++i)
        parts << QString::number(grid->columnWidth(i));
    return parts.join(QLatin1Char(','));
}

} // namespace

QSize TForm1::minimumLayoutSize() const {
    return compactMode() ? m_compactSize : m_fullSize;
}

void TForm1::adjustLayout() {
    if (m_formPlaces.isEmpty())
        return; // still being built
    const QSize smallest = minimumLayoutSize();
    const int dw = std::max(0, width() - smallest.width());
    const int dh = std::max(0, height() - smallest.height());
    // Each control at its place in the form file, moved by (x, y) and grown by (w, h).
    auto place = [this](QWidget* widget, int x, int y, int w, int h) {
        const QRect base = m_formPlaces.value(widget);
        widget->setGeometry(base.x() + x, base.y() + y, base.width() + w, base.height() + h);
    };
    if (compactMode()) {
        for (QWidget* widget :
             {static_cast<QWidget*>(ui->cxLabel1), static_cast<QWidget*>(ui->lblCedente),
              static_cast<QWidget*>(ui->Button1)})
            place(widget, dw / 2, dh / 2, 0, 0);
        return;
    }
    place(ui->Button1, 0, 0, 0, 0);
    place(ui->PageControl1, 0, 0, dw, dh);
    // "Processo": the operations grid takes a third of the extra width, the titles grid
    // the rest; both take the extra height.
    const int operationsShare = dw / 3;
    place(ui->lblStatus, 0, 0, dw, 0);
    place(ui->DBGrid1, 0, 0, operationsShare, dh);
    place(ui->Label3, operationsShare, 0, 0, 0);
    place(ui->DBGrid2, operationsShare, 0, dw - operationsShare, dh);
    // "Configuração": the fields grow with the window, the buttons stay at their ends.
    for (QLineEdit* edit :
         {ui->edtBaseUrl, ui->edtEmailAut, ui->edtPassAut, ui->edtHostTavrin, ui->edtBancoTavrin})
        place(edit, 0, 0, dw, 0);
    place(ui->Tb03, dw, 0, 0, 0);
    place(ui->lblArquivoConf, dw, 0, 0, 0);
    place(ui->lblSenhasConf, dw, 0, 0, 0);
    showSettingsFile();
    // The columns fit the grids' new width.
    for (QTableView* grid : {ui->DBGrid1, ui->DBGrid2})
        if (gridColumns(grid))
            fitColumns(grid);
    // "Histórico": the grid takes the whole tab.
    place(ui->grdHistorico, 0, 0, dw, dh);
    place(ui->lblStatusConf, 0, 0, dw, dh);
    place(ui->lblVersao, dw, dh, 0, 0);
}

// The rows measured: those of the first page and those in view, as far as they are read;
// never every row of a long backlog, and never one that would have to be read for it.
std::vector<int> TForm1::measuredRows(const QTableView* grid) {
    const ctavrin::GridColumns* model = gridColumns(grid);
    const int count = model->rowCount();
    const int firstPage = std::min(count, ctavrin::TBrowseQuery::kPageRows);
    std::vector<int> rows;
    for (int row = 0; row < firstPage; ++row)
        if (model->Query()->Holds(model->QueryRow(row)))
            rows.push_back(row);
    const int top = std::max(firstPage, grid->rowAt(0));
    int bottom = grid->rowAt(grid->viewport()->height() - 1);
    if (bottom < 0)
        bottom = std::min(count - 1, top + ctavrin::TBrowseQuery::kPageRows / 4);
    for (int row = top; row <= bottom && row < count; ++row)
        if (model->Query()->Holds(model->QueryRow(row)))
            rows.push_back(row);
    return rows;
}

void TForm1::fitColumns(QTableView* grid) {
    const ctavrin::GridColumns* model = gridColumns(grid);
    const std::vector<int>& minimumWidths = grid == ui->DBGrid1 ? m_operationWidths : m_titleWidths;
    const std::vector<int> rows = measuredRows(grid);
    QHeaderView* header = grid->horizontalHeader();
    m_fitting = true;
    for (int i = 0; i < header->count(); ++i) {
        int width = header->sectionSizeHint(i);
        for (int row : rows)
            width = std::max(width, grid->sizeHintForIndex(model->index(row, i)).width() +
                                        (grid->showGrid() ? 1 : 0));
        const int minimumWidth = static_cast<size_t>(i) < minimumWidths.size()
                                     ? minimumWidths[static_cast<size_t>(i)]
                                     : 0;
        grid->setColumnWidth(i, std::max(width, minimumWidth));
    }
    m_fitting = false;
    keepColumnsInView(grid);
}

// The columns a person must see without scrolling sideways (every column of the operations,
// the titles' up to their value: up to a grid's first money column) fit the grid's width,
// whatever it holds: none of them reaches past the grid's edge, where its value would be cut
// with nothing to say so. The widest among them give up width, step by step: down to their
// values and caption's text (the room the header keeps for a sort arrow goes first); then a
// text column down to its caption's text; then a text column below its caption, which ends
// in "…"; and only then the numbers, whose values then end in "…". A text cut short shows
// whole in a tooltip. Only widths a person set may keep a column past the edge.
void TForm1::keepColumnsInView(QTableView* grid) {
    const ctavrin::GridColumns* model = gridColumns(grid);
    if (!model || model->columnCount() == 0)
        return;
    int last = model->columnCount() - 1;
    for (int i = 0; i <= last; ++i)
        if (model->Field(i).DisplayFormat == ctavrin::kMoney) {
            last = i;
            break;
        }
    // The room the rows have, less a vertical scroll bar when they need one.
    QHeaderView* header = grid->horizontalHeader();
    // (Measured from the grid itself: its viewport's margins are updated later.)
    const int frame = 2 * grid->frameWidth();
    const QHeaderView* rows = grid->verticalHeader();
    int room = grid->width() - frame - std::max(rows->sizeHint().width(), rows->width()) - 1;
    // (The rows' height from their count: the row header lays its sections out later.)
    const qint64 rowsHeight = static_cast<qint64>(model->rowCount()) * rows->defaultSectionSize();
    int scrollBar = 0;
    if (rowsHeight > grid->height() - frame - header->sizeHint().height())
        scrollBar = grid->verticalScrollBar()->sizeHint().width();
    room -= scrollBar;
    int total = 0;
    for (int i = 0; i <= last; ++i)
        total += grid->columnWidth(i);
    const std::vector<int>& least = grid == ui->DBGrid1 ? m_operationWidths : m_titleWidths;
    const int margin = 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    // What a cell keeps around its text, the grid's line, and a little more: a text that
    // just fits is drawn whole, not ended in "…".
    const int textMargin =
        2 * (grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1) + 4;
    // The least a column keeps: room for "…".
    const int ellipsis = grid->fontMetrics().horizontalAdvance(QStringLiteral("…")) + textMargin;
    const size_t shown = static_cast<size_t>(last) + 1;
    std::vector<int> whole(shown), cut(shown), bare(shown), squeezed(shown), bottom(shown);
    const std::vector<int> measured = measuredRows(grid);
    for (size_t i = 0; i < shown; ++i) {
        const int column = static_cast<int>(i);
        const int set = i < least.size() ? least[i] : 0;
        const QString caption = model->headerData(column, Qt::Horizontal).toString();
        const int captionText = header->fontMetrics().horizontalAdvance(caption) + margin;
        int values = captionText;
        for (int row : measured)
            values = std::max(values, grid->fontMetrics().horizontalAdvance(
                                          model->index(row, column).data().toString()) +
                                          textMargin);
        const bool text = model->Field(column).Alignment & Qt::AlignLeft;
        whole[i] = std::max(set, values);
        cut[i] = std::max(set, text ? captionText : values);
        bare[i] = text ? captionText : values;
        squeezed[i] = std::max(set, text ? ellipsis : values);
        bottom[i] = std::max(set, ellipsis);
    }
    m_fitting = true;
    // Widths a person set (or that were saved) are kept; but when they were set without a
    // vertical scroll bar and the rows now need one, they give up its width at the end, so
    // that the values do not end under it.
    for (const std::vector<int>* floor : {&whole, &cut, &squeezed, &bottom, &bare}) {
        if (floor == &bare && (scrollBar == 0 || total > room + scrollBar))
            break;
        while (total > room) {
            int widest = -1;
            for (int i = 0; i <= last; ++i)
                if (grid->columnWidth(i) > (*floor)[static_cast<size_t>(i)] &&
                    (widest < 0 || grid->columnWidth(i) > grid->columnWidth(widest)))
                    widest = i;
            if (widest < 0)
                break; // nothing left to give at this step
            grid->setColumnWidth(widest, grid->columnWidth(widest) - 1);
            --total;
        }
    }
    m_fitting = false;
}

// A cell whose text does not fit its column shows the whole of it as a tooltip.
bool TForm1::showWholeText(QTableView* grid, QEvent* event) {
    const auto* help = static_cast<QHelpEvent*>(event);
    const QModelIndex index = grid->indexAt(help->pos());
    const QString shown = index.data().toString();
    const int padding =
        2 * (grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1);
    if (index.isValid() &&
        grid->fontMetrics().horizontalAdvance(shown) > grid->columnWidth(index.column()) - padding)
        QToolTip::showText(help->globalPos(), shown, grid->viewport(), grid->visualRect(index));
    else
        QToolTip::hideText();
    return true;
}

void TForm1::setUpGrids() {
    Titulos.SetMaster(&dsAditivos, QStringLiteral("ID"), QStringLiteral("ID"));
    // Captions, formats, alignment, sorting and the least widths come from each grid's
    // column table (browse/src/grids.cpp).
    auto setup = [this](QTableView* grid, ctavrin::TBrowseQuery* query) {
        // A click on a caption sorts by that column, numbers as numbers and dates as dates.
        auto* model = new ctavrin::GridColumns(query, grid);
        grid->setModel(model);
        // The table's widths are the columns' least (0: as wide as their contents).
        std::vector<int>& minimumWidths = grid == ui->DBGrid1 ? m_operationWidths : m_titleWidths;
        minimumWidths.clear();
        for (int i = 0; i < model->columnCount(); ++i) {
            const int width = model->Field(i).DisplayWidth;
            if (width > 0)
                grid->setColumnWidth(i, width);
            minimumWidths.push_back(width);
        }
        // Columns fit their contents each time the rows change; a width the person sets by
        // hand is kept as the column's least.
        connect(model, &QAbstractItemModel::modelReset, this, [this, grid] { fitColumns(grid); });
        connect(grid->horizontalHeader(), &QHeaderView::sectionResized, this,
                [this, grid](int section, int, int size) {
                    if (m_fitting || section < 0)
                        return;
                    std::vector<int>& minimumWidths =
                        grid == ui->DBGrid1 ? m_operationWidths : m_titleWidths;
                    if (static_cast<size_t>(section) < minimumWidths.size())
                        minimumWidths[static_cast<size_t>(section)] = size;
                });
        grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
        // The row indicator marks the current row; row numbers would keep the order the
        // rows were read in, not the one shown.
        auto* indicator = new RowIndicator(grid);
        indicator->setMinimumSectionSize(grid->verticalHeader()->minimumSectionSize());
        indicator->setDefaultSectionSize(grid->verticalHeader()->defaultSectionSize());
        grid->setVerticalHeader(indicator);
        // The grid that has the keyboard says so with a frame in the highlight colour, as
        // an edit field does.
        grid->setStyleSheet(QStringLiteral("QTableView { border: 1px solid palette(mid); }"
                                           "QTableView:focus { border: 1px solid "
                                           "palette(highlight); }"));
        grid->viewport()->installEventFilter(this);
        QHeaderView* header = grid->horizontalHeader();
        // A caption wider than its column ends in "…"; its tooltip is the whole caption.
        header->setTextElideMode(Qt::ElideRight);
        header->setSectionsClickable(true);
        // (The captions are not drawn bold for the selected row's columns: a bold caption
        // would be wider than the one the header measured, and cut without "…".)
        header->setHighlightSections(false);
        // Until a caption is clicked the rows come in the table's order: by operation number
        // for the operations, by the key for the titles. A click has the database sort them.
        header->setSortIndicator(model->ColumnOf(query->SortedBy()), Qt::AscendingOrder);
        grid->setSortingEnabled(true);
        // The order is chosen from the keyboard as well: the grid's menu (the menu key, or
        // Shift+F10) sorts by the column of the current cell, or by another; a right click on
        // a caption or a cell opens it too.
        grid->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(grid, &QWidget::customContextMenuRequested, this, [this, grid](QPoint at) {
            QModelIndex index = grid->indexAt(at);
            if (!index.isValid() || !grid->viewport()->rect().contains(at)) {
                index = grid->currentIndex();
                at = index.isValid() ? grid->visualRect(index).center() : QPoint(0, 0);
            }
            showSortMenu(grid, index.isValid() ? index.column() : 0,
                         grid->viewport()->mapToGlobal(at));
        });
        header->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(header, &QWidget::customContextMenuRequested, this,
                [this, grid, header](const QPoint& at) {
                    showSortMenu(grid, std::max(0, header->logicalIndexAt(at)),
                                 header->mapToGlobal(at));
                });
        connect(query, &ctavrin::TBrowseQuery::busyChanged, this, [this, grid, query](bool busy) {
            showGridWork(grid, *query, busy);
            if (!Aditivos.Busy() && !Titulos.Busy())
                m_readFailurePrefix.clear();
        });
        // The order shown, once the rows are here: the one before when they could not be read.
        connect(query, &ctavrin::TBrowseQuery::sorted, grid,
                [grid, model](const QString& field, Qt::SortOrder order) {
                    const QSignalBlocker blocker(grid->horizontalHeader());
                    grid->horizontalHeader()->setSortIndicator(model->ColumnOf(field), order);
                    grid->horizontalHeader()->viewport()->update();
                });
        // The column the keyboard is in, kept through the grid's readings (a reading resets
        // the grid's current cell).
        connect(grid->selectionModel(), &QItemSelectionModel::currentChanged, grid,
                [grid](const QModelIndex& current) {
                    if (current.isValid())
                        grid->setProperty(kKeyboardColumn, current.column());
                });
        // The grid's current row is the query's current row, both ways.
        connect(grid->selectionModel(), &QItemSelectionModel::currentRowChanged,
                grid->verticalHeader()->viewport(), qOverload<>(&QWidget::update));
        connect(grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
                [this, query, model](const QModelIndex& current) {
                    if (current.isValid())
                        handleEvent([&] { query->SetCurrentRow(model->QueryRow(current.row())); });
                });
        connect(query, &ctavrin::TBrowseQuery::currentRowChanged, grid, [grid, model](int row) {
            if (row < 0)
                return;
            // The grid's rows are in the query's order: a query that opens anew makes the
            // first one current, and one sorted again keeps its record current, in view, in
            // the column the keyboard was in.
            const QModelIndex index =
                model->index(model->GridRow(row), grid->property(kKeyboardColumn).toInt());
            if (index.isValid() && grid->currentIndex() != index) {
                grid->setCurrentIndex(index);
                grid->scrollTo(index);
            }
        });
    };
    setup(ui->DBGrid1, &Aditivos);
    setup(ui->DBGrid2, &Titulos);
    // The assignor's tax number reads as everywhere else in the window, punctuated.
    gridColumns(ui->DBGrid1)->SetDisplay(QStringLiteral("TAX_DOCUMENT"), [](const QVariant& v) {
        return ctavrin::formattedTaxNumber(v.toString());
    });
    connect(&Aditivos, &ctavrin::TBrowseQuery::countChanged, this, &TForm1::showPendingCount);
    // The operation a run recorded first, found by the database, is shown in the middle.
    connect(&Aditivos, &ctavrin::TBrowseQuery::located, this, [this](int row) {
        if (row < 0)
            return;
        const QModelIndex index = ui->DBGrid1->currentIndex();
        if (index.isValid())
            ui->DBGrid1->scrollTo(index, QAbstractItemView::PositionAtCenter);
    });
}

void TForm1::showSortMenu(QTableView* grid, int column, const QPoint& at) {
    const ctavrin::GridColumns* model = gridColumns(grid);
    if (!model || model->columnCount() == 0 || isReceiving())
        return;
    const QHeaderView* header = grid->horizontalHeader();
    QMenu menu(grid);
    menu.setAccessibleName(QStringLiteral("Ordenar"));
    // The column asked for first, then every other in the grid's order.
    std::vector<int> columns{std::clamp(column, 0, model->columnCount() - 1)};
    for (int i = 0; i < model->columnCount(); ++i)
        if (i != columns.front())
            columns.push_back(i);
    for (int i : columns) {
        // A second time on the same column turns its order round, as a click does.
        const bool ascending = header->sortIndicatorSection() == i &&
                               header->sortIndicatorOrder() == Qt::AscendingOrder;
        const Qt::SortOrder order = ascending ? Qt::DescendingOrder : Qt::AscendingOrder;
        const QString caption = model->headerData(i, Qt::Horizontal).toString();
        QAction* action = menu.addAction(QStringLiteral("Ordenar por %1, %2")
                                             .arg(caption, order == Qt::AscendingOrder
                                                               ? QStringLiteral("crescente")
                                                               : QStringLiteral("decrescente")));
        connect(action, &QAction::triggered, grid,
                [grid, i, order] { grid->sortByColumn(i, order); });
        if (i == columns.front() && columns.size() > 1)
            menu.addSeparator();
    }
    menu.setActiveAction(menu.actions().front());
    menu.exec(at);
}

void TForm1::showGridWork(QTableView* grid, const ctavrin::TBrowseQuery& query, bool busy) {
    if (busy)
        grid->viewport()->setCursor(Qt::BusyCursor);
    else
        grid->viewport()->unsetCursor();
    if (busy && query.Working() == ctavrin::TBrowseQuery::Work::Sorting) {
        const QLocale brazilian(QLocale::Portuguese, QLocale::Brazil);
        const int count = query.RecordCount();
        const QString what =
            grid == ui->DBGrid1
                ? (count == 1 ? QStringLiteral("operação") : QStringLiteral("operações"))
                : (count == 1 ? QStringLiteral("título") : QStringLiteral("títulos"));
        if (ui->lblStatus->text() != m_sortStatus || m_sortStatus.isEmpty())
            m_statusBeforeSort = ui->lblStatus->text();
        m_sortStatus = QStringLiteral("Ordenando %1 %2…").arg(brazilian.toString(count), what);
        ui->lblStatus->setText(m_sortStatus);
    } else if (!busy && !m_sortStatus.isEmpty()) {
        // What the line said before, unless something else has been said since.
        if (ui->lblStatus->text() == m_sortStatus)
            ui->lblStatus->setText(m_statusBeforeSort);
        m_sortStatus.clear();
    }
}

void TForm1::showPendingCount(int count) {
    const QLocale brazilian(QLocale::Portuguese, QLocale::Brazil);
    const QString caption = QStringLiteral("Operações");
    const QString said =
        count == 1 ? QStringLiteral("1 operação pendente")
                   : QStringLiteral("%1 operações pendentes").arg(brazilian.toString(count));
    const bool counted = Aditivos.Active() && !Aditivos.ReadingFailed();
    ui->Label2->setText(counted && count > 0
                            ? QStringLiteral("%1 (%2)").arg(caption, brazilian.toString(count))
                            : caption);
    ui->Label2->setToolTip(counted ? said : QString());
    ui->DBGrid1->setAccessibleDescription(counted ? said : QString());
    ui->Label2->adjustSize();
}

ctavrin::GridColumns* TForm1::gridColumns(const QTableView* grid) {
    return static_cast<ctavrin::GridColumns*>(grid->model());
}

void TForm1::saveWindow() {
    if (compactMode() || !QFileInfo::exists(m_settingsPath))
        return;
    try {
        // A maximized window keeps the size it had before, to come back to it.
        using ctavrin::Settings;
        Settings& remembered = m_settings;
        remembered.janelaMaximizada = isMaximized();
        const QSize size = remembered.janelaMaximizada ? normalGeometry().size() : this->size();
        remembered.colunasOperacoes = widthsText(ui->DBGrid1);
        remembered.colunasTitulos = widthsText(ui->DBGrid2);
        std::vector<Settings::Member> members{
            &Settings::janelaMaximizada, &Settings::colunasOperacoes, &Settings::colunasTitulos};
        // A size fitted to this screen at start is not remembered over the person's own.
        if (size.isValid() && size != m_fittedSize) {
            remembered.janela = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
            members.insert(members.begin(), &Settings::janela);
        }
        remembered.write(m_settingsPath, members);
    } catch (const std::exception&) {
        // Closing goes on; the next start uses the sizes of the layout.
    }
}
