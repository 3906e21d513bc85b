#pragma once

#include <QStatusBar>

// The window's status bar. A message too long for the room left of the permanent widgets ends in
// «…» instead of running under them, and its whole text is the bar's tooltip.
class MessageBar : public QStatusBar {
    Q_OBJECT

public:
    explicit MessageBar(QWidget* parent = nullptr);

    // The message as it is drawn now.
    QString shown_message() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QRect _message_rect() const;
    void _update_tooltip();
};
