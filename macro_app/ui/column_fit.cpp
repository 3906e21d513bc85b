/*
 * Keeps a table's columns at the widths a callback gives for the current viewport width. The
 * object filters the events of the table's viewport, whose resizes call refit, and of the header's
 * viewport, whose mouse buttons tell a user's drag from a resize made by code. Once _user_sized is
 * set, refit does nothing. The static helpers measure word-wrapped texts for use in such a
 * callback.
 */
#include "column_fit.h"

#include <QEvent>
#include <QHeaderView>
#include <QStyle>
#include <QTableView>

#include "pane_util.h"

ColumnFit::ColumnFit(QTableView* table, std::function<QList<int>(int room)> widths)
    : QObject(table), _table(table), _viewport(table->viewport()), _widths(std::move(widths)) {
    QHeaderView* header = table->horizontalHeader();
    table->viewport()->installEventFilter(this);
    header->viewport()->installEventFilter(this);
    connect(header, &QHeaderView::sectionResized, this, [this] {
        // sectionResized also comes from setColumnWidth, so a resize counts as the user's only
        // outside refit and with a button held on the header.
        if (!_applying && _pressed) _user_sized = true;
    });
    connect(header, &QHeaderView::sectionHandleDoubleClicked, this, [this] { _user_sized = true; });
}

void ColumnFit::refit() {
    if (_user_sized) return;
    const QList<int> widths = _widths(_table->viewport()->width());
    // setColumnWidth emits sectionResized before it returns, so the flag must be up for the whole
    // loop.
    _applying = true;
    for (int column = 0; column < widths.size(); ++column)
        if (_table->columnWidth(column) != widths[column])
            _table->setColumnWidth(column, widths[column]);
    _applying = false;
}

bool ColumnFit::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _viewport) {
        if (event->type() == QEvent::Resize) refit();
    } else if (event->type() == QEvent::MouseButtonPress) {
        _pressed = true;
    } else if (event->type() == QEvent::MouseButtonRelease) {
        _pressed = false;
    }
    return false;
}

void ColumnFit::wrap_captions(QHeaderView* header) {
    header->setDefaultAlignment(Qt::Alignment(Qt::AlignCenter | Qt::TextWordWrap));
    header->setTextElideMode(Qt::ElideNone);
    const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    header->setMinimumHeight(2 * QFontMetrics(header->font()).height() + 2 * margin);
}

int ColumnFit::cell_width(const QTableView* table, const QString& text) {
    // A cell's text keeps the style's margin on each side, and the grid line takes a pixel.
    const int margin =
        2 * (table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1) + 1;
    return longest_word_width(table->fontMetrics(), text) + margin;
}

int ColumnFit::caption_width(const QTableView* table, int column) {
    const QHeaderView* header = table->horizontalHeader();
    const QString text = header->model()->headerData(column, Qt::Horizontal).toString();
    const QFontMetrics metrics(header->font());
    // The hint makes room for the caption in bold, as a highlighted section shows it; a header
    // that never highlights needs only the plain text.
    QFont bold = header->font();
    bold.setBold(true);
    const QFontMetrics sized(header->highlightSections() ? header->font() : bold);
    // The hint less the full caption leaves the margins and other extras, to which the longest
    // word is added: a hint of 120 with a caption of 90 and a longest word of 50 gives 80.
    return header->sectionSizeHint(column) - sized.size(0, text).width() +
           longest_word_width(metrics, text);
}
