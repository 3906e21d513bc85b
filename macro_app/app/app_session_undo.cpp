#include <QUndoStack>
#include <algorithm>
#include <limits>
#include <optional>

#include "app_session.h"
#include "core/hotkeys.h"
#include "platform/memory.h"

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
    StepsCommand(AppSession& session, const QString& name, const Id& macro_id, StepsEdit edit,
                 QString updated_at, QList<qsizetype> rows_before, QString merge_key,
                 bool from_form)
        : StoreCommand(name),
          _session(session),
          _macro_id(macro_id),
          _edit(std::move(edit)),
          _updated_at(std::move(updated_at)),
          _rows_before(std::move(rows_before)),
          _merge_key(std::move(merge_key)),
          _keep_form(from_form) {}

    void redo() override {
        _session.swap_steps_edit(_macro_id, _edit, _updated_at, _edit.rows_after, _keep_form);
        // Only the first doing comes from the form, which shows the edit already.
        _keep_form = false;
    }
    void undo() override {
        _session.swap_steps_edit(_macro_id, _edit, _updated_at, _rows_before, false);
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
    AppSession& _session;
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
    MacroCommand(AppSession& session, const QString& name, QList<Id> macro_ids, QList<Macro> held,
                 qsizetype at, bool done)
        : StoreCommand(name),
          _session(session),
          _macro_ids(std::move(macro_ids)),
          _held(std::move(held)),
          _at(at),
          _puts_in(!_held.isEmpty() || done),
          _skip(done),
          _current_before(session.current_macro_id()) {}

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
            _session.put_macros(std::exchange(_held, {}), _at, _hotkeys);
            return;
        }
        _at = macro_index(_session.storage, _macro_ids.first());
        if (_at >= 0) _held = _session.take_macros(_macro_ids, _current_before, &_hotkeys);
    }

    AppSession& _session;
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
    RenameCommand(AppSession& session, const Id& macro_id, QString name, QString updated_at)
        : StoreCommand(QStringLiteral("Переименовать")),
          _session(session),
          _macro_id(macro_id),
          _name(std::move(name)),
          _updated_at(std::move(updated_at)) {}

    void redo() override { swap(); }
    void undo() override { swap(); }
    qsizetype held_steps() const override { return 0; }

private:
    void swap() {
        Macro* macro = _session.storage.find_macro(_macro_id);
        if (!macro) return;
        std::swap(macro->name, _name);
        std::swap(macro->updated_at, _updated_at);
        _session.save();
        emit _session.macros_changed(_macro_id);
    }

    AppSession& _session;
    Id _macro_id;
    QString _name;
    QString _updated_at;
};

// Puts a job in, takes it out or replaces it: the one job with `job_id` in the store and the one
// the action holds (none for a job not in the store) change places, doing and undoing alike.
class JobCommand : public StoreCommand {
public:
    JobCommand(AppSession& session, const QString& name, const Id& job_id,
               std::optional<ScheduleJob> held)
        : StoreCommand(name), _session(session), _job_id(job_id), _held(std::move(held)) {}

    void redo() override { swap(); }
    void undo() override { swap(); }
    qsizetype held_steps() const override { return 0; }

private:
    void swap() {
        QList<ScheduleJob>& jobs = _session.storage.jobs;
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
        _session.save();
        // Done from the jobs table, the change is in sight; taken back or again, maybe not.
        emit _session.jobs_changed(_job_id, std::exchange(_first, false));
    }

    AppSession& _session;
    Id _job_id;
    std::optional<ScheduleJob> _held;
    qsizetype _at = std::numeric_limits<qsizetype>::max();  // a new job goes last
    bool _first = true;
};

}  // namespace

namespace {

// The action that undo would take back, unless its holdings were given up.
const QUndoCommand* undoable(const QUndoStack& stack) {
    const QUndoCommand* c = stack.index() > 0 ? stack.command(stack.index() - 1) : nullptr;
    return c && !c->isObsolete() ? c : nullptr;
}

}  // namespace

bool AppSession::can_undo() const {
    return !busy() && undoable(*_undo_stack);
}

bool AppSession::can_redo() const {
    return !busy() && _undo_stack->canRedo();
}

QString AppSession::undo_text() const {
    return _undo_stack->undoText();
}

QString AppSession::redo_text() const {
    return _undo_stack->redoText();
}

int AppSession::history_size() const {
    return _undo_stack->count();
}

void AppSession::undo() {
    if (can_undo()) _undo_stack->undo();
}

void AppSession::redo() {
    if (can_redo()) _undo_stack->redo();
}

void AppSession::_trim_history() {
    qsizetype held = 0;
    for (int i = 0; i < _undo_stack->count(); ++i)
        held += static_cast<const StoreCommand*>(_undo_stack->command(i))->held_steps();
    bool released = false;
    // The newest action stays whole: it is the one the user may take back now.
    for (int i = 0; i + 1 < _undo_stack->count() && held > undo_held_steps; ++i) {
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
        emit history_changed();
    }
}

void AppSession::apply_steps_edit(const Id& macro_id, StepsEdit edit, const QString& name,
                                  const QList<qsizetype>& rows_before, const QString& merge_key,
                                  bool from_form) {
    if (!storage.find_macro(macro_id) || edit.empty()) return;
    _undo_stack->push(new StepsCommand(*this, name, macro_id, std::move(edit), now_iso(clock),
                                       rows_before, merge_key, from_form));
    _trim_history();
}

void AppSession::swap_steps_edit(const Id& macro_id, StepsEdit& edit, QString& updated_at,
                                 const QList<qsizetype>& rows, bool keep_form) {
    Macro* macro = storage.find_macro(macro_id);
    if (!macro) return;
    emit steps_changing(macro_id);
    const qsizetype count_before = macro->steps.size();
    swap_steps(macro->steps, edit);
    std::swap(macro->updated_at, updated_at);
    save();
    emit steps_changed(macro_id, macro->steps.size() == count_before, rows, keep_form);
}

void AppSession::insert_macros(QList<Macro> macros, qsizetype at, const QString& name) {
    QList<Id> macro_ids;
    for (const Macro& macro : macros) macro_ids.append(macro.id);
    _undo_stack->push(new MacroCommand(*this, name, std::move(macro_ids), std::move(macros), at,
                                       /*done=*/false));
    _trim_history();
}

void AppSession::put_macros(QList<Macro> macros, qsizetype at, const QStringList& bindings) {
    at = std::clamp<qsizetype>(at, 0, storage.macros.size());
    const Id first_id = macros.first().id;
    for (qsizetype i = 0; i < macros.size(); ++i) {
        const Id macro_id = macros[i].id;
        storage.macros.insert(at + i, std::move(macros[i]));
        const QString hotkey = bindings.value(i);
        if (!hotkey.isEmpty() && hotkey_owner(storage.settings, hotkey, macro_id.text()).free())
            set_macro_hotkey(macro_id, hotkey);
    }
    save();
    emit macros_changed(first_id);
}

QList<Macro> AppSession::take_macros(const QList<Id>& macro_ids, const Id& select,
                                     QStringList* bindings) {
    QList<Macro> taken;
    bindings->clear();
    for (const Id& macro_id : macro_ids) {
        const qsizetype at = macro_index(storage, macro_id);
        if (at < 0) continue;
        taken.append(storage.macros.takeAt(at));
        bindings->append(set_macro_hotkey(macro_id, QString()));
    }
    save();
    if (storage.find_macro(select))
        emit macros_changed(select);
    else if (!storage.macros.isEmpty())
        emit macros_changed(storage.macros.first().id);
    else
        emit macros_changed({});
    return taken;
}

void AppSession::push_macros_put_in(const QList<Id>& macro_ids, const QString& name) {
    const qsizetype at = macro_ids.isEmpty() ? -1 : macro_index(storage, macro_ids.first());
    if (at < 0) return;
    _undo_stack->push(new MacroCommand(*this, name, macro_ids, {}, at, /*done=*/true));
    _trim_history();
}

void AppSession::rename_macro(const Id& macro_id, const QString& name) {
    _undo_stack->push(new RenameCommand(*this, macro_id, name, now_iso(clock)));
}

void AppSession::change_job(const Id& job_id, std::optional<ScheduleJob> job, const QString& name) {
    _undo_stack->push(new JobCommand(*this, name, job_id, std::move(job)));
}

void AppSession::delete_macro(const Id& macro_id) {
    _undo_stack->push(new MacroCommand(*this, QStringLiteral("Удалить сценарий"), {macro_id}, {}, 0,
                                       /*done=*/false));
    _trim_history();
}
