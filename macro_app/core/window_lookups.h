#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/desktop_windows.h"

// Looks windows up on a thread of its own, in the order asked, so that the threads that read
// input never wait on the desktop (a Windows hook must return at once; X11 reads input on its
// RECORD connection, which must not carry other requests).
//
// Requests and their results pass through a ring of slots made at the start: asking allocates
// nothing, waits only for another asker (the keyboard's listener asks only when the focus moved)
// and wakes the thread only after a pause, so a burst of clicks costs the thread that reads input
// next to nothing, and the thread takes no core while it waits.
class WindowLookups {
public:
    using Result = std::optional<platform::WindowInfo>;
    // Lookups asked and not yet taken, at most; one asked beyond them is refused.
    static constexpr uint64_t kSlots = 4096;

    explicit WindowLookups(std::unique_ptr<platform::DesktopWindows> windows);
    // Drops the lookups still waiting.
    ~WindowLookups();

    // Any thread (askers take turns). Each gives a ticket for its result, or 0 when every slot
    // is taken.
    uint64_t at_point(int x, int y);
    uint64_t focus();

    // Any thread, at once: a count that moves on whenever the focus may have gone to another
    // window; none when the desktop does not tell.
    std::optional<uint64_t> focus_moves() const;

    struct Answer {
        bool in_time = false;  // false: the lookup was given up, its result is dropped
        Result window;
    };
    // The result of a ticket, waited for until `deadline`; each ticket is taken once.
    Answer take(uint64_t ticket, std::chrono::steady_clock::time_point deadline);

private:
    enum class State : uint8_t { free, asked, done, given_up };
    struct Slot {
        std::atomic<State> state{State::free};
        bool focus = false;
        int x = 0;
        int y = 0;
        Result result;
    };
    Slot& _slot(uint64_t ticket) { return _slots[ticket % kSlots]; }
    uint64_t _ask(bool focus, int x, int y);
    void _loop();
    void _look_up(uint64_t ticket);

    // Set while the thread sleeps until an asker wakes it; the first asker clears it. Written
    // only around such a sleep, so that asking mostly reads it from its own cache, beside what
    // else asking reads and nobody writes after the start.
    alignas(64) std::atomic<bool> _sleeping{false};
    std::atomic<bool> _quit{false};
    std::unique_ptr<platform::DesktopWindows> _windows;
    std::unique_ptr<platform::FocusWatch> _focus_watch;
    std::thread _thread;
    std::vector<Slot> _slots;
    std::mutex _ask_mutex;  // askers' turns: the mouse and the keyboard listener ask
    std::mutex _wake_mutex;
    std::mutex _mutex;  // only for take() waiting on a result
    std::condition_variable _wake;
    std::condition_variable _taken;  // a result came while someone waits for one
    std::atomic<int> _takers{0};     // threads waiting in take()
    // The last ticket given. On a cache line of its own, which the askers write and the thread
    // reads, apart from what a key press reads.
    alignas(64) std::atomic<uint64_t> _asked{0};
};
