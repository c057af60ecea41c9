#include "app/grid_view.h"

namespace ctavrin {

GridView::GridView(QWidget* parent) : QTableView(parent) {}

// QTableView's own tell assistive technology of the current cell as a focus, and of the
// selection, whether the grid has the keyboard or not; QAbstractItemView's do the rest.
void GridView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    if (hasFocus())
        QTableView::currentChanged(current, previous);
    else
        QAbstractItemView::currentChanged(current, previous);
}

void GridView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
    if (hasFocus())
        QTableView::selectionChanged(selected, deselected);
    else
        QAbstractItemView::selectionChanged(selected, deselected);
}

} // namespace ctavrin
