#include "overlay.h"

#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

namespace {
// The bubble's size before any text is set, and the least it ever takes.
constexpr QSize kLeastSize(260, 52);
}  // namespace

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

    resize(kLeastSize);
}

void Overlay::set_text(const QString& text) {
    label->setText(text);
}

void Overlay::show_top_right() {
    // The bubble takes the size of its text before it is placed, so that the corner is kept from
    // the width it shows with; a short text after a long one gets a small bubble again.
    // Activating the layout first lowers the least size that a longer text had set.
    layout()->activate();
    resize(sizeHint().expandedTo(kLeastSize));
    const QRect g = screen()->availableGeometry();
    move(g.right() - width() - 18, g.top() + 18);
    show();
}
