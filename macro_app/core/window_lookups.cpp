#include "window_lookups.h"

namespace {

// Within a burst of clicks the next comes soon: the thread dozes this long after its last lookup
// and takes whatever was asked meanwhile, so that askers need not wake it for each. Only a
// lookup asked after the doze wakes it; a lookup waits at most this long for its turn.
constexpr std::chrono::microseconds kDoze(1000);

}  // namespace

WindowLookups::WindowLookups(std::unique_ptr<platform::DesktopWindows> windows)
    : _windows(std::move(windows)), _slots(kSlots) {
    try {
        _focus_watch = _windows->watch_focus();
    } catch (...) {
        // Without a watch every key press asks for the focus.
    }
    _thread = std::thread([this] { _loop(); });
}

WindowLookups::~WindowLookups() {
    {
        std::lock_guard lock(_wake_mutex);
        _quit = true;
    }
    _wake.notify_all();
    _thread.join();
}

uint64_t WindowLookups::at_point(int x, int y) {
    return _ask(false, x, y);
}

uint64_t WindowLookups::focus() {
    return _ask(true, 0, 0);
}

std::optional<uint64_t> WindowLookups::focus_moves() const {
    if (!_focus_watch) return std::nullopt;
    return _focus_watch->moves();
}

uint64_t WindowLookups::_ask(bool focus, int x, int y) {
    // Askers take turns, so the next ticket is this one's.
    std::lock_guard turn(_ask_mutex);
    const uint64_t ticket = _asked.load(std::memory_order_relaxed) + 1;
    Slot& slot = _slot(ticket);
    if (slot.state.load(std::memory_order_acquire) != State::free) return 0;
    slot.focus = focus;
    slot.x = x;
    slot.y = y;
    slot.state.store(State::asked, std::memory_order_relaxed);
    // Both sequentially consistent: either this asker sees the thread asleep, or the thread sees
    // this ticket before it sleeps.
    _asked.store(ticket);
    if (_sleeping.load() && _sleeping.exchange(false)) {
        std::lock_guard lock(_wake_mutex);
        _wake.notify_one();
    }
    return ticket;
}

WindowLookups::Answer WindowLookups::take(uint64_t ticket,
                                          std::chrono::steady_clock::time_point deadline) {
    Slot& slot = _slot(ticket);
    if (slot.state.load() != State::done) {
        std::unique_lock lock(_mutex);
        ++_takers;
        _taken.wait_until(lock, deadline, [&] { return slot.state.load() == State::done; });
        --_takers;
    }
    State state = State::asked;
    if (slot.state.compare_exchange_strong(state, State::given_up)) return {};
    Answer answer{true, std::move(slot.result)};
    slot.result.reset();
    slot.state.store(State::free, std::memory_order_release);
    return answer;
}

void WindowLookups::_loop() {
    uint64_t done = 0;
    const auto more = [&] { return _quit || _asked.load() > done; };
    std::unique_lock lock(_wake_mutex);
    for (;;) {
        if (!_wake.wait_for(lock, kDoze, more)) {
            // Nothing came while dozing: the next asker wakes the thread.
            _sleeping = true;
            _wake.wait(lock, more);
            _sleeping = false;
        }
        if (_quit) return;
        lock.unlock();
        for (const uint64_t asked = _asked.load(std::memory_order_acquire); done < asked && !_quit;)
            _look_up(++done);
        lock.lock();
    }
}

void WindowLookups::_look_up(uint64_t ticket) {
    Slot& slot = _slot(ticket);
    // One given up before its turn is not looked up at all.
    if (slot.state.load() == State::asked) {
        Result result;
        try {
            result = slot.focus ? _windows->focused_window() : _windows->window_at(slot.x, slot.y);
        } catch (...) {
            // A desktop that cannot say leaves the step unbound: it plays by screen position.
        }
        slot.result = std::move(result);
    }
    State state = State::asked;
    if (!slot.state.compare_exchange_strong(state, State::done)) {
        // Nobody waits for it any more: the slot is free for another.
        slot.result.reset();
        slot.state.store(State::free, std::memory_order_release);
    }
    if (_takers > 0) {
        std::lock_guard lock(_mutex);
        _taken.notify_all();
    }
}
