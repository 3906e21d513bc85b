#pragma once

#include <QWidget>

class QLabel;

// A small frameless bubble above every window that says what is running and which hotkeys stop
// and pause it. Top-level (no parent); shown and hidden, never closed while the window lives.
class Overlay : public QWidget {
    Q_OBJECT

public:
    Overlay();

    void set_text(const QString& text);
    // The text in full, also while the label shows it cut.
    const QString& text() const { return _text; }
    // Places the bubble in the top right corner of its screen's available area and shows it.
    void show_top_right();

    QLabel* label = nullptr;

private:
    QString _text;  // in full; the label shows it cut when the screen is too narrow for it
};
