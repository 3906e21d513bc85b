#include "hooks.h"

#include "win_keys.h"

namespace platform::win {

namespace {

EventTime wall_clock_us() {
    FILETIME ft;
    GetSystemTimePreciseAsFileTime(&ft);
    const int64_t ticks = (static_cast<int64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    constexpr int64_t kUnixEpoch = 116444736000000000;  // 1970-01-01 in 100 ns since 1601
    return (ticks - kUnixEpoch) / 10;
}

// The hooks are called right after the event, so the precise clock at that moment is the best
// stamp. When a hook runs late (a busy system), the event's own millisecond time says by how much.
EventTime event_time(DWORD event_tick) {
    const EventTime now = wall_clock_us();
    const DWORD lag_ms = GetTickCount() - event_tick;
    constexpr DWORD kTickJitterMs = 50;
    constexpr DWORD kPlausibleLagMs = 10000;
    if (lag_ms > kTickJitterMs && lag_ms < kPlausibleLagMs) return now - EventTime(lag_ms) * 1000;
    return now;
}

// The queue of the hook installed on this thread.
thread_local HookQueue* t_hook_queue = nullptr;

// What each hook takes from its own event structure, besides the time and the message.
void take_key(const KBDLLHOOKSTRUCT& info, HookEvent& event) {
    event.code = info.vkCode;
    event.scan = info.scanCode;
    event.flags = info.flags;
    event.layout = win::foreground_layout();
    event.modifiers = win::held_modifiers();
}

void take_mouse(const MSLLHOOKSTRUCT& info, HookEvent& event) {
    event.code = info.mouseData;
    event.flags = info.flags;
    event.pt = info.pt;
}

// Windows removes a low-level hook that is slow to return, so the hook procedures only stamp and
// queue the event; the callbacks run on the consumer thread.
template <class Info, void (*take)(const Info&, HookEvent&)>
LRESULT CALLBACK hook_procedure(int code, WPARAM wparam, LPARAM lparam) {
    if (code == HC_ACTION && t_hook_queue) {
        const auto& info = *reinterpret_cast<const Info*>(lparam);
        HookEvent event;
        event.time = event_time(info.time);
        event.message = wparam;
        take(info, event);
        t_hook_queue->push(event);
    }
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

}  // namespace

void run_hooks(std::shared_ptr<HookQueue> queue, int type,
               std::promise<std::pair<DWORD, DWORD>> installed) {
    MSG msg;
    PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);  // creates the queue
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
    t_hook_queue = queue.get();
    HHOOK hook =
        SetWindowsHookExW(type,
                          type == WH_KEYBOARD_LL ? hook_procedure<KBDLLHOOKSTRUCT, take_key>
                                                 : hook_procedure<MSLLHOOKSTRUCT, take_mouse>,
                          GetModuleHandleW(nullptr), 0);
    if (!hook) {
        const DWORD error = GetLastError();
        installed.set_value({0, error ? error : ERROR_GEN_FAILURE});
        return;
    }
    installed.set_value({GetCurrentThreadId(), 0});
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    }
    UnhookWindowsHookEx(hook);
    t_hook_queue = nullptr;
}

void consume(std::shared_ptr<HookQueue> queue) {
    std::unique_lock lock(queue->mutex);
    for (;;) {
        queue->cv.wait(lock, [&] { return queue->quit || !queue->events.empty(); });
        if (queue->quit) return;
        const HookEvent event = queue->events.front();
        queue->events.pop_front();
        lock.unlock();
        queue->deliver(event);
        lock.lock();
    }
}

}  // namespace platform::win
