#include "step_table_pane.h"

#include <QAction>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelection>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

#include "column_fit.h"
#include "pane_util.h"
#include "step_table_model.h"
#include "step_texts.h"

StepTablePane::StepTablePane(StepTableModel::Source steps, QWidget* parent)
    : QWidget(parent), _steps(std::move(steps)), _model(new StepTableModel(_steps, this)) {
    setMinimumWidth(320);
    QVBoxLayout* pane = pane_column(this, 8);
    pane->addWidget(new QLabel(QStringLiteral("Шаги сценария")));

    _steps_table = named(new QTableView, "steps_table");
    _steps_table->setModel(_model);
    _steps_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    _steps_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab and Shift+Tab leave the table for the next field, as everywhere else; the arrows walk
    // its rows. Ctrl+Tab leaves it too (eventFilter).
    _steps_table->setTabKeyNavigation(false);
    _steps_table->installEventFilter(this);
    QHeaderView* header = _steps_table->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(false);
    // The pane is narrow at the window's default size: captions and step types wrap at their
    // spaces rather than being cut, so a column needs only its longest word.
    ColumnFit::wrap_captions(header);
    int widths[5];
    for (int column = 0; column < 5; ++column)
        widths[column] = ColumnFit::caption_width(_steps_table, column);
    QStringList types;
    for (const StepType type : all_step_types()) types << step_type_ru(type);
    widths[1] = std::max(widths[1], ColumnFit::cell_width(_steps_table, types.join(u' ')));
    // Beside the columns: the frame, the row numbers (bold where the row is selected, with a
    // caption's padding) and the vertical scroll bar of a long macro.
    QStyle* style = _steps_table->style();
    const QFontMetrics header_metrics(header->font());
    QFont bold = header->font();
    bold.setBold(true);
    const int padding =
        header->sectionSizeHint(4) -
        header_metrics.size(0, _model->headerData(4, Qt::Horizontal).toString()).width();
    const int beside = 2 * _steps_table->frameWidth() + padding +
                       QFontMetrics(bold).size(0, QStringLiteral("9")).width() +
                       style->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, _steps_table);
    // The pane grows where the other columns leave the description less than its caption.
    const int margins = pane->contentsMargins().left() + pane->contentsMargins().right();
    const int others = widths[0] + widths[1] + widths[3] + widths[4];
    setMinimumWidth(std::max(minimumWidth(), margins + beside + others + widths[2]));
    // The description takes whatever the other columns leave of the table's width. Its caption
    // still shows whole without the padding, which long macros' wider row numbers may take.
    const int description_least =
        header_metrics.size(0, _model->headerData(2, Qt::Horizontal).toString()).width() +
        2 * style->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    auto* fit = new ColumnFit(_steps_table, [widths, others, description_least](int room) {
        return QList<int>{widths[0], widths[1], std::max(description_least, room - others),
                          widths[3], widths[4]};
    });
    fit->refit();
    pane->addWidget(_steps_table, 1);

    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    _btn_add_step = named(new QPushButton(QStringLiteral("+ Шаг")), "btn_add_step");
    auto* btn_up = named(new QPushButton(QStringLiteral("↑")), "btn_up");
    auto* btn_down = named(new QPushButton(QStringLiteral("↓")), "btn_down");
    auto* btn_del_step = named(new QPushButton(QStringLiteral("Удалить шаг")), "btn_del_step");
    // One arrow needs no more than a square; the style's least button width would widen the row
    // beyond the pane.
    for (QPushButton* arrow : {btn_up, btn_down}) arrow->setFixedWidth(arrow->sizeHint().height());
    row->addWidget(_btn_add_step);
    row->addStretch();
    row->addWidget(btn_up);
    row->addWidget(btn_down);
    row->addWidget(btn_del_step);
    pane->addLayout(row);

    // What itemSelectionChanged is to a QTableWidget.
    connect(_steps_table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &StepTablePane::_on_selection_changed);
    connect(btn_up, &QPushButton::clicked, this, [this] { emit move_requested(-1); });
    connect(btn_down, &QPushButton::clicked, this, [this] { emit move_requested(+1); });
    connect(btn_del_step, &QPushButton::clicked, this, &StepTablePane::delete_requested);
    _build_add_menu();
    _build_menu();
}

void StepTablePane::_build_add_menu() {
    _add_menu = named(new QMenu(this), "add_step_menu");
    for (const StepType type : all_step_types())
        connect(_add_menu->addAction(step_type_ru(type)), &QAction::triggered, this,
                [this, type] { emit add_requested(type); });
    _add_menu->addSeparator();
    connect(named(_add_menu->addAction(QStringLiteral("Текст…")), "action_text_steps"),
            &QAction::triggered, this, &StepTablePane::text_requested);
    _btn_add_step->setMenu(_add_menu);
}

void StepTablePane::_build_menu() {
    _menu = named(new QMenu(this), "steps_menu");
    const auto add = [this](const QString& text, const char* name, auto handler,
                            const QKeySequence& keys = {}) {
        QAction* action = named(_menu->addAction(text), name);
        connect(action, &QAction::triggered, this, handler);
        if (!keys.isEmpty()) add_shortcut(_steps_table, action, keys);
    };
    add(QStringLiteral("Включить"), "action_enable_steps", [this] { emit enable_requested(true); });
    add(QStringLiteral("Выключить"), "action_disable_steps",
        [this] { emit enable_requested(false); });
    add(QStringLiteral("Задать задержку…"), "action_set_delay", &StepTablePane::delay_requested);
    add(QStringLiteral("Умножить задержки…"), "action_multiply_delays",
        &StepTablePane::multiply_requested);
    _menu->addSeparator();
    // The table's own Ctrl+C would copy one cell's text, which cannot be pasted as steps.
    add(QStringLiteral("Копировать"), "action_copy_steps", &StepTablePane::copy_requested,
        QKeySequence(Qt::CTRL | Qt::Key_C));
    add(QStringLiteral("Вырезать"), "action_cut_steps", &StepTablePane::cut_requested,
        QKeySequence(Qt::CTRL | Qt::Key_X));
    add(QStringLiteral("Вставить"), "action_paste_steps", &StepTablePane::paste_requested,
        QKeySequence(Qt::CTRL | Qt::Key_V));
    add(QStringLiteral("Дублировать"), "action_duplicate_steps",
        &StepTablePane::duplicate_requested, QKeySequence(Qt::CTRL | Qt::Key_D));
    _menu->addSeparator();
    // The pane's buttons, with their keys.
    add(
        QStringLiteral("Добавить шаг…"), "action_add_step",
        [this] {
            _add_menu->popup(_btn_add_step->mapToGlobal(QPoint(0, _btn_add_step->height())));
        },
        QKeySequence(Qt::Key_Insert));
    add(
        QStringLiteral("Переместить вверх"), "action_move_up", [this] { emit move_requested(-1); },
        QKeySequence(Qt::ALT | Qt::Key_Up));
    add(
        QStringLiteral("Переместить вниз"), "action_move_down", [this] { emit move_requested(+1); },
        QKeySequence(Qt::ALT | Qt::Key_Down));
    add(QStringLiteral("Удалить"), "action_delete_steps", &StepTablePane::delete_requested,
        QKeySequence(Qt::Key_Delete));
    _menu->addSeparator();
    _steps_table->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(_steps_table, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // With a macro shown, also an empty one: a paste needs no rows.
        if (_steps()) _menu->popup(_steps_table->viewport()->mapToGlobal(at));
    });
}

void StepTablePane::add_menu_action(QAction* action) {
    _menu->addAction(action);
}

void StepTablePane::show_steps() {
    // Removing selected rows reports the selection as cleared before they go; a model reset
    // clears it silently, so the report is made here.
    QItemSelectionModel* selection = _steps_table->selectionModel();
    if (selection->hasSelection()) selection->clearSelection();
    _model->rebuild();
    if (_model->rowCount() > 0) _steps_table->selectRow(0);
}

void StepTablePane::refresh_cells() {
    _model->refresh_cells();
}

void StepTablePane::show_added_steps() {
    // The first row gets selected, as a rebuild selects it.
    const bool was_empty = _model->rowCount() == 0;
    _model->append_rows();
    if (was_empty && _model->rowCount() > 0) _steps_table->selectRow(0);
}

QList<qsizetype> StepTablePane::selected_rows() const {
    // From the selection's ranges: asking for each selected row is slow on 100 000 of them. The
    // table selects whole rows.
    QList<qsizetype> rows;
    for (const QItemSelectionRange& range : _steps_table->selectionModel()->selection())
        for (int row = range.top(); row <= range.bottom(); ++row) rows.append(row);
    std::ranges::sort(rows);
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

void StepTablePane::select_rows(const QList<qsizetype>& rows) {
    QItemSelection selection;
    // One range per run of rows: a range per row would make selecting 100 000 rows slow.
    for (qsizetype i = 0; i < rows.size();) {
        qsizetype j = i;
        while (j + 1 < rows.size() && rows[j + 1] == rows[j] + 1) ++j;
        selection.append(
            QItemSelectionRange(_model->index(int(rows[i]), 0), _model->index(int(rows[j]), 0)));
        i = j + 1;
    }
    _steps_table->selectionModel()->select(
        selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    if (!rows.isEmpty()) _steps_table->scrollTo(_model->index(int(rows.first()), 0));
}

void StepTablePane::_on_selection_changed() {
    // The first selected cell, in the order the selection lists its cells.
    for (const QItemSelectionRange& range : _steps_table->selectionModel()->selection()) {
        if (range.isValid() && !range.isEmpty()) {
            emit current_step_changed(Id(range.topLeft().data(Qt::UserRole).toString()));
            return;
        }
    }
    emit current_step_changed(Id());
}

bool StepTablePane::eventFilter(QObject* watched, QEvent* event) {
    // The view would take Ctrl+Tab for a search by the typed text; it moves on as Tab does.
    if (watched == _steps_table && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) &&
            key->modifiers().testFlag(Qt::ControlModifier)) {
            QKeyEvent plain(QEvent::KeyPress, key->key(),
                            key->modifiers() & ~Qt::KeyboardModifiers(Qt::ControlModifier));
            return QCoreApplication::sendEvent(_steps_table, &plain);
        }
    }
    return QWidget::eventFilter(watched, event);
}
