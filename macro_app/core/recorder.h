#pragma once

#include <QObject>
#include <QSet>
#include <QString>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "model.h"
#include "platform/input.h"

class Clock;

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
// listener callbacks only measure, build the step and queue it under the recorder's lock; the
// GUI thread appends the queued steps in one pass per drain request.
class Recorder : public QObject {
    Q_OBJECT

public:
    using MacroLookup = std::function<Macro*(const Id&)>;

    // An empty `ignore_keys` ignores "Key.f9" and "Key.f10".
    Recorder(platform::InputBackend& backend, Clock& clock, MacroLookup find_macro,
             const QSet<QString>& ignore_keys = {}, QObject* parent = nullptr);
    ~Recorder() override;

    // Key presses and releases whose key string is in `keys` are not recorded (an empty set
    // ignores nothing). Safe while recording.
    void set_ignore_keys(const QSet<QString>& keys);
    QSet<QString> ignore_keys() const;

    // Move options; the callbacks read them under the lock, so they may be set at any time.
    bool include_mouse_move() const;
    void set_include_mouse_move(bool on);
    qint64 move_threshold_px() const;
    void set_move_threshold_px(qint64 px);
    qint64 move_min_interval_ms() const;
    void set_move_min_interval_ms(qint64 ms);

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
    QString last_error() const { return _last_error; }

signals:
    void recording_started();
    void recording_stopped(const Id& macro_id);
    void step_recorded(const Step& step);
    void status(const QString& text);

private:
    void _on_move(int x, int y, platform::EventTime at);
    void _on_click(int x, int y, const std::string& button, bool down, platform::EventTime at);
    void _on_scroll(int x, int y, int dx, int dy, platform::EventTime at);
    void _on_key(const platform::Key& key, bool down, platform::EventTime at);

    // With the lock held.
    int64_t _now_us(platform::EventTime at) const;
    qint64 _delay_ms(int64_t now_us);
    bool _queue_step(StepType type, int64_t now_us, Json params);

    void _request_drain();
    void _drain();
    void _stop_listeners();

    platform::InputBackend& _backend;
    Clock& _clock;
    MacroLookup _find_macro;

    mutable std::mutex _lock;  // guards everything down to _queue
    bool _is_recording = false;
    QSet<QString> _ignore_keys;
    bool _include_mouse_move = false;
    qint64 _move_threshold_px = 6;
    qint64 _move_min_interval_ms = 40;
    int64_t _last_ts = 0;  // wall clock, microseconds
    std::optional<int64_t> _last_move_ts;
    std::optional<std::pair<int, int>> _last_move_pos;
    std::vector<Step> _queue;  // built, not yet appended

    // GUI thread only.
    Id _macro_id;
    std::deque<Step> _batch;  // taken from _queue, being appended
    std::unique_ptr<platform::Listener> _m_listener;
    std::unique_ptr<platform::Listener> _k_listener;
    QString _last_error;
};
