#pragma once

#include <cstdint>

namespace platform {

// The program's own top-level windows as the system sees them (Windows only: on X11 Qt's window
// flags say all of it). `window` is the native handle (QWidget::winId).

// Neither showing nor clicking the window activates it, and it has no taskbar button.
void keep_from_activation(std::uintptr_t window);

// What a native message to `window` says about the user's session.
enum class SessionMessage {
    other,
    end_asked,  // the system asks whether the session may end: the data is to be saved now
    ending,     // the session ends: the process may be ended at any moment after this message
};
SessionMessage session_message(const void* message, std::uintptr_t window);

}  // namespace platform
