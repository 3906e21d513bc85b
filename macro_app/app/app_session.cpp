#include "app_session.h"

#include <QSignalBlocker>
#include <QUndoStack>

#include "core/hotkeys.h"
#include "core/player.h"
#include "core/recorder.h"
#include "core/scheduler.h"
#include "core/settings.h"
#include "core/util.h"
#include "core/window_binding.h"
#include "platform/input.h"

AppSession::AppSession(AppStorage storage_, platform::InputBackend& backend_, Clock& clock_,
                       QObject* parent)
    : QObject(parent),
      storage(std::move(storage_)),
      backend(backend_),
      clock(clock_),
      player(new Player(backend, clock, this)),
      recorder(new Recorder(
          backend, clock, [this](const Id& id) { return storage.find_macro(id); },
          compute_ignore_keys(storage.settings), this)),
      hotkeys(new Hotkeys(backend, hotkey_bindings_from_settings(storage.settings), this)),
      scheduler(new Scheduler(storage, clock, this)),
      // No limit of count: each action holds only what it changed, and _trim_history bounds
      // what they hold together.
      _undo_stack(new QUndoStack(this)) {
    player->set_release_held_after_stop(settings::release_held_after_stop.read(storage.settings));
    player->set_window_playback(window_playback(storage.settings));
    apply_macro_hotkeys();
    connect(_undo_stack, &QUndoStack::indexChanged, this, &AppSession::history_changed);
}

// The parts go while the store they refer to is there, the history first.
AppSession::~AppSession() {
    disconnect(_undo_stack, nullptr, this, nullptr);
    delete _undo_stack;
    delete player;
    delete recorder;
    delete hotkeys;
    delete scheduler;
}

namespace {

// Taking down goes on whatever one of its steps throws.
template <typename F>
void guarded(F&& step) {
    try {
        step();
    } catch (...) {
    }
}

}  // namespace

void AppSession::start() {
    _input_problem = QString::fromStdString(backend.unavailable_reason());
    if (!hotkeys->start() && _input_problem.isEmpty()) _input_problem = hotkeys->last_error();
    scheduler->start();
}

void AppSession::stop() {
    guarded([this] {
        if (recorder->is_recording()) recorder->stop();
    });
    PlayerWorker* worker = nullptr;
    guarded([this, &worker] { worker = player->worker(); });
    if (worker) {
        // Apart, so that a failed request does not skip the wait.
        guarded([worker] {
            if (worker->isRunning()) worker->request_stop();
        });
        guarded([worker] { worker->wait(QDeadlineTimer(2000)); });
    }
    guarded([this] { hotkeys->stop(); });
    guarded([this] { scheduler->stop(); });
}

bool AppSession::busy() const {
    return recorder->is_recording() || player->is_running();
}

bool AppSession::save() {
    QString error;
    const bool saved = storage.save(&error);
    const bool changed = saved == _last_save_failed;
    _last_save_failed = !saved;
    if (changed) emit save_state_changed();
    if (!saved) emit save_failed(error);
    return saved;
}

void AppSession::apply_macro_hotkeys() {
    hotkeys->set_macro_bindings(settings::macro_hotkeys.read(storage.settings));
}

QString AppSession::set_macro_hotkey(const Id& macro_id, const QString& binding) {
    MacroHotkeys macro_hotkeys = settings::macro_hotkeys.read(storage.settings);
    QString before = macro_hotkeys.value(macro_id.text());
    if (before == binding) return before;
    if (binding.isEmpty())
        macro_hotkeys.remove(macro_id.text());
    else
        macro_hotkeys.insert(macro_id.text(), binding);
    settings::macro_hotkeys.write(storage.settings, macro_hotkeys);
    apply_macro_hotkeys();
    return before;
}

bool AppSession::play_for_command(const Macro& macro, double speed, int loops, int between_ms,
                                  int start_step_index) {
    if (busy()) return false;
    emit play_requested({macro}, QStringLiteral("Командная строка: ") + shown_name(macro.name),
                        speed, loops, between_ms, start_step_index);
    return true;
}

void AppSession::save_for_session_end() {
    if (recorder->is_recording()) {
        recorder->stop();
    } else {
        save();
    }
}

void AppSession::save_before_forced_end() {
    // The display may have gone: nothing here touches it, since stopping the listeners would
    // wait on a lost connection and hiding the icon crashes. Each step recorded so far is saved.
    const QSignalBlocker quiet(recorder);
    recorder->append_queued();
    storage.save();
}
