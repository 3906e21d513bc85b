#include "recorder.h"

#include <cstdlib>

#include "clock.h"
#include "hotkeys.h"
#include "listeners.h"
#include "window_binding.h"
#include "window_lookups.h"

namespace {

// A fall of the wall clock against the monotonic one by more than this is the clock set back.
constexpr int64_t kSetBackUs = 1000;
// Readings of the two clocks further apart than this are taken again.
constexpr int64_t kOffsetReadUs = 200;
// A window lookup takes a few milliseconds and is done long before the hand-over delay is over;
// one that has not come back this long after its event is given up, and its step plays by screen
// position. Counted from the event, so that a stop waits for a hung desktop once, not per step.
constexpr int kLookupWaitMs = 500;

// How far the wall clock is ahead of the monotonic one. Read between two monotonic readings, so
// that a thread held up between the readings does not pass for a clock set back.
int64_t wall_offset_us(const Clock& clock) {
    int64_t offset = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int64_t before = clock.monotonic_us();
        const int64_t wall = clock.wall_us();
        const int64_t after = clock.monotonic_us();
        offset = wall - (before + (after - before) / 2);
        if (after - before <= kOffsetReadUs) break;
    }
    return offset;
}

}  // namespace

QString key_to_str(const platform::Key& key) {
    if (key.kind == platform::Key::Kind::character && !key.name.empty())
        return QString::fromStdString(key.name);
    return hotkey_name(key);
}

Recorder::Recorder(platform::InputBackend& backend, Clock& clock, MacroLookup find_macro,
                   const QSet<QString>& ignore_keys, QObject* parent)
    : QObject(parent),
      _backend(backend),
      _clock(clock),
      _find_macro(std::move(find_macro)),
      _ignore_keys(ignore_keys.isEmpty()
                       ? QSet<QString>{QString::fromLatin1(settings::hotkey_record.default_value),
                                       QString::fromLatin1(settings::hotkey_stop.default_value)}
                       : ignore_keys),
      _lookup_wait_ms(kLookupWaitMs) {
    _drain_timer.setSingleShot(true);
    connect(&_drain_timer, &QTimer::timeout, this, [this] { _drain(false); });
}

Recorder::~Recorder() {
    _stop_listeners();
}

namespace {

std::unique_ptr<WindowLookups> start_lookups(platform::InputBackend& backend) {
    try {
        if (std::unique_ptr<platform::DesktopWindows> windows = backend.create_desktop_windows())
            return std::make_unique<WindowLookups>(std::move(windows));
    } catch (const std::exception&) {
        // Recording goes on without windows: its steps play by screen position.
    }
    return nullptr;
}

}  // namespace

void Recorder::set_ignore_keys(const QSet<QString>& keys) {
    std::lock_guard lock(_keyboard.lock);
    _ignore_keys = keys;
}

QSet<QString> Recorder::ignore_keys() const {
    std::lock_guard lock(_keyboard.lock);
    return _ignore_keys;
}

bool Recorder::include_mouse_move() const {
    std::lock_guard lock(_mouse.lock);
    return _include_mouse_move;
}

void Recorder::set_include_mouse_move(bool on) {
    std::lock_guard lock(_mouse.lock);
    _include_mouse_move = on;
}

qint64 Recorder::move_threshold_px() const {
    std::lock_guard lock(_mouse.lock);
    return _move_threshold_px;
}

void Recorder::set_move_threshold_px(qint64 px) {
    std::lock_guard lock(_mouse.lock);
    _move_threshold_px = px;
}

qint64 Recorder::move_min_interval_ms() const {
    std::lock_guard lock(_mouse.lock);
    return _move_min_interval_ms;
}

void Recorder::set_move_min_interval_ms(qint64 ms) {
    std::lock_guard lock(_mouse.lock);
    _move_min_interval_ms = ms;
}

bool Recorder::is_recording() const {
    std::lock_guard lock(_mouse.lock);
    return _is_recording;
}

bool Recorder::start_new(Macro& macro) {
    if (is_recording()) return false;
    _macro_id = macro.id;
    macro.steps.clear();
    macro.updated_at = now_iso(_clock);
    _last_ts = _clock.wall_us();
    _last_offset_us = wall_offset_us(_clock);
    _last_key_window = 0;
    std::unique_ptr<WindowLookups> lookups = _note_windows ? start_lookups(_backend) : nullptr;
    {
        std::scoped_lock lock(_mouse.lock, _keyboard.lock);
        _last_move_ts.reset();
        _last_move_pos.reset();
        _focus_asked_at.reset();
        _lookups = std::move(lookups);
    }

    using platform::EventTime;
    _last_error.clear();
    _m_listener = start_listener(
        _backend,
        [this](platform::InputBackend& backend) {
            return backend.create_mouse_listener(
                {[this](int x, int y, EventTime at) { _on_move(x, y, at); },
                 [this](int x, int y, const std::string& button, bool down, EventTime at) {
                     _on_click(x, y, button, down, at);
                 },
                 [this](int x, int y, int dx, int dy, EventTime at) {
                     _on_scroll(x, y, dx, dy, at);
                 }});
        },
        &_last_error);
    if (_m_listener) {
        _k_listener = start_listener(
            _backend,
            [this](platform::InputBackend& backend) {
                return backend.create_keyboard_listener(
                    {[this](const platform::Key& key, EventTime at) { _on_key(key, true, at); },
                     [this](const platform::Key& key, EventTime at) { _on_key(key, false, at); }});
            },
            &_last_error);
    }
    if (!_k_listener) {
        _stop_listeners();
        _lookups.reset();
        emit status(QStringLiteral("Запись невозможна: ") + _last_error);
        return false;
    }

    {
        std::scoped_lock lock(_mouse.lock, _keyboard.lock);
        _is_recording = true;
    }
    emit recording_started();
    emit status(QStringLiteral("Запись: активна (F10 — стоп)"));
    return true;
}

void Recorder::stop() {
    if (!is_recording()) return;
    _stop_listeners();
    {
        std::scoped_lock lock(_mouse.lock, _keyboard.lock);
        _is_recording = false;
    }
    _drain_timer.stop();
    _drain(true);
    _lookups.reset();
    if (Macro* macro = _find_macro(_macro_id)) {
        // The list grew ahead of the steps while recording; a long recording keeps only its steps.
        macro->steps.squeeze();
        macro->updated_at = now_iso(_clock);
    }
    emit status(QStringLiteral("Запись: остановлена"));
    emit recording_stopped(_macro_id);
}

void Recorder::_stop_listeners() {
    // Without the inboxes' locks: a callback may be waiting for one while its listener is being
    // joined.
    stop_listener(_m_listener);
    stop_listener(_k_listener);
}

int64_t Recorder::_now_us(platform::EventTime at) const {
    return at != 0 ? at : _clock.wall_us();
}

bool Recorder::_enqueue(Inbox& inbox, int64_t time_us, std::optional<Step> step, uint64_t lookup) {
    inbox.queue.push_back(Pending{time_us, wall_offset_us(_clock), std::chrono::steady_clock::now(),
                                  std::move(step), lookup});
    return inbox.queue.size() == 1;
}

bool Recorder::_queue_step(Inbox& inbox, StepType type, int64_t time_us, Json params,
                           uint64_t lookup) {
    Step step;
    step.type = type;
    step.params = std::move(params);
    return _enqueue(inbox, time_us, std::move(step), lookup);
}

void Recorder::_on_move(int x, int y, platform::EventTime at) {
    bool first;
    {
        std::lock_guard lock(_mouse.lock);
        if (!_is_recording || !_include_mouse_move) return;
        const int64_t now = _now_us(at);
        // A clock set back passes the time test rather than holding moves back until it has
        // caught up again.
        if (_last_move_ts && now >= *_last_move_ts &&
            (now - *_last_move_ts) / 1000 < _move_min_interval_ms)
            return;
        if (_last_move_pos && std::llabs(int64_t{x} - _last_move_pos->first) +
                                      std::llabs(int64_t{y} - _last_move_pos->second) <
                                  _move_threshold_px)
            return;
        _last_move_ts = now;
        _last_move_pos = {x, y};
        first = _queue_step(_mouse, StepType::MOUSE_MOVE, now, Json{{"x", x}, {"y", y}});
    }
    if (first) _request_drain();
}

void Recorder::_on_click(int x, int y, const std::string& button, bool down,
                         platform::EventTime at) {
    bool first;
    {
        std::lock_guard lock(_mouse.lock);
        if (!_is_recording) return;
        first = _queue_step(_mouse, down ? StepType::MOUSE_PRESS : StepType::MOUSE_RELEASE,
                            _now_us(at), Json{{"x", x}, {"y", y}, {"button", button}},
                            _lookups ? _lookups->at_point(x, y) : 0);
    }
    if (first) _request_drain();
}

void Recorder::_on_scroll(int x, int y, int dx, int dy, platform::EventTime at) {
    bool first;
    {
        std::lock_guard lock(_mouse.lock);
        if (!_is_recording) return;
        first = _queue_step(_mouse, StepType::MOUSE_SCROLL, _now_us(at),
                            Json{{"x", x}, {"y", y}, {"dx", dx}, {"dy", dy}},
                            _lookups ? _lookups->at_point(x, y) : 0);
    }
    if (first) _request_drain();
}

void Recorder::_on_key(const platform::Key& key, bool down, platform::EventTime at) {
    const QString s = key_to_str(key);
    bool first;
    {
        std::lock_guard lock(_keyboard.lock);
        if (!_is_recording) return;
        const int64_t now = _now_us(at);
        if (_ignore_keys.contains(s))
            first = _enqueue(_keyboard, now, std::nullopt);  // the next step counts from this event
        else
            first =
                _queue_step(_keyboard, down ? StepType::KEY_PRESS : StepType::KEY_RELEASE, now,
                            Json{{"key", s.toStdString()}}, down && _lookups ? _focus_lookup() : 0);
    }
    if (first) _request_drain();
}

uint64_t Recorder::_focus_lookup() {
    // Typing hands nothing over while the focus stays where the last key press found it.
    const std::optional<uint64_t> moves = _lookups->focus_moves();
    if (moves && moves == _focus_asked_at) return 0;
    const uint64_t ticket = _lookups->focus();
    if (ticket) _focus_asked_at = moves;
    return ticket;
}

void Recorder::_request_drain() {
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (_handover_delay_ms <= 0)
                _drain(false);
            else if (!_drain_timer.isActive())
                _drain_timer.start(_handover_delay_ms);
        },
        Qt::QueuedConnection);
}

qint64 Recorder::_delay_ms(const Pending& event) {
    if (event.offset_us < _last_offset_us - kSetBackUs) {
        // The wall clock was set back: this step counts from itself, the next ones as usual.
        _last_ts = event.time_us;
        _last_offset_us = event.offset_us;
        return 0;
    }
    const int64_t elapsed = event.time_us - _last_ts;
    // A late report of the other listener, which happened before steps already appended.
    if (elapsed < 0) return 0;
    // The clock moves on by whole milliseconds only: the fraction that truncation drops is
    // counted into the next delay, so the delays add up to the elapsed time.
    const int64_t ms = elapsed / 1000;
    _last_ts += ms * 1000;
    _last_offset_us = event.offset_us;
    return ms;
}

void Recorder::_drain(bool everything) {
    using namespace std::chrono;
    const steady_clock::time_point now = steady_clock::now();
    const milliseconds wait(_handover_delay_ms);
    std::optional<steady_clock::time_point> next;
    {
        std::scoped_lock lock(_mouse.lock, _keyboard.lock);
        // The two inboxes in the order of the events' times on the monotonic clock, so that a
        // wall clock set back meanwhile does not reorder them; of two at the same time, the one
        // queued first. A listener's own events keep the order it reported them in.
        const auto mono = [](const Pending& e) { return e.time_us - e.offset_us; };
        for (;;) {
            std::deque<Pending>* from = nullptr;
            for (std::deque<Pending>* queue : {&_mouse.queue, &_keyboard.queue}) {
                if (queue->empty()) continue;
                const Pending& head = queue->front();
                if (!from || mono(head) < mono(from->front()) ||
                    (mono(head) == mono(from->front()) && head.queued < from->front().queued))
                    from = queue;
            }
            if (!from) break;
            if (!everything && now - from->front().queued < wait) {
                next = from->front().queued + wait;
                break;
            }
            _batch.push_back(std::move(from->front()));
            from->pop_front();
        }
    }
    if (next) _drain_timer.start(ceil<milliseconds>(*next - now));

    // One event at a time from a member batch: a handler of step_recorded may stop the recording
    // (which appends the rest first) or change the store's list of macros.
    while (!_batch.empty()) {
        Pending event = std::move(_batch.front());
        _batch.pop_front();
        const qint64 delay = _delay_ms(event);
        if (!event.step) continue;
        // Taken whatever becomes of the step, so that its slot is free again.
        if (event.lookup) _note_window(*event.step, event);
        Macro* macro = _find_macro(_macro_id);
        if (!macro) continue;
        event.step->delay_ms = delay;
        macro->steps.append(*event.step);
        emit step_recorded(*event.step);
    }
}

void Recorder::_note_window(Step& step, const Pending& event) {
    const auto [in_time, window] =
        _lookups->take(event.lookup, event.queued + std::chrono::milliseconds(_lookup_wait_ms));
    Json& params = step.params;
    if (step.type == StepType::KEY_PRESS) {
        if (!in_time) {
            // The focus is not known: the next key press asks again.
            std::lock_guard lock(_keyboard.lock);
            _focus_asked_at.reset();
            return;
        }
        // Only where the focus moved: a typed text would otherwise carry its window on every key.
        const uint64_t handle = window ? window->handle : 0;
        if (handle == _last_key_window) return;
        _last_key_window = handle;
        if (window) params[kWindowParam] = key_window_param(*window);
        return;
    }
    if (!window) return;
    params[kWindowParam] =
        pointer_window_param(*window, params["x"].get<int>(), params["y"].get<int>());
}
