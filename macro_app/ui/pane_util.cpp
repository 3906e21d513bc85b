#include "pane_util.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QPainter>
#include <QTextLayout>
#include <QVBoxLayout>
#include <algorithm>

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

QComboBox* make_hotkey_box(const QString& shown, QWidget* parent) {
    auto* box = new QComboBox(parent);
    box->setEditable(true);
    for (int n = 1; n <= 12; ++n) box->addItem(QStringLiteral("F%1").arg(n));
    // Also a text that is not one of the items (F13, a named key) stays in the edit field.
    box->setEditText(shown);
    return box;
}
