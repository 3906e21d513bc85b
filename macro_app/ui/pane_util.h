#pragma once

#include <QObject>
#include <QString>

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
