#include "pane_util.h"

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
