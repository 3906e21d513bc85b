#pragma once

#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "model.h"
#include "platform/input.h"
#include "settings.h"

class Clock;
class WindowLookups;

// The key string of a reported key: its character, "Key." and its special-key name, or its
// textual form.
QString key_to_str(const platform::Key& key);

// Records global mouse and keyboard input into a macro of the store.
//
// The macro is not held by reference: the store's list may reallocate while recording (a new
// macro inserted at the top), so the recorder keeps the macro's identifier and finds the macro
// through `find_macro` whenever it appends. Steps for a macro that has gone from the store are
// dropped.
//
// Threads: every public function runs on the GUI thread, and every signal is emitted there. The
// listener callbacks only measure, build the step and queue it in their listener's own inbox,
// under that inbox's lock, so the two listeners never wait for each other; the GUI thread
// appends the queued steps in one pass per drain.
//
// Order: the mouse and the keyboard listener report on threads of their own, and a platform may
// hand events over late and in bunches (X11 does), so one listener's events can reach the
// recorder after later events of the other. Each inbox keeps its listener's order; the drain
// takes the two in the order of the events' times, and a queued step waits `handover_delay_ms`
// before it is appended, so that events of the other listener that happened earlier can still
// be put before it. The delays are measured between consecutive events in that order.
class Recorder : public QObject {
    Q_OBJECT

public:
    using MacroLookup = std::function<Macro*(const Id&)>;

    static constexpr int kDefaultHandoverDelayMs = 50;

    // An empty `ignore_keys` ignores the default record and stop hotkeys.
    Recorder(platform::InputBackend& backend, Clock& clock, MacroLookup find_macro,
             const QSet<QString>& ignore_keys = {}, QObject* parent = nullptr);
    ~Recorder() override;

    // Key presses and releases whose key string is in `keys` are not recorded (an empty set
    // ignores nothing). Safe while recording.
    void set_ignore_keys(const QSet<QString>& keys);
    QSet<QString> ignore_keys() const;

    // Move options; the mouse callbacks read them under their lock, so they may be set at any
    // time.
    bool include_mouse_move() const;
    void set_include_mouse_move(bool on);
    qint64 move_threshold_px() const;
    void set_move_threshold_px(qint64 px);
    qint64 move_min_interval_ms() const;
    void set_move_min_interval_ms(qint64 ms);

    // How long a queued step waits for earlier events of the other listener (real time). 0
    // appends at the next turn of the event loop.
    void set_handover_delay_ms(int ms) { _handover_delay_ms = ms; }

    // Whether the recordings started from now on note the window of each click, press, release
    // and scroll, and the focused window of key presses when it changed (on by default).
    void set_note_windows(bool on) { _note_windows = on; }
    // How long after its event a step waits for its window's lookup (real time) before it is
    // appended without the window.
    void set_lookup_wait_ms(int ms) { _lookup_wait_ms = ms; }

    bool is_recording() const;
    // The macro of the current or last recording (empty before the first).
    Id macro_id() const { return _macro_id; }

    // Starts recording into `macro`, which `find_macro` must find under its identifier: clears its
    // steps and emits recording_started and status. Does nothing while recording. When global
    // input is unavailable, emits status with the reason and returns false (last_error() holds
    // the reason).
    bool start_new(Macro& macro);
    // Stops the listeners, appends every step still queued, then emits status and
    // recording_stopped. Does nothing when idle.
    void stop();
    // Appends every step queued so far and leaves the listeners running: for an end of the
    // process that cannot wait for them (their display has gone).
    void append_queued() { _drain(true); }
    QString last_error() const { return _last_error; }

signals:
    void recording_started();
    void recording_stopped(const Id& macro_id);
    void step_recorded(const Step& step);
    void status(const QString& text);

private:
    using SteadyTime = std::chrono::steady_clock::time_point;

    // A recorded event waiting to be appended; an ignored key has no step and only moves the
    // delay clock. Kept to 128 bytes, so that the queue's blocks of 512 bytes hold four: with a
    // field more they hold three, and every event pays for more blocks.
    struct Pending {
        int64_t time_us;    // when it happened, on the wall clock
        int64_t offset_us;  // the wall clock's lead on the monotonic clock when it was queued
        SteadyTime queued;
        std::optional<Step> step;
        uint64_t lookup = 0;  // the ticket of its window's lookup, 0 for none
    };

    void _on_move(int x, int y, platform::EventTime at);
    void _on_click(int x, int y, const std::string& button, bool down, platform::EventTime at);
    void _on_scroll(int x, int y, int dx, int dy, platform::EventTime at);
    void _on_key(const platform::Key& key, bool down, platform::EventTime at);

    // A listener's events, in the order it reported them, with what only its callbacks use.
    struct Inbox {
        mutable std::mutex lock;
        std::deque<Pending> queue;
    };

    // With the inbox's lock held.
    int64_t _now_us(platform::EventTime at) const;
    bool _enqueue(Inbox& inbox, int64_t time_us, std::optional<Step> step, uint64_t lookup = 0);
    bool _queue_step(Inbox& inbox, StepType type, int64_t time_us, Json params,
                     uint64_t lookup = 0);
    uint64_t _focus_lookup();

    // GUI thread.
    qint64 _delay_ms(const Pending& event);
    void _request_drain();
    void _drain(bool everything);
    void _note_window(Step& step, const Pending& event);
    void _stop_listeners();

    platform::InputBackend& _backend;
    Clock& _clock;
    MacroLookup _find_macro;

    // Written under both inboxes' locks or with the listeners stopped, read under either.
    bool _is_recording = false;
    std::unique_ptr<WindowLookups> _lookups;  // while recording, when windows are noted

    // Under the mouse inbox's lock. Each inbox on cache lines of its own: the other listener
    // writes its own for every event.
    alignas(64) Inbox _mouse;
    bool _include_mouse_move = false;
    qint64 _move_threshold_px = settings::move_threshold_px.default_value;
    qint64 _move_min_interval_ms = settings::move_min_interval_ms.default_value;
    std::optional<int64_t> _last_move_ts;
    std::optional<std::pair<int, int>> _last_move_pos;

    // Under the keyboard inbox's lock.
    alignas(64) Inbox _keyboard;
    QSet<QString> _ignore_keys;
    // The focus watch's count when a key press last asked for the focus; none: the next one asks.
    std::optional<uint64_t> _focus_asked_at;

    // GUI thread only.
    alignas(64) Id _macro_id;
    int64_t _last_ts = 0;         // the delay clock: wall clock, microseconds
    int64_t _last_offset_us = 0;  // the wall clock's lead on the monotonic one at _last_ts
    std::deque<Pending> _batch;   // taken from the queue, being appended
    QTimer _drain_timer;
    int _handover_delay_ms = kDefaultHandoverDelayMs;
    int _lookup_wait_ms;
    bool _note_windows = true;
    uint64_t _last_key_window = 0;  // the focus that the last key step found
    std::unique_ptr<platform::Listener> _m_listener;
    std::unique_ptr<platform::Listener> _k_listener;
    QString _last_error;
};
