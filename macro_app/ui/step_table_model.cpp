/*
 * Serves the steps to a view as a flat table, keeping only a row count of its own and reading cell
 * contents from the source at each request. `rowCount` answers from the cached `_rows`, so the
 * view learns of a new length only through a reset or an insertion announced here. The two lighter
 * updates compare the source's length with `_rows` first and fall back to `rebuild` when it
 * doesn't suit them.
 */
#include "step_table_model.h"

#include "step_texts.h"

// The model has no rows until an update first reads the source.
StepTableModel::StepTableModel(Source source, QObject* parent)
    : QAbstractTableModel(parent), _source(std::move(source)) {}

void StepTableModel::rebuild() {
    beginResetModel();
    const QList<Step>* steps = _source();
    _rows = steps ? int(steps->size()) : 0;
    endResetModel();
}

void StepTableModel::append_rows() {
    const QList<Step>* steps = _source();
    const int count = steps ? int(steps->size()) : 0;
    if (count < _rows) {
        rebuild();
        return;
    }
    if (count == _rows) return;
    // The last row is inclusive: growing from 3 rows to 5 announces rows 3 to 4. `_rows` changes
    // only after this call, since Qt expects the old count until then.
    beginInsertRows({}, _rows, count - 1);
    _rows = count;
    endInsertRows();
}

void StepTableModel::refresh_cells() {
    const QList<Step>* steps = _source();
    if ((steps ? int(steps->size()) : 0) != _rows) {
        rebuild();
        return;
    }
    // An empty table has no last row to name, hence the check.
    if (_rows > 0) emit dataChanged(index(0, 0), index(_rows - 1, columnCount() - 1));
}

int StepTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : _rows;
}

int StepTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 5;
}

QVariant StepTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::UserRole)) return {};
    const QList<Step>* steps = _source();
    // Between a change of the steps and the rebuild that follows it the rows may be out of step.
    if (!steps || index.row() >= steps->size()) return {};
    const Step& step = steps->at(index.row());
    if (role == Qt::UserRole) return step.id.text();
    switch (index.column()) {
        case 0:
            // Numbered by position, so a moved step shows its new number once the cells are
            // refreshed.
            return QString::number(index.row() + 1);
        case 1:
            return step_type_ru(step.type);
        case 2:
            return step_desc(step);
        case 3:
            return QString::number(step.delay_ms);
        default:
            return step.enabled ? QStringLiteral("Да") : QStringLiteral("Нет");
    }
}

QVariant StepTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    static const QString labels[] = {QStringLiteral("№"), QStringLiteral("Тип"),
                                     QStringLiteral("Описание"), QStringLiteral("Задержка (мс)"),
                                     QStringLiteral("Вкл")};
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < 5)
        return labels[section];
    // Row captions come from here: Qt's default numbers them from 1.
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags StepTableModel::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsSelectable | Qt::ItemIsEnabled : Qt::NoItemFlags;
}
