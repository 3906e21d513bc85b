#pragma once

#include <QObject>
#include <QString>

class QAbstractButton;
class QAction;
class QComboBox;
class QKeySequence;
class QFontMetrics;
class QVBoxLayout;
class QWidget;

// A widget named for the tests, which find it by that name.
template <class W>
W* named(W* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// The layout of a pane or tab page: a column with the given margins.
QVBoxLayout* pane_column(QWidget* pane, int margin);

// The width of the longest word of a text: what it needs where it may wrap at its spaces.
int longest_word_width(const QFontMetrics& metrics, const QString& text);

// Gives the button the pause sign and the words: «⏸ words» when some font draws the sign,
// otherwise the sign drawn as the button's icon, rather than an empty box.
void set_pause_text(QAbstractButton* button, const QString& words);

// Gives the action `keys` that work while `widget` (or a child) has the focus, and that its
// context menu shows.
void add_shortcut(QWidget* widget, QAction* action, const QKeySequence& keys);

// The editable field of a hotkey: F1 to F12 to choose from, any text to type, showing `shown` at
// first. A key pressed in it that does not edit text (F1 to F24, Pause, Insert, …) becomes its
// text.
QComboBox* make_hotkey_box(const QString& shown, QWidget* parent = nullptr);
// Whether the widget is such a field or inside one: the global hotkeys are held back while it has
// the focus.
bool is_hotkey_field(const QWidget* widget);
