#include "pane_util.h"

#include <QVBoxLayout>

QVBoxLayout* pane_column(QWidget* pane, int margin) {
    auto* layout = new QVBoxLayout(pane);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSpacing(6);
    return layout;
}
