#include "message_bar.h"

#include <QPaintEvent>
#include <QPainter>
#include <QStyleOption>
#include <algorithm>

MessageBar::MessageBar(QWidget* parent) : QStatusBar(parent) {
    connect(this, &QStatusBar::messageChanged, this, &MessageBar::_update_tooltip);
}

QString MessageBar::shown_message() const {
    // One line: a message with line breaks would otherwise be drawn on top of itself.
    return fontMetrics().elidedText(currentMessage().simplified(), Qt::ElideRight,
                                    _message_rect().width());
}

// What QStatusBar draws, with the message cut to its room.
void MessageBar::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    QStyleOption panel;
    panel.initFrom(this);
    style()->drawPrimitive(QStyle::PE_PanelStatusBar, &panel, &p, this);
    const bool have_message = !currentMessage().isEmpty();
    for (QWidget* item : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!item->isVisible() || item->isWindow()) continue;
        const QRect frame = item->geometry().adjusted(-2, -1, 2, 1);
        if (!event->rect().intersects(frame)) continue;
        QStyleOption opt(0);
        opt.rect = frame;
        opt.palette = palette();
        opt.state = QStyle::State_None;
        style()->drawPrimitive(QStyle::PE_FrameStatusBarItem, &opt, &p, item);
    }
    if (!have_message) return;
    p.setPen(palette().windowText().color());
    p.drawText(_message_rect(), Qt::AlignLeading | Qt::AlignVCenter | Qt::TextSingleLine,
               shown_message());
}

void MessageBar::resizeEvent(QResizeEvent* event) {
    QStatusBar::resizeEvent(event);
    _update_tooltip();
}

// As QStatusBar places its message: from 6 px to 2 px before the first permanent widget.
QRect MessageBar::_message_rect() const {
    int right = width() - 12;
    for (QWidget* item : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (item->isVisible() && !item->isWindow()) right = std::min(right, item->x() - 2);
    return QRect(6, 0, std::max(0, right - 6), height());
}

void MessageBar::_update_tooltip() {
    const QString message = currentMessage();
    setToolTip(shown_message() == message ? QString() : message);
}
