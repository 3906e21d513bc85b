#include "overlay.h"

#include <QLabel>
#include <QPainterPath>
#include <QRegion>
#include <QScreen>
#include <QVBoxLayout>

#include "platform/native_window.h"

namespace {

// The bubble's size before any text is set, and the least it ever takes.
constexpr QSize kLeastSize(260, 52);

// Free pixels between the bubble and the edges of its screen's available area.
constexpr int kEdgeGap = 18;

// The bubble shows while the user's keys and the played ones go to another program, so it never
// takes the keyboard focus and has no taskbar button, and the clicks on it reach the window under
// it (a click recorded there is played there). On X11 the window manager leaves it alone
// altogether: icewm, for one, focuses and lists a tool window that only asks not to be focused.
Qt::WindowFlags overlay_flags() {
    Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                            Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput;
#ifndef Q_OS_WIN
    flags |= Qt::X11BypassWindowManagerHint;
#endif
    return flags;
}

}  // namespace

Overlay::Overlay() : QWidget(nullptr) {
    setWindowFlags(overlay_flags());
    // Only the label's rounded box is painted, and showing the bubble never activates it.
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
#ifdef Q_OS_WIN
    // Neither showing nor clicking it activates it, and a tool window has no taskbar button.
    platform::keep_from_activation(winId());
#endif

    _text = QStringLiteral("Режим: —");
    label = new QLabel(_text, this);
    label->setStyleSheet(
        QStringLiteral("QLabel {  color: white;  padding: 10px 12px;  border-radius: 10px;  "
                       "background: rgba(20,20,20,180);  font-size: 12px;}"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->addWidget(label);

    resize(kLeastSize);
}

void Overlay::set_text(const QString& text) {
    _text = text;
    label->setText(text);
}

void Overlay::show_top_right() {
    const QRect g = screen()->availableGeometry();
    // The bubble takes the size of its text before it is placed, so that the corner is kept from
    // the width it shows with; a short text after a long one gets a small bubble again.
    // Activating the layout first lowers the least size that a longer text had set.
    label->setText(_text);
    label->ensurePolished();
    layout()->activate();
    // A text too long for the screen (a job's long name) is cut in the middle, so that the
    // hotkeys at its end still show.
    const int widest = g.width() - 2 * kEdgeGap - 1;
    if (const int over = sizeHint().width() - widest; over > 0) {
        const QFontMetrics metrics = label->fontMetrics();
        label->setText(
            metrics.elidedText(_text, Qt::ElideMiddle, metrics.horizontalAdvance(_text) - over));
        layout()->activate();
    }
    resize(sizeHint().expandedTo(kLeastSize).boundedTo(QSize(widest, QWIDGETSIZE_MAX)));
    // Without a compositing manager the translucent margin around the bubble shows black: the
    // window takes the rounded shape of the label's box (its border radius is 10).
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect().marginsRemoved(layout()->contentsMargins())), 10, 10);
    setMask(QRegion(shape.toFillPolygon().toPolygon()));
    move(g.right() - width() - kEdgeGap, g.top() + kEdgeGap);
    show();
}
