/*
 * Works on windows known to the caller only as an integer handle, changing extended styles and
 * sorting raw MSG data into session-end stages.
 */
#include <windows.h>

#include "platform/native_window.h"

namespace platform {

void keep_from_activation(std::uintptr_t window) {
    const HWND hwnd = reinterpret_cast<HWND>(window);
    SetWindowLongPtrW(hwnd, GWL_EXSTYLE,
                      GetWindowLongPtrW(hwnd, GWL_EXSTYLE) | WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW);
}

SessionMessage session_message(const void* message, std::uintptr_t window) {
    const MSG* msg = static_cast<const MSG*>(message);
    if (msg->hwnd != reinterpret_cast<HWND>(window)) return SessionMessage::other;
    if (msg->message == WM_QUERYENDSESSION) return SessionMessage::end_asked;
    // A zero wParam means the session is not ending after all, so it falls through to other.
    if (msg->message == WM_ENDSESSION && msg->wParam) return SessionMessage::ending;
    return SessionMessage::other;
}

}  // namespace platform
