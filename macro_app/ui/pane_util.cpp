#include "pane_util.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QHash>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QTextLayout>
#include <QVBoxLayout>
#include <algorithm>

#include "core/util.h"

namespace {

// Whether the font, or one that Qt falls back on, has a glyph for each character of the text.
bool font_draws(const QFont& font, const QString& text) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    if (runs.isEmpty()) return false;
    for (const QGlyphRun& run : runs)
        for (const quint32 glyph : run.glyphIndexes())
            if (glyph == 0) return false;
    return true;
}

// The pause sign: two bars in the button's text colour, as high as a capital letter.
QIcon pause_sign(const QAbstractButton* button) {
    const QFontMetrics metrics(button->font());
    const int side = metrics.capHeight() + 2;
    const qreal ratio = button->devicePixelRatioF();
    QPixmap pixmap(QSize(side, side) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    const QColor colour = button->palette().color(QPalette::ButtonText);
    const qreal bar = side / 3.0;
    painter.fillRect(QRectF(0.3 * bar, 0, bar * 0.9, side), colour);
    painter.fillRect(QRectF(1.8 * bar, 0, bar * 0.9, side), colour);
    return QIcon(pixmap);
}

}  // namespace

QVBoxLayout* pane_column(QWidget* pane, int margin) {
    auto* layout = new QVBoxLayout(pane);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSpacing(6);
    return layout;
}

void set_pause_text(QAbstractButton* button, const QString& words) {
    const QString sign = QStringLiteral("⏸");
    if (font_draws(button->font(), sign)) {
        button->setIcon(QIcon());
        button->setText(sign + u' ' + words);
        return;
    }
    button->setIcon(pause_sign(button));
    button->setText(words);
}

int longest_word_width(const QFontMetrics& metrics, const QString& text) {
    int width = 0;
    for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        width = std::max(width, metrics.size(0, word).width());
    return width;
}

void add_shortcut(QWidget* widget, QAction* action, const QKeySequence& keys) {
    action->setShortcut(keys);
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    widget->addAction(action);
}

namespace {

constexpr const char* kHotkeyField = "vz_hotkey_field";

// The binding of a key that edits no text, else empty: those keys keep their use in the field.
QString captured_binding(int key) {
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return QStringLiteral("Key.f%1").arg(key - Qt::Key_F1 + 1);
    static const QHash<int, const char*> kNamed = {
        {Qt::Key_Pause, "pause"},
        {Qt::Key_ScrollLock, "scroll_lock"},
        {Qt::Key_Print, "print_screen"},
        {Qt::Key_Insert, "insert"},
        {Qt::Key_Menu, "menu"},
        {Qt::Key_MediaTogglePlayPause, "media_play_pause"},
        {Qt::Key_MediaPlay, "media_play_pause"},
        {Qt::Key_MediaNext, "media_next"},
        {Qt::Key_MediaPrevious, "media_previous"},
        {Qt::Key_VolumeUp, "media_volume_up"},
        {Qt::Key_VolumeDown, "media_volume_down"},
        {Qt::Key_VolumeMute, "media_volume_mute"},
    };
    const char* name = kNamed.value(key, nullptr);
    return name ? QStringLiteral("Key.") + QLatin1String(name) : QString();
}

// Puts a pressed key that edits no text into the field.
class HotkeyCapture : public QObject {
public:
    explicit HotkeyCapture(QComboBox* box) : QObject(box), _box(box) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (const QString binding = captured_binding(key->key()); !binding.isEmpty()) {
                _box->setEditText(display_hotkey(binding));
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QComboBox* _box;
};

}  // namespace

QComboBox* make_hotkey_box(const QString& shown, QWidget* parent) {
    auto* box = new QComboBox(parent);
    box->setEditable(true);
    for (int n = 1; n <= 12; ++n) box->addItem(QStringLiteral("F%1").arg(n));
    // Also a text that is not one of the items (F13, a named key) stays in the edit field.
    box->setEditText(shown);
    box->setProperty(kHotkeyField, true);
    auto* capture = new HotkeyCapture(box);
    // The key goes to the field's line edit, or to the box where it has the focus itself.
    box->installEventFilter(capture);
    box->lineEdit()->installEventFilter(capture);
    return box;
}

bool is_hotkey_field(const QWidget* widget) {
    for (; widget; widget = widget->parentWidget())
        if (widget->property(kHotkeyField).toBool()) return true;
    return false;
}
