#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "platform/desktop_windows.h"

// Looks windows up on a thread of its own, in the order asked, so that the threads that read
// input never wait on the desktop (a Windows hook must return at once; X11 reads input on its
// RECORD connection, which must not carry other requests).
class WindowLookups {
public:
    using Result = std::optional<platform::WindowInfo>;

    explicit WindowLookups(std::unique_ptr<platform::DesktopWindows> windows);
    // Drops the lookups still waiting.
    ~WindowLookups();

    // Any thread. Each gives a ticket for its result (never 0).
    uint64_t at_point(int x, int y);
    uint64_t focus();

    // The result, waited for up to `wait_ms`, then forgotten; none when it did not come in time.
    Result take(uint64_t ticket, int wait_ms);

private:
    struct Request {
        bool focus = false;
        int x = 0;
        int y = 0;
    };
    uint64_t _ask(Request request);
    void _loop();

    std::unique_ptr<platform::DesktopWindows> _windows;
    std::mutex _mutex;
    std::condition_variable _work;   // a request came
    std::condition_variable _taken;  // a result came while someone waits for one
    int _takers = 0;                 // threads waiting in take()
    std::deque<Request> _requests;
    std::map<uint64_t, Result> _results;
    std::set<uint64_t> _given_up;  // tickets take() stopped waiting for: their results are dropped
    uint64_t _asked = 0;           // the last ticket given
    uint64_t _done = 0;            // every ticket up to this one has its result
    bool _quit = false;
    std::thread _thread;
};
