#include "player.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <stdexcept>

#include "platform/timing.h"
#include "step_params.h"
#include "util.h"

namespace {

// Pause and stop are looked at this often, in every wait.
constexpr int64_t kPollNs = 50'000'000;
// Further behind than this (a stalled machine), the timeline restarts from now: rushing the
// missed steps out at once would play them at the wrong pace.
constexpr int64_t kCatchUpNs = 50'000'000;
constexpr double kDoubleClickGapMs = 60.0;
// How long before a key step is due the injector is told of it (InputInjector::prepare_key):
// enough for its look-ups on a busy machine, short beside what a user does meanwhile.
constexpr int64_t kKeyLookAheadNs = 10'000'000;
// How many times a window that appeared during a wait is looked at until it stands still.
constexpr int kSettleLooks = 10;
// Long enough for a run that is not stuck to notice a stop (it polls every 50 ms).
constexpr unsigned long kExitWaitMs = 250;

int clamp_count(double value, int low) {
    if (!(value >= low)) return low;  // also NaN
    if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
    return static_cast<int>(value);
}

// Nanoseconds, so that rounding each step's delay does not add up over a long macro.
int64_t to_ns(double ms) {
    if (!(ms > 0)) return 0;
    // About 30 years: any longer delay is the same wait to the user, and the sums stay in range.
    return std::llround(std::min(ms * 1e6, 1e18));
}

// A step's window did not appear in time; the message is the run's result as it is.
class WindowMissing : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Stands in for the injector when the backend cannot make one: the run then ends with the reason
// at the first input it tries to make.
class UnavailableInjector : public platform::InputInjector {
public:
    explicit UnavailableInjector(std::string reason) : _reason(std::move(reason)) {}
    void set_cursor_pos(int, int) override { fail(); }
    std::pair<int, int> cursor_pos() override { fail(); }
    bool has_button(const std::string&) const override { return false; }
    void button(const std::string&, bool) override { fail(); }
    void scroll(int, int) override { fail(); }
    bool has_special_key(const std::string&) const override { return false; }
    void special_key(const std::string&, bool) override { fail(); }
    void text_key(const std::string&, bool) override { fail(); }
    void release_held() override {}  // nothing was pressed

private:
    [[noreturn]] void fail() const { throw platform::InputError(_reason); }
    std::string _reason;
};

// Reads a step's parameters the way playback needs them; anything it cannot read is an error
// that names the parameter, the step and the macro.
class ParamReader {
public:
    ParamReader(const Step& step, int number, const QString& macro_name)
        : _params(step.params), _number(number), _macro_name(macro_name) {
        if (!_params.is_map())
            throw std::runtime_error(QStringLiteral("параметры шага %1 сценария «%2» не являются "
                                                    "набором значений")
                                         .arg(QString::number(_number), shown_name(_macro_name))
                                         .toStdString());
    }

    // Fractions are cut toward zero; missing gives 0.
    int integer(const char* key) const {
        const Json* v = _params.find(key);
        if (!v) return 0;
        if (!kept_number_text(*v).empty()) fail(key, QStringLiteral("вне допустимых пределов"));
        if (!v->is_number()) fail(key, QStringLiteral("не является числом"));
        // Integers beyond 2^53 lose digits here, but those are out of range anyway.
        const double d = std::trunc(v->get<double>());
        if (!(d >= INT_MIN && d <= INT_MAX)) fail(key, QStringLiteral("вне допустимых пределов"));
        return static_cast<int>(d);
    }

    // true or false; a number counts as true unless it is 0; missing gives false.
    bool flag(const char* key) const {
        if (const std::optional<bool> b = _params.flag(key)) return *b;
        fail(key, QStringLiteral("не является значением «да» или «нет»"));
    }

    QString text(const char* key, const QString& fallback) const {
        const Json* v = _params.find(key);
        if (!v) return fallback;
        if (v->is_string()) return QString::fromStdString(v->get<std::string>());
        fail(key, QStringLiteral("не является текстом"));
    }

private:
    [[noreturn]] void fail(const char* key, const QString& what) const {
        throw std::runtime_error(QStringLiteral("параметр «%1» шага %2 сценария «%3» %4")
                                     .arg(QString::fromUtf8(key), QString::number(_number),
                                          shown_name(_macro_name), what)
                                     .toStdString());
    }

    StepParams _params;
    int _number;
    const QString& _macro_name;
};

}  // namespace

ParsedKey parse_key(const QString& s, const platform::InputInjector& injector) {
    static const QString prefix = QStringLiteral("Key.");
    if (s.startsWith(prefix)) {
        const QString name = s.mid(prefix.size());
        if (injector.has_special_key(name.toStdString())) return {true, name};
    }
    return {false, s};
}

QString parse_button(const QString& name, const platform::InputInjector& injector) {
    if (!name.isEmpty() && injector.has_button(name.toStdString())) return name;
    return QStringLiteral("left");
}

PlayerWorker::PlayerWorker(QList<Macro> _macros, std::unique_ptr<platform::InputInjector> injector,
                           Clock& clock, double _speed, double _loop_count,
                           double _between_loops_delay_ms, double _start_step_index,
                           QObject* parent)
    : QThread(parent),
      macros(std::move(_macros)),
      speed(_speed >= 0.1 ? _speed : 0.1),
      loop_count(clamp_count(_loop_count, 1)),
      between_loops_delay_ms(clamp_count(_between_loops_delay_ms, 0)),
      start_step_index(clamp_count(_start_step_index, 0)),
      _injector(std::move(injector)),
      _clock(clock) {}

PlayerWorker::~PlayerWorker() = default;

void PlayerWorker::request_stop() {
    _stop = true;
}

void PlayerWorker::toggle_pause() {
    // One flip per call, also when two threads toggle at once.
    bool was = _pause.load();
    while (!_pause.compare_exchange_weak(was, !was)) {
    }
}

qsizetype PlayerWorker::_start_of(int loop, qsizetype macro) const {
    // The start index counts positions in the whole list, disabled steps included.
    if (loop != 0 || macro != 0) return 0;
    return std::min<qsizetype>(start_step_index, macros[0].steps.size());
}

int PlayerWorker::_total() const {
    auto enabled = [](const QList<Step>& steps, qsizetype from) -> int64_t {
        return std::count_if(steps.begin() + from, steps.end(),
                             [](const Step& s) { return s.enabled; });
    };
    int64_t first = 0, later = 0;
    for (qsizetype i = 0; i < macros.size(); ++i) {
        const QList<Step>& steps = macros[i].steps;
        first += enabled(steps, _start_of(0, i));
        later += enabled(steps, 0);
    }
    // Only the first loop starts late; the others all count the same.
    const int64_t total = first + (loop_count - 1) * later;
    return static_cast<int>(std::min<int64_t>(total, INT_MAX));
}

int64_t PlayerWorker::_now_ns() const {
    return _clock.monotonic_us() * 1000;
}

void PlayerWorker::_hold_while_paused() {
    _injector->before_wait();
    const int64_t from = _now_ns();
    while (_pause && !_stop) _clock.sleep_until_us(_clock.monotonic_us() + kPollNs / 1000);
    // Time paused does not count: the whole timeline moves on by it.
    _due_ns += _now_ns() - from;
}

void PlayerWorker::_sleep_ms(double ms) {
    _advance_ms(ms);
    _wait_due();
}

void PlayerWorker::_advance_ms(double ms) {
    // Deadlines are absolute, so neither oversleeping a slice nor the time spent injecting adds
    // up over a long macro.
    _due_ns += to_ns(ms);
    const int64_t now = _now_ns();
    if (now - _due_ns > kCatchUpNs) _due_ns = now;
    if (now < _due_ns) _injector->before_wait();
}

void PlayerWorker::_wait_due(int64_t lead_ns) {
    for (;;) {
        if (_stop) return;
        const int64_t t = _now_ns();
        const int64_t due = _due_ns - lead_ns;  // a pause moves _due_ns on
        // Looked at before pause, so a pause that comes when the wait is over does not hold
        // the step.
        if (t >= due) return;
        if (_pause) {
            _hold_while_paused();
            continue;
        }
        const int64_t until = std::min(due, t + kPollNs);
        _clock.sleep_until_us((until + 999) / 1000);
    }
}

uint64_t* PlayerWorker::_found_before(const platform::WindowWanted& wanted) {
    const auto it = std::find_if(_found.begin(), _found.end(),
                                 [&](const auto& entry) { return entry.first == wanted; });
    return it == _found.end() ? nullptr : &it->second;
}

std::optional<platform::WindowInfo> PlayerWorker::_look_for(const StepWindow& bound) {
    const platform::WindowWanted& wanted = bound.wanted;
    uint64_t* const known = _found_before(wanted);
    // The window found last, when it still has exactly the title: no other can be chosen before
    // it, and one window costs far less to look at than the whole desktop.
    if (known) {
        if (std::optional<platform::WindowInfo> w = desktop->window(*known)) {
            const std::vector<platform::WindowInfo> one{*w};
            if (w->title == wanted.title && platform::choose_window(one, wanted)) return w;
        }
    }
    const std::vector<platform::WindowInfo> all = desktop->windows();
    const platform::WindowInfo* chosen = platform::choose_window(all, wanted);
    if (!chosen) return std::nullopt;
    if (known)
        *known = chosen->handle;
    else
        _found.emplace_back(wanted, chosen->handle);
    return *chosen;
}

std::optional<platform::WindowInfo> PlayerWorker::_find_window(const StepWindow& bound) {
    if (std::optional<platform::WindowInfo> w = _look_for(bound)) return w;
    const QString title = QString::fromStdString(bound.wanted.title);
    emit window_wait(title);
    const int64_t started = _now_ns();
    const int64_t limit = int64_t{window_playback.wait_s} * 1'000'000'000;
    int64_t paused = 0;
    std::optional<platform::WindowInfo> found;
    while (!_stop) {
        if (_pause) {
            const int64_t from = _now_ns();
            while (_pause && !_stop) _clock.sleep_until_us(_clock.monotonic_us() + kPollNs / 1000);
            paused += _now_ns() - from;
            if (!_stop && (found = _look_for(bound))) break;
            continue;
        }
        const int64_t waited = _now_ns() - started - paused;
        if (waited >= limit) break;
        _clock.sleep_until_us((_now_ns() + std::min(kPollNs, limit - waited) + 999) / 1000);
        if (_stop) break;
        if ((found = _look_for(bound))) break;
    }
    // A window that has only just appeared may still be taking its place (a window manager
    // reparents and moves it): it is clicked once it stands still.
    for (int look = 0; found && look < kSettleLooks && !_stop; ++look) {
        _clock.sleep_until_us(_clock.monotonic_us() + kPollNs / 1000);
        const std::optional<platform::WindowInfo> now = desktop->window(found->handle);
        if (!now) break;
        const bool still = now->client_x == found->client_x && now->client_y == found->client_y;
        found = now;
        if (still) break;
    }
    emit window_wait(QString());
    // The wait moves the rest of the timeline on by its length, as a pause does.
    _due_ns += _now_ns() - started;
    if (found || _stop || window_playback.screen_when_missing) return found;
    const QString program = QString::fromStdString(bound.wanted.program);
    throw WindowMissing(
        QStringLiteral("Окно «%1»%2 не найдено за %3 с.")
            .arg(title, program.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(program))
            .arg(window_playback.wait_s)
            .toStdString());
}

void PlayerWorker::_read_step(const Step& step, int number, const QString& macro_name,
                              Action& a) const {
    a.type = step.type;
    a.error.clear();
    a.bound.reset();
    if (desktop && window_playback.bind && step.type != StepType::MOUSE_MOVE)
        a.bound = step_window(step.params);
    try {
        // Every parameter is read before the first call, so a bad one issues nothing of the step.
        const ParamReader p(step, number, macro_name);
        const platform::InputInjector& in = *_injector;
        switch (step.type) {
            case StepType::MOUSE_CLICK:
                a.twice = p.flag("double");
                [[fallthrough]];
            case StepType::MOUSE_PRESS:
            case StepType::MOUSE_RELEASE:
                a.name = parse_button(p.text("button", QStringLiteral("left")), in).toStdString();
                [[fallthrough]];
            case StepType::MOUSE_MOVE:
                a.x = p.integer("x");
                a.y = p.integer("y");
                break;
            case StepType::MOUSE_SCROLL:
                a.dx = p.integer("dx");
                a.dy = p.integer("dy");
                break;
            case StepType::KEY_PRESS:
            case StepType::KEY_RELEASE:
                a.key = parse_key(p.text("key", QString()), in);
                a.name = a.key.name.toStdString();
                break;
        }
    } catch (const std::exception& e) {
        a.error = e.what();
    }
}

bool PlayerWorker::_issue(const Action& a) {
    if (!a.error.empty()) throw std::runtime_error(a.error);
    platform::InputInjector& in = *_injector;
    std::optional<platform::WindowInfo> window;
    if (a.bound) {
        window = _find_window(*a.bound);
        if (_stop) return false;
    }
    // Where a step with a position goes: into its window when it has one there, and the moves
    // after it go by as much as that window has moved.
    const auto place = [&]() -> std::pair<int, int> {
        if (window && a.bound->has_position) {
            _shift_x = window->client_x - a.bound->client_x;
            _shift_y = window->client_y - a.bound->client_y;
            return {window->client_x + a.bound->x, window->client_y + a.bound->y};
        }
        _shift_x = 0;
        _shift_y = 0;
        return {a.x, a.y};
    };
    switch (a.type) {
        case StepType::MOUSE_MOVE:
            in.set_cursor_pos(a.x + _shift_x, a.y + _shift_y);
            break;
        case StepType::MOUSE_PRESS:
        case StepType::MOUSE_RELEASE: {
            const auto [x, y] = place();
            in.set_cursor_pos(x, y);
            in.button(a.name, a.type == StepType::MOUSE_PRESS);
            break;
        }
        case StepType::MOUSE_CLICK: {
            const auto [x, y] = place();
            in.set_cursor_pos(x, y);
            in.button(a.name, true);
            in.button(a.name, false);
            if (a.twice) {
                // A stop cuts the gap short, but the second click is still made.
                _sleep_ms(kDoubleClickGapMs / speed);
                in.button(a.name, true);
                in.button(a.name, false);
            }
            break;
        }
        case StepType::MOUSE_SCROLL:
            // Where the pointer is, as ever; its window only carries the moves after it along.
            place();
            in.scroll(a.dx, a.dy);
            break;
        case StepType::KEY_PRESS:
        case StepType::KEY_RELEASE: {
            if (window) {
                const std::optional<platform::WindowInfo> focus = desktop->focused_window();
                if (!focus || focus->handle != window->handle) desktop->activate(window->handle);
            }
            if (a.key.empty()) break;
            const bool down = a.type == StepType::KEY_PRESS;
            if (a.key.special)
                in.special_key(a.name, down);
            else
                in.text_key(a.name, down);
            break;
        }
    }
    return true;
}

void PlayerWorker::_report(int done) {
    _done = done;
    if (!_report_pending.exchange(true)) emit progress_ready(_total_steps);
}

int PlayerWorker::take_progress() {
    // Cleared first: a step done after this read sends a report of its own.
    _report_pending = false;
    return _done;
}

void PlayerWorker::run() {
    const platform::TimeCriticalThread raised;
    bool ok = false;
    QString message;
    try {
        if (macros.isEmpty()) {
            message = QStringLiteral("Нет сценариев для запуска");
        } else {
            _play();
            ok = !_stop;
            message = ok ? QStringLiteral("Готово") : QStringLiteral("Остановлено пользователем");
        }
    } catch (const WindowMissing& e) {
        message = QString::fromUtf8(e.what());
    } catch (const std::exception& e) {
        message = QStringLiteral("Ошибка: ") + QString::fromUtf8(e.what());
    } catch (...) {
        message = QStringLiteral("Ошибка: непредвиденный сбой воспроизведения");
    }
    if (!ok && release_held_after_stop) {
        try {
            _injector->release_held();
        } catch (...) {
            // The run's message already says how it ended; a desktop that refuses the releases
            // as well leaves nothing more to do.
        }
    }
    // Given back here: undoing what the injector changed for the run (X11 gives back the keys it
    // mapped) takes a while, which must not hold up the GUI thread that waits for this thread.
    try {
        const std::string left = _injector->give_back();
        if (!left.empty())
            message += (message.endsWith(u'.') ? QStringLiteral(" ") : QStringLiteral(". ")) +
                       QString::fromStdString(left);
    } catch (...) {
        // As with the releases above: nothing more to do.
    }
    _injector.reset();
    desktop.reset();
    emit finished(ok, message);
}

void PlayerWorker::_play() {
    // The characters the run types, so that the injector can make them ready at once.
    std::vector<std::string> texts;
    for (const Macro& macro : macros)
        for (const Step& step : macro.steps) {
            if (!step.enabled || step.type != StepType::KEY_PRESS) continue;
            const Json* key = StepParams(step.params).find("key");
            if (!key || !key->is_string()) continue;
            const ParsedKey parsed =
                parse_key(QString::fromStdString(key->get<std::string>()), *_injector);
            if (!parsed.special && !parsed.empty()) texts.push_back(parsed.name.toStdString());
        }
    if (!texts.empty()) _injector->prepare_texts(texts);

    _total_steps = _total();
    int done = 0;
    Action action;
    _due_ns = _now_ns();
    for (int l = 0; l < loop_count && !_stop; ++l) {
        for (qsizetype i = 0; i < macros.size() && !_stop; ++i) {
            const Macro& macro = macros[i];
            for (qsizetype s = _start_of(l, i); s < macro.steps.size(); ++s) {
                if (_stop) break;
                if (_pause) _hold_while_paused();
                if (_stop) break;
                const Step& step = macro.steps[s];
                if (!step.enabled) continue;
                _read_step(step, static_cast<int>(s + 1), macro.name, action);
                // A look at the whole desktop takes milliseconds: done before the delay, so that
                // the step looks only at the window found when it is due.
                if (action.bound && !_found_before(action.bound->wanted)) _look_for(*action.bound);
                _advance_ms(static_cast<double>(step.delay_ms) / speed);
                // A key's look-ups are made just before it is due, so that the deadline leaves
                // nothing but sending it, and they still see the desktop of that moment. A step
                // bound to a window looks when it is due: it may bring another window up first.
                const bool key =
                    action.type == StepType::KEY_PRESS || action.type == StepType::KEY_RELEASE;
                if (key && !action.bound && !action.key.empty() && action.error.empty() &&
                    _injector->prepares_keys()) {
                    _wait_due(kKeyLookAheadNs);
                    if (!_stop)
                        _injector->prepare_key(action.name, action.key.special,
                                               action.type == StepType::KEY_PRESS);
                }
                _wait_due();
                if (_stop) break;
                if (!_issue(action)) break;
                _report(++done);
            }
        }
        if (!_stop && l + 1 < loop_count && between_loops_delay_ms > 0)
            _sleep_ms(between_loops_delay_ms / speed);
    }
}

Player::Player(platform::InputBackend& backend, Clock& clock, QObject* parent)
    : QObject(parent), _backend(backend), _clock(clock) {}

Player::~Player() {
    if (!_worker) return;
    PlayerWorker* worker = _worker.release();
    // Queued to this thread: when the run ends later, the worker deletes itself there. A worker
    // deleted below takes the queued call with it.
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->request_stop();
    // A worker stuck in the injector is left running: it owns its injector and touches nothing
    // of ours, and the process may end under it.
    if (worker->wait(kExitWaitMs)) delete worker;
}

void Player::start(const QList<Macro>& macros, double speed, int loops, int between_loops_delay_ms,
                   int start_step_index) {
    if (is_running()) return;
    std::unique_ptr<platform::InputInjector> injector;
    std::string reason;
    try {
        injector = _backend.create_injector();
    } catch (const std::exception& e) {
        reason = e.what();
    }
    if (!injector) {
        if (reason.empty()) reason = _backend.unavailable_reason();
        if (reason.empty()) reason = "управление мышью и клавиатурой недоступно";
        injector = std::make_unique<UnavailableInjector>(reason);
    }
    _worker = std::make_unique<PlayerWorker>(macros, std::move(injector), _clock, speed, loops,
                                             between_loops_delay_ms, start_step_index);
    _worker->release_held_after_stop = _release_held_after_stop;
    _worker->window_playback = _window_playback;
    if (_window_playback.bind) {
        try {
            _worker->desktop = _backend.create_desktop_windows();
        } catch (const std::exception&) {
            // A desktop whose windows cannot be looked at: every step plays by screen position.
        }
    }
    PlayerWorker* worker = _worker.get();
    _reported = 0;
    connect(worker, &PlayerWorker::progress_ready, this, [this, worker](int total) {
        if (_worker.get() != worker) return;  // a report of a run that has ended
        _total = total;
        _take_progress(worker);
    });
    connect(worker, &PlayerWorker::window_wait, this, &Player::window_wait);
    connect(worker, &PlayerWorker::finished, this, [this, worker](bool ok, const QString& message) {
        if (_worker.get() == worker) _on_finished(ok, message);
    });
    // Above the GUI's threads where the platform allows it (the run raises itself further): it
    // sleeps nearly all the time and must wake on time.
    worker->start(QThread::HighestPriority);
    emit started();
}

void Player::stop() {
    if (_worker) _worker->request_stop();
}

void Player::toggle_pause() {
    if (_worker) _worker->toggle_pause();
}

void Player::_take_progress(PlayerWorker* worker) {
    const int done = worker->take_progress();
    // One report per step, as before coalescing; a handler may end the run meanwhile.
    while (_reported < done && _worker.get() == worker) emit progress(++_reported, _total);
}

void Player::_on_finished(bool ok, const QString& message) {
    _take_progress(_worker.get());
    // The report is the worker's last act, so this wait is short.
    _worker->wait();
    _worker.reset();
    emit finished(ok, message);
}
