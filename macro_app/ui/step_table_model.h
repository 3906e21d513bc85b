#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <functional>

#include "core/model.h"

// The rows of the step table: one per step of the current macro, five cells each, every cell
// carrying the step's id under Qt::UserRole. A macro can hold hundreds of thousands of steps, so
// the cells are made when the view asks for them (only the visible rows), and a rebuild costs a
// model reset instead of one object per cell.
//
// The steps are not held: the store's list of macros may move its elements, so the model asks
// `source` for the current macro's steps whenever it reads them. Every change of those steps is
// followed by `rebuild`, which takes the new row count.
class StepTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    using Source = std::function<const QList<Step>*()>;  // nullptr: no current macro

    explicit StepTableModel(Source source, QObject* parent = nullptr);

    // Shows the steps that `source` gives now.
    void rebuild();
    // Shows the steps added at the end since the last rebuild or append, without a reset (a
    // recording adds its steps one by one). A list that has shrunk is rebuilt.
    void append_rows();
    // Shows new contents of the same steps (an edit of one), leaving the view's selection and
    // scroll position alone: a reset would select nothing and scroll back to the top.
    void refresh_cells();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    Source _source;
    int _rows = 0;
};
