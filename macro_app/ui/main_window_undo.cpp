#include <QKeySequence>
#include <QPushButton>
#include <QShortcut>
#include <QToolBar>
#include <QUndoStack>

#include "main_window.h"
#include "pane_util.h"

void MainWindow::_build_undo(QToolBar* toolbar) {
    _undo_stack = new QUndoStack(this);
    // Each action holds only the steps it changed; a long history still has an end.
    _undo_stack->setUndoLimit(100);
    btn_undo = named(new QPushButton(QStringLiteral("Отменить")), "btn_undo");
    btn_redo = named(new QPushButton(QStringLiteral("Повторить")), "btn_redo");
    toolbar->addWidget(btn_undo);
    toolbar->addWidget(btn_redo);
    connect(btn_undo, &QPushButton::clicked, _undo_stack, &QUndoStack::undo);
    connect(btn_redo, &QPushButton::clicked, _undo_stack, &QUndoStack::redo);
    const auto shortcut = [this](const QKeySequence& keys, auto slot) {
        connect(new QShortcut(keys, this), &QShortcut::activated, _undo_stack, slot);
    };
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Z), &QUndoStack::undo);
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Y), &QUndoStack::redo);
    shortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), &QUndoStack::redo);
    // Each button follows the stack on its own connection, which ends with the button.
    const auto follow = [this](QPushButton* button, const QString& verb,
                               bool (QUndoStack::*can)() const,
                               QString (QUndoStack::*text)() const) {
        const auto update = [this, button, verb, can, text] {
            const bool enabled = (_undo_stack->*can)();
            button->setEnabled(enabled);
            button->setToolTip(enabled ? QStringLiteral("%1: %2").arg(verb, (_undo_stack->*text)())
                                       : QString());
        };
        connect(_undo_stack, &QUndoStack::indexChanged, button, update);
        connect(_undo_stack, &QUndoStack::cleanChanged, button, update);
        update();
    };
    follow(btn_undo, QStringLiteral("Отменить"), &QUndoStack::canUndo, &QUndoStack::undoText);
    follow(btn_redo, QStringLiteral("Повторить"), &QUndoStack::canRedo, &QUndoStack::redoText);
}
