#include "pane_util.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QVBoxLayout>
#include <algorithm>

QVBoxLayout* pane_column(QWidget* pane, int margin) {
    auto* layout = new QVBoxLayout(pane);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSpacing(6);
    return layout;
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
