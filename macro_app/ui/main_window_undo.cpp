#include <QItemSelection>
#include <QItemSelectionModel>
#include <QKeySequence>
#include <QPushButton>
#include <QShortcut>
#include <QTableView>
#include <QToolBar>
#include <QUndoStack>
#include <algorithm>
#include <limits>
#include <optional>

#include "core/hotkeys.h"
#include "core/player.h"
#include "core/recorder.h"
#include "core/storage.h"
#include "main_window.h"
#include "pane_util.h"
#include "platform/memory.h"
#include "step_table_model.h"
#include "step_table_pane.h"

namespace {

qsizetype macro_index(const AppStorage& storage, const Id& macro_id) {
    for (qsizetype i = 0; i < storage.macros.size(); ++i)
        if (storage.macros[i].id == macro_id) return i;
    return -1;
}

// An action on the store. Doing and undoing both exchange what the action holds with what the
// store has, so an action holds only what it replaced (a deleted macro's steps, not a copy).
class StoreCommand : public QUndoCommand {
public:
    using QUndoCommand::QUndoCommand;
    // The steps the action holds now.
    virtual qsizetype held_steps() const = 0;
    // Gives up what the action holds; the stack then drops it unused.
    virtual void release() { setObsolete(true); }
};

class StepsCommand : public StoreCommand {
public:
    StepsCommand(MainWindow& window, const QString& name, const Id& macro_id, StepsEdit edit,
                 QString updated_at, QList<qsizetype> rows_before, QString merge_key,
                 bool from_form)
        : StoreCommand(name),
          _window(window),
          _macro_id(macro_id),
          _edit(std::move(edit)),
          _updated_at(std::move(updated_at)),
          _rows_before(std::move(rows_before)),
          _merge_key(std::move(merge_key)),
          _keep_form(from_form) {}

    void redo() override {
        _window._swap_steps_edit(_macro_id, _edit, _updated_at, _edit.rows_after, _keep_form);
        // Only the first doing comes from the form, which shows the edit already.
        _keep_form = false;
    }
    void undo() override {
        _window._swap_steps_edit(_macro_id, _edit, _updated_at, _rows_before, false);
    }
    int id() const override { return _merge_key.isEmpty() ? -1 : 1; }
    // The first of the joined edits holds the steps and the time from before all of them.
    bool mergeWith(const QUndoCommand* other) override {
        const auto* next = static_cast<const StepsCommand*>(other);
        if (next->_macro_id != _macro_id || next->_merge_key != _merge_key) return false;
        _edit.rows_after = next->_edit.rows_after;
        return true;
    }
    qsizetype held_steps() const override {
        qsizetype n = 0;
        for (const auto& part : _edit.parts) n += part.steps.size();
        return n;
    }
    void release() override {
        _edit = {};
        StoreCommand::release();
    }

private:
    MainWindow& _window;
    Id _macro_id;
    StepsEdit _edit;
    QString _updated_at;
    QList<qsizetype> _rows_before;
    QString _merge_key;
    bool _keep_form;
};

// Puts macros into the list or takes them out: creating, importing and recording do the one,
// deleting the other, and undoing each does the reverse.
class MacroCommand : public StoreCommand {
public:
    // `held`: the macros to put in from `at` on (empty: `macro_ids` are in the list, to take
    // out). `done`: the caller has already put them in, so the first doing does nothing.
    MacroCommand(MainWindow& window, const QString& name, QList<Id> macro_ids, QList<Macro> held,
                 qsizetype at, bool done)
        : StoreCommand(name),
          _window(window),
          _macro_ids(std::move(macro_ids)),
          _held(std::move(held)),
          _at(at),
          _puts_in(!_held.isEmpty() || done),
          _skip(done),
          _current_before(window._current_macro_id) {}

    void redo() override {
        if (std::exchange(_skip, false)) return;
        swap(_puts_in);
    }
    void undo() override { swap(!_puts_in); }
    qsizetype held_steps() const override {
        qsizetype n = 0;
        for (const Macro& macro : _held) n += macro.steps.size();
        return n;
    }
    void release() override {
        _held.clear();
        StoreCommand::release();
    }

private:
    void swap(bool put_in) {
        if (put_in) {
            _window._put_macros(std::exchange(_held, {}), _at, _hotkeys);
            return;
        }
        _at = macro_index(_window.storage, _macro_ids.first());
        if (_at >= 0) _held = _window._take_macros(_macro_ids, _current_before, &_hotkeys);
    }

    MainWindow& _window;
    QList<Id> _macro_ids;
    QList<Macro> _held;
    QStringList _hotkeys;  // the held macros'
    qsizetype _at;
    bool _puts_in;
    bool _skip;
    Id _current_before;
};

class RenameCommand : public StoreCommand {
public:
    RenameCommand(MainWindow& window, const Id& macro_id, QString name, QString updated_at)
        : StoreCommand(QStringLiteral("Переименовать")),
          _window(window),
          _macro_id(macro_id),
          _name(std::move(name)),
          _updated_at(std::move(updated_at)) {}

    void redo() override { swap(); }
    void undo() override { swap(); }
    qsizetype held_steps() const override { return 0; }

private:
    void swap() {
        Macro* macro = _window.storage.find_macro(_macro_id);
        if (!macro) return;
        std::swap(macro->name, _name);
        std::swap(macro->updated_at, _updated_at);
        _window._save_state();
        _window._reload_macro_list();
        _window._select_macro(_macro_id);
    }

    MainWindow& _window;
    Id _macro_id;
    QString _name;
    QString _updated_at;
};

// Puts a job in, takes it out or replaces it: the one job with `job_id` in the store and the one
// the action holds (none for a job not in the store) change places, doing and undoing alike.
class JobCommand : public StoreCommand {
public:
    JobCommand(MainWindow& window, const QString& name, const Id& job_id,
               std::optional<ScheduleJob> held)
        : StoreCommand(name), _window(window), _job_id(job_id), _held(std::move(held)) {}

    void redo() override { swap(); }
    void undo() override { swap(); }
    qsizetype held_steps() const override { return 0; }

private:
    void swap() {
        QList<ScheduleJob>& jobs = _window.storage.jobs;
        std::optional<ScheduleJob> out;
        for (qsizetype i = 0; i < jobs.size(); ++i) {
            if (jobs[i].id == _job_id) {
                out = jobs.takeAt(i);
                _at = i;
                break;
            }
        }
        if (_held) jobs.insert(std::clamp<qsizetype>(_at, 0, jobs.size()), std::move(*_held));
        _held = std::move(out);
        _window._save_state();
        // Done from the jobs table, the change is in sight; taken back or again, maybe not.
        if (std::exchange(_first, false))
            _window._reload_jobs_table();
        else
            _window._show_job(_job_id);
    }

    MainWindow& _window;
    Id _job_id;
    std::optional<ScheduleJob> _held;
    qsizetype _at = std::numeric_limits<qsizetype>::max();  // a new job goes last
    bool _first = true;
};

}  // namespace

void MainWindow::_build_undo(QToolBar* toolbar) {
    // No limit of count: each action holds only what it changed, and _trim_undo_history bounds
    // what they hold together.
    _undo_stack = new QUndoStack(this);
    btn_undo = named(new QPushButton(QStringLiteral("Отменить")), "btn_undo");
    btn_redo = named(new QPushButton(QStringLiteral("Повторить")), "btn_redo");
    toolbar->addWidget(btn_undo);
    toolbar->addWidget(btn_redo);
    connect(btn_undo, &QPushButton::clicked, this, &MainWindow::_undo);
    connect(btn_redo, &QPushButton::clicked, this, &MainWindow::_redo);
    const auto shortcut = [this](const QKeySequence& keys, void (MainWindow::*slot)()) {
        connect(new QShortcut(keys, this), &QShortcut::activated, this, slot);
    };
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Z), &MainWindow::_undo);
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Y), &MainWindow::_redo);
    shortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), &MainWindow::_redo);
    connect(_undo_stack, &QUndoStack::indexChanged, this, &MainWindow::_update_undo_buttons);
    _update_undo_buttons();
}

namespace {

// A recording or a run holds on to macros: the history waits until it ends, as deleting does.
bool busy(const MainWindow& w) {
    return w.recorder->is_recording() || w.player->is_running();
}

// The action that undo would take back, unless its holdings were given up.
const QUndoCommand* undoable(const QUndoStack& stack) {
    const QUndoCommand* c = stack.index() > 0 ? stack.command(stack.index() - 1) : nullptr;
    return c && !c->isObsolete() ? c : nullptr;
}

}  // namespace

void MainWindow::_undo() {
    if (busy(*this) || !undoable(*_undo_stack)) return;
    // Said before it is done, so that a failed save's message, which says more, comes after it.
    _show_final_message(QStringLiteral("Отменено: %1.").arg(_undo_stack->undoText()));
    _undo_stack->undo();
}

void MainWindow::_redo() {
    if (busy(*this) || !_undo_stack->canRedo()) return;
    _show_final_message(QStringLiteral("Повторено: %1.").arg(_undo_stack->redoText()));
    _undo_stack->redo();
}

void MainWindow::_update_undo_buttons() {
    const auto update = [](QPushButton* button, const QString& verb, bool enabled,
                           const QString& text) {
        button->setEnabled(enabled);
        button->setToolTip(enabled ? QStringLiteral("%1: %2").arg(verb, text) : QString());
    };
    const bool idle = !busy(*this);
    update(btn_undo, QStringLiteral("Отменить"), idle && undoable(*_undo_stack),
           _undo_stack->undoText());
    update(btn_redo, QStringLiteral("Повторить"), idle && _undo_stack->canRedo(),
           _undo_stack->redoText());
}

void MainWindow::_trim_undo_history() {
    qsizetype held = 0;
    for (int i = 0; i < _undo_stack->count(); ++i)
        held += static_cast<const StoreCommand*>(_undo_stack->command(i))->held_steps();
    bool released = false;
    // The newest action stays whole: it is the one the user may take back now.
    for (int i = 0; i + 1 < _undo_stack->count() && held > _undo_held_steps; ++i) {
        // The stack owns its actions and hands them out as const only.
        auto* oldest =
            const_cast<StoreCommand*>(static_cast<const StoreCommand*>(_undo_stack->command(i)));
        if (oldest->isObsolete()) continue;
        held -= oldest->held_steps();
        oldest->release();
        released = true;
    }
    if (released) {
        platform::release_free_memory();
        _update_undo_buttons();
    }
}

void MainWindow::_apply_steps_edit(StepsEdit edit, const QString& name, const QString& merge_key,
                                   bool from_form) {
    const Macro* macro = _current_macro();
    if (!macro || edit.empty()) return;
    _undo_stack->push(new StepsCommand(*this, name, macro->id, std::move(edit), now_iso(clock),
                                       _selected_step_rows(), merge_key, from_form));
    _trim_undo_history();
}

void MainWindow::_swap_steps_edit(const Id& macro_id, StepsEdit& edit, QString& updated_at,
                                  const QList<qsizetype>& rows, bool keep_form) {
    Macro* macro = storage.find_macro(macro_id);
    if (!macro) return;
    if (_current_macro_id != macro_id) _select_macro(macro_id);
    const qsizetype count_before = macro->steps.size();
    swap_steps(macro->steps, edit);
    std::swap(macro->updated_at, updated_at);
    _save_state();
    const bool same_rows = macro->steps.size() == count_before;
    if (same_rows)
        // New contents of the same rows: the view keeps its scroll position.
        _steps_model->refresh_cells();
    else
        _reload_steps_table();
    if (keep_form) return;
    QList<qsizetype> shown = rows;
    shown.removeIf([&](qsizetype row) { return row >= macro->steps.size(); });
    // The same selection again changes nothing the form would hear of.
    if (same_rows && !shown.isEmpty() && _selected_step_rows() == shown) {
        _load_step_to_form();
        return;
    }
    QTableView* table = _steps_pane->steps_table;
    QItemSelection selection;
    // One range per run of rows: a range per row would make selecting 100 000 rows slow.
    for (qsizetype i = 0; i < shown.size();) {
        qsizetype j = i;
        while (j + 1 < shown.size() && shown[j + 1] == shown[j] + 1) ++j;
        selection.append(QItemSelectionRange(table->model()->index(int(shown[i]), 0),
                                             table->model()->index(int(shown[j]), 0)));
        i = j + 1;
    }
    table->selectionModel()->select(
        selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    if (!shown.isEmpty()) table->scrollTo(table->model()->index(int(shown.first()), 0));
}

void MainWindow::_insert_macros(QList<Macro> macros, qsizetype at, const QString& name) {
    QList<Id> macro_ids;
    for (const Macro& macro : macros) macro_ids.append(macro.id);
    _undo_stack->push(new MacroCommand(*this, name, std::move(macro_ids), std::move(macros), at,
                                       /*done=*/false));
    _trim_undo_history();
}

void MainWindow::_put_macros(QList<Macro> macros, qsizetype at, const QStringList& bindings) {
    at = std::clamp<qsizetype>(at, 0, storage.macros.size());
    const Id first_id = macros.first().id;
    for (qsizetype i = 0; i < macros.size(); ++i) {
        const Id macro_id = macros[i].id;
        storage.macros.insert(at + i, std::move(macros[i]));
        const QString hotkey = bindings.value(i);
        if (!hotkey.isEmpty() && hotkey_owner(storage.settings, hotkey, macro_id.text()).free())
            _set_macro_hotkey(macro_id, hotkey);
    }
    _save_state();
    _reload_macro_list();
    _select_macro(first_id);
}

QList<Macro> MainWindow::_take_macros(const QList<Id>& macro_ids, const Id& select,
                                      QStringList* bindings) {
    QList<Macro> taken;
    bindings->clear();
    for (const Id& macro_id : macro_ids) {
        const qsizetype at = macro_index(storage, macro_id);
        if (at < 0) continue;
        taken.append(storage.macros.takeAt(at));
        bindings->append(_set_macro_hotkey(macro_id, QString()));
    }
    _save_state();
    _reload_macro_list();
    if (storage.find_macro(select))
        _select_macro(select);
    else if (!storage.macros.isEmpty())
        _select_macro(storage.macros.first().id);
    return taken;
}

void MainWindow::_push_macros_put_in(const QList<Id>& macro_ids, const QString& name) {
    const qsizetype at = macro_ids.isEmpty() ? -1 : macro_index(storage, macro_ids.first());
    if (at < 0) return;
    _undo_stack->push(new MacroCommand(*this, name, macro_ids, {}, at, /*done=*/true));
    _trim_undo_history();
}

void MainWindow::_rename_macro_to(const Id& macro_id, const QString& name) {
    _undo_stack->push(new RenameCommand(*this, macro_id, name, now_iso(clock)));
}

void MainWindow::_change_job(const Id& job_id, std::optional<ScheduleJob> job,
                             const QString& name) {
    _undo_stack->push(new JobCommand(*this, name, job_id, std::move(job)));
}

void MainWindow::_delete_macro_from_list(const Id& macro_id) {
    _undo_stack->push(new MacroCommand(*this, QStringLiteral("Удалить сценарий"), {macro_id}, {}, 0,
                                       /*done=*/false));
    _trim_undo_history();
}
