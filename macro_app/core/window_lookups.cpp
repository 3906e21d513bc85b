#include "window_lookups.h"

#include <chrono>

WindowLookups::WindowLookups(std::unique_ptr<platform::DesktopWindows> windows)
    : _windows(std::move(windows)), _thread([this] { _loop(); }) {}

WindowLookups::~WindowLookups() {
    {
        std::lock_guard lock(_mutex);
        _quit = true;
    }
    _work.notify_all();
    _thread.join();
}

uint64_t WindowLookups::at_point(int x, int y) {
    return _ask({false, x, y});
}

uint64_t WindowLookups::focus() {
    return _ask({true, 0, 0});
}

uint64_t WindowLookups::_ask(Request request) {
    uint64_t ticket;
    bool idle;
    {
        std::lock_guard lock(_mutex);
        // A thread at work looks at the queue again before it waits: only an idle one is woken,
        // which spares the input thread a system call for most events of a burst.
        idle = _requests.empty();
        _requests.push_back(request);
        ticket = ++_asked;
    }
    if (idle) _work.notify_one();
    return ticket;
}

WindowLookups::Result WindowLookups::take(uint64_t ticket, int wait_ms) {
    std::unique_lock lock(_mutex);
    ++_takers;
    _taken.wait_for(lock, std::chrono::milliseconds(wait_ms), [&] { return ticket <= _done; });
    --_takers;
    if (ticket > _done) {
        _given_up.insert(ticket);
        return std::nullopt;
    }
    const auto it = _results.find(ticket);
    if (it == _results.end()) return std::nullopt;
    Result result = std::move(it->second);
    _results.erase(it);
    return result;
}

void WindowLookups::_loop() {
    std::unique_lock lock(_mutex);
    for (;;) {
        _work.wait(lock, [this] { return _quit || !_requests.empty(); });
        if (_quit) return;
        const Request request = _requests.front();
        _requests.pop_front();
        lock.unlock();
        Result result;
        try {
            result = request.focus ? _windows->focused_window()
                                   : _windows->window_at(request.x, request.y);
        } catch (...) {
            // A desktop that cannot say leaves the step unbound: it plays by screen position.
        }
        lock.lock();
        // A result nobody waits for any more is not kept for the rest of the recording.
        if (_given_up.erase(++_done) == 0) _results.emplace(_done, std::move(result));
        if (_takers) _taken.notify_all();
    }
}
