#include "window_lookups.h"

namespace {

constexpr std::chrono::microseconds kAwake(1000);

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
    _quit = true;
    // A ticket more, so that a thread waiting for the next one wakes and sees the end.
    _asked.fetch_add(1);
    _asked.notify_all();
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
    const uint64_t ticket = _asked.load(std::memory_order_relaxed) + 1;
    Slot& slot = _slot(ticket);
    if (slot.state.load(std::memory_order_acquire) != State::free) return 0;
    slot.focus = focus;
    slot.x = x;
    slot.y = y;
    slot.state.store(State::asked, std::memory_order_relaxed);
    _asked.store(ticket, std::memory_order_release);
    // A system call only when the thread sleeps: it looks at the ticket again before it does.
    _asked.notify_one();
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
    for (uint64_t ticket = 1;; ++ticket) {
        // Within a burst of clicks the next comes soon: looking for it a little before sleeping
        // spares the input thread a system call to wake this one for each.
        const auto until = std::chrono::steady_clock::now() + kAwake;
        while (_asked.load(std::memory_order_acquire) < ticket &&
               std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        for (uint64_t asked = _asked.load(std::memory_order_acquire); asked < ticket;
             asked = _asked.load(std::memory_order_acquire))
            _asked.wait(asked);
        if (_quit) return;
        Slot& slot = _slot(ticket);
        // One given up before its turn is not looked up at all.
        if (slot.state.load() == State::asked) {
            Result result;
            try {
                result =
                    slot.focus ? _windows->focused_window() : _windows->window_at(slot.x, slot.y);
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
}
