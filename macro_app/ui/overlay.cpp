#include "overlay.h"

#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

Overlay::Overlay() : QWidget(nullptr) {
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    // Only the label's rounded box is painted, and showing the bubble never steals the focus.
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);

    label = new QLabel(QStringLiteral("Режим: —"), this);
    label->setStyleSheet(
        QStringLiteral("QLabel {  color: white;  padding: 10px 12px;  border-radius: 10px;  "
                       "background: rgba(20,20,20,180);  font-size: 12px;}"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->addWidget(label);

    resize(260, 52);
}

void Overlay::set_text(const QString& text) {
    label->setText(text);
}

void Overlay::show_top_right() {
    // A new text may need a wider bubble: let the layout grow it first, so that the corner is
    // kept from the width it will show with instead of pushing it past the screen's edge.
    layout()->activate();
    const QRect g = screen()->availableGeometry();
    move(g.right() - width() - 18, g.top() + 18);
    show();
}
