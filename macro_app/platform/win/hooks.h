#pragma once

// Low-level hooks: a thread of their own that stamps and queues each event, and the consumer
// thread that hands the queued events on.

#include <windows.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/input.h"

namespace platform::win {

// What a hook procedure takes from one event.
struct HookEvent {
    WPARAM message = 0;
    DWORD code = 0;  // keyboard: virtual key; mouse: mouseData
    DWORD scan = 0;
    DWORD flags = 0;
    POINT pt{};
    HKL layout = nullptr;
    uint8_t modifiers = 0;
    EventTime time = 0;
};

using Deliver = std::function<void(const HookEvent&)>;

// Shared by a listener, its hook thread and its consumer thread; the consumer may outlive the
// listener when the listener is stopped from one of its own callbacks.
struct HookQueue {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<HookEvent> events;
    bool quit = false;
    Deliver deliver;

    void push(const HookEvent& event) {
        {
            std::lock_guard lock(mutex);
            events.push_back(event);
        }
        cv.notify_one();
    }
};

// The hook thread: low-level hooks are called through the message loop of the thread that
// installed them. `installed` takes the thread's id, or the error code when the hook of `type`
// (WH_KEYBOARD_LL or WH_MOUSE_LL) could not be installed; the thread runs until WM_QUIT.
void run_hooks(std::shared_ptr<HookQueue> queue, int type,
               std::promise<std::pair<DWORD, DWORD>> installed);

// The consumer thread: delivers the queued events until the queue is told to quit.
void consume(std::shared_ptr<HookQueue> queue);

}  // namespace platform::win
