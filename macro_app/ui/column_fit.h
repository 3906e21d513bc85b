#pragma once

#include <QList>
#include <QObject>
#include <functional>

class QHeaderView;
class QTableView;

// Sets a table's column widths to fill its visible width, again whenever that width changes (the
// pane is resized, the vertical scroll bar comes or goes) or refit() is called, until the user
// drags a column: from then on the widths are the user's.
class ColumnFit : public QObject {
    Q_OBJECT

public:
    // `widths` gives the width of every column for the room the table has.
    ColumnFit(QTableView* table, std::function<QList<int>(int room)> widths);

    void refit();

    // Captions wrap at their spaces, in a header two lines high, rather than being cut.
    static void wrap_captions(QHeaderView* header);
    // The width a cell needs for `text` wrapped at its spaces: its longest word.
    static int cell_width(const QTableView* table, const QString& text);
    // The same for a column's caption.
    static int caption_width(const QTableView* table, int column);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QTableView* _table;
    // Compared, never called: the filter still sees the viewport's events while the table is
    // being destroyed, when the table is no longer a scroll area.
    const QObject* _viewport;
    std::function<QList<int>(int)> _widths;
    bool _applying = false;
    bool _pressed = false;
    bool _user_sized = false;
};
