#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QThread>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "clock.h"
#include "model.h"
#include "platform/input.h"
#include "window_binding.h"

// A key as the injector plays it: one of its special keys, or a text it types.
struct ParsedKey {
    bool special = false;  // name is the injector's special-key name; otherwise a text to type
    QString name;          // empty: no key
    bool empty() const { return name.isEmpty(); }
    bool operator==(const ParsedKey&) const = default;
};

// "Key.<name>" plays the injector's special key of exactly that name; anything else (including a
// "Key." name the injector lacks) is handed over as text.
ParsedKey parse_key(const QString& s, const platform::InputInjector& injector);
// The injector's button of exactly that name; "left" for any other name.
QString parse_button(const QString& name, const platform::InputInjector& injector);

// Plays a private copy of macros on its own thread. Created for one run and dropped after it.
class PlayerWorker : public QThread {
    Q_OBJECT
public:
    // Numbers arrive as the user typed them and are clamped here: speed at least 0.1, loop count
    // at least 1, pause between loops and start index at least 0 (fractions truncated).
    PlayerWorker(QList<Macro> macros, std::unique_ptr<platform::InputInjector> injector,
                 Clock& clock, double speed = 1.0, double loop_count = 1,
                 double between_loops_delay_ms = 0, double start_step_index = 0,
                 QObject* parent = nullptr);
    ~PlayerWorker() override;

    const QList<Macro> macros;
    const double speed;
    const int loop_count;
    const int between_loops_delay_ms;
    const int start_step_index;
    // A run that is stopped or fails lets go of what its steps pressed and did not release; set
    // before start().
    bool release_held_after_stop = false;
    // How steps that carry their window find it; set before start(). Without `desktop` every step
    // plays by screen position.
    WindowPlayback window_playback;
    std::unique_ptr<platform::DesktopWindows> desktop;

    // Both callable from any thread; noticed within about 50 ms.
    void request_stop();
    void toggle_pause();
    bool is_paused() const { return _pause; }
    bool stop_requested() const { return _stop.load(); }
    bool paused() const { return _pause.load(); }

    // The steps done so far, and clears the note that a report is on its way (see progress).
    int take_progress();

signals:
    // Steps done, of `total`: take_progress() tells how many. Sent only when the report before
    // has been taken, so that a fast run does not queue one event per step on the receiving
    // thread.
    void progress_ready(int total);
    // The run's one result (not QThread::finished, which only says the thread has ended).
    void finished(bool ok, const QString& message);
    // A step waits for its window to appear (the window's title), or the wait is over (empty).
    void window_wait(const QString& title);

protected:
    void run() override;

private:
    // The loops of the run; throws on an error of a step.
    void _play();
    // Where a macro starts: the start index applies to the first macro of the first loop only.
    qsizetype _start_of(int loop, qsizetype macro) const;
    int _total() const;
    // Moves the timeline on by ms and sleeps until it is due, polling stop and pause.
    void _sleep_ms(double ms);
    // The two halves of it: the timeline moved on, and the sleep until `lead_ns` before the step
    // is due.
    void _advance_ms(double ms);
    void _wait_due(int64_t lead_ns = 0);
    void _hold_while_paused();
    int64_t _now_ns() const;
    // A step as the injector takes it, read before its delay so that nothing is left to do
    // but the calls when it is due.
    struct Action {
        StepType type = StepType::MOUSE_MOVE;
        int x = 0, y = 0, dx = 0, dy = 0;
        bool twice = false;
        ParsedKey key;
        std::string name;   // the button, or the key's name
        std::string error;  // a parameter that cannot be read: the run fails when the step is due
        std::optional<StepWindow> bound;  // the window it plays into, when it has one
    };
    void _read_step(const Step& step, int number, const QString& macro_name, Action& out) const;
    // False when a stop came while the step waited for its window: nothing of it was issued.
    bool _issue(const Action& action);
    // The window a bound step plays into, waited for when it is not there yet; none when the step
    // plays by screen position. Throws when it does not appear and the run is to stop.
    std::optional<platform::WindowInfo> _find_window(const StepWindow& bound);
    std::optional<platform::WindowInfo> _look_for(const StepWindow& bound);
    // The handle of the window this binding found last; null before the first find.
    uint64_t* _found_before(const platform::WindowWanted& wanted);
    void _report(int done);

    std::unique_ptr<platform::InputInjector> _injector;
    Clock& _clock;
    std::atomic<bool> _stop{false};
    std::atomic<bool> _pause{false};
    std::atomic<int> _done{0};
    std::atomic<bool> _report_pending{false};
    int _total_steps = 0;  // set before the first report
    // When the step being waited for is due, in nanoseconds on the monotonic clock; worker
    // thread only.
    int64_t _due_ns = 0;
    // How far the window of the last bound step has moved since the recording; the moves after it
    // go with it. Worker thread only.
    int _shift_x = 0;
    int _shift_y = 0;
    // The window each binding found last, tried first (a full look at the desktop costs more).
    std::vector<std::pair<platform::WindowWanted, uint64_t>> _found;
};

// The GUI-side playback controller: at most one run at a time, its reports re-emitted on the GUI
// thread.
class Player : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool is_running READ is_running)
public:
    // The backend gives each run its injector; the clock must outlive the Player and any run.
    Player(platform::InputBackend& backend, Clock& clock, QObject* parent = nullptr);
    // Stops a running run; one that does not end in time is left to delete itself when it does.
    ~Player() override;

    void start(const QList<Macro>& macros, double speed, int loops, int between_loops_delay_ms,
               int start_step_index = 0);
    void stop();
    void toggle_pause();
    bool is_running() const { return _worker != nullptr; }
    bool is_paused() const { return _worker && _worker->is_paused(); }
    // For the runs started from now on (PlayerWorker::release_held_after_stop).
    void set_release_held_after_stop(bool on) { _release_held_after_stop = on; }
    // For the runs started from now on (PlayerWorker::window_playback).
    void set_window_playback(const WindowPlayback& options) { _window_playback = options; }
    // The current run's worker, or nullptr when idle (for the exit clean-up).
    PlayerWorker* worker() const { return _worker.get(); }

signals:
    void started();
    void progress(int done, int total);
    void finished(bool ok, const QString& message);
    void window_wait(const QString& title);

private:
    void _on_finished(bool ok, const QString& message);
    // Emits progress for every step done since the last report, as the worker counted them.
    void _take_progress(PlayerWorker* worker);
    int _total = 0;  // of the current run, as its worker reports it

    platform::InputBackend& _backend;
    Clock& _clock;
    std::unique_ptr<PlayerWorker> _worker;
    int _reported = 0;  // steps of the current run reported through progress
    bool _release_held_after_stop = false;
    WindowPlayback _window_playback;
};
