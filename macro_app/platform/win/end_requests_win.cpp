#include <windows.h>

#include <mutex>

#include "platform/end_requests.h"

namespace platform {

namespace {

std::mutex on_end_mutex;  // guards running_on_end
std::function<void(const std::string&)>* running_on_end = nullptr;
// Set once the program has done what it does at the end; kept for the process's life, since a
// handler may still wait on it.
HANDLE done_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
// Windows ends the process 5 s after a console closes; what is left for the program.
constexpr DWORD kCloseWaitMs = 4500;

const char* request_name(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
            return "Ctrl+C";
        case CTRL_BREAK_EVENT:
            return "Ctrl+Break";
        case CTRL_CLOSE_EVENT:
            return "закрытие консоли";
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            return "конец сеанса";
        default:
            return nullptr;
    }
}

// Called on a thread that Windows makes for the request.
BOOL WINAPI on_console_event(DWORD event) {
    const char* name = request_name(event);
    if (!name) return FALSE;
    {
        std::lock_guard lock(on_end_mutex);
        if (!running_on_end) return FALSE;
        (*running_on_end)(name);
    }
    // Past Ctrl+C and Ctrl+Break the process ends as soon as this returns.
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        WaitForSingleObject(done_event, kCloseWaitMs);
    return TRUE;
}

}  // namespace

EndRequests::EndRequests(std::function<void(const std::string&)> on_end)
    : _on_end(std::move(on_end)) {
    ResetEvent(done_event);
    {
        std::lock_guard lock(on_end_mutex);
        running_on_end = &_on_end;
    }
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

EndRequests::~EndRequests() {
    SetConsoleCtrlHandler(on_console_event, FALSE);
    {
        std::lock_guard lock(on_end_mutex);
        running_on_end = nullptr;
    }
    SetEvent(done_event);
}

}  // namespace platform
