#pragma once

#include <QTableView>

namespace ctavrin {

// A grid of the window (the operations, the titles). Only the grid that has the keyboard tells
// assistive technology of its current cell and selection: a grid whose rows change while the
// keyboard is elsewhere (the titles following the operation chosen, a reading after a run or
// "Salvar", a grid on a tab out of sight) would otherwise take a screen reader's focus, which
// would read its cell instead of the control the person is using.
class GridView : public QTableView {
    Q_OBJECT

public:
    explicit GridView(QWidget* parent = nullptr);

protected:
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void selectionChanged(const QItemSelection& selected,
                          const QItemSelection& deselected) override;
};

} // namespace ctavrin
