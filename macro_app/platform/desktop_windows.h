#pragma once

// The desktop's top-level windows, as recording notes them and playback finds them again. Plain
// C++ (no Qt), like the rest of the platform interface. Texts are UTF-8; positions are desktop
// pixels, the ones the listener reports and the injector takes.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct WindowInfo {
    // The platform's own handle (X11 window id, HWND); valid while the window exists.
    uint64_t handle = 0;
    // The executable's file name ("gedit", "notepad.exe"); empty when the platform cannot tell.
    std::string program;
    // X11: the class of WM_CLASS; Windows: the window class.
    std::string window_class;
    std::string title;
    // Where the client area's top left corner is on the desktop.
    int client_x = 0;
    int client_y = 0;
};

// Tells that the keyboard focus may have gone to another window, without asking the desktop
// which one: a key's listener asks it for each key press.
class FocusWatch {
public:
    virtual ~FocusWatch() = default;
    // Any thread, at once: a count that moves on whenever the focus may have moved.
    virtual uint64_t moves() = 0;
};

// One per thread that uses it (X11 gives each a connection of its own).
class DesktopWindows {
public:
    virtual ~DesktopWindows() = default;
    // The top-level window at a point of the desktop; none over the bare desktop.
    virtual std::optional<WindowInfo> window_at(int x, int y) = 0;
    // The window that has the keyboard focus.
    virtual std::optional<WindowInfo> focused_window() = 0;
    // Starts watching the focus (on X11 with a connection and a thread of its own); null where
    // the desktop does not tell when the focus moves.
    virtual std::unique_ptr<FocusWatch> watch_focus() = 0;
    // The visible top-level windows, topmost first.
    virtual std::vector<WindowInfo> windows() = 0;
    // The window of a handle, while it exists and is visible.
    virtual std::optional<WindowInfo> window(uint64_t handle) = 0;
    // Raises the window and gives it the keyboard focus; false when the desktop refused.
    virtual bool activate(uint64_t handle) = 0;
};

// What a bound step remembers of its window.
struct WindowWanted {
    std::string program;
    std::string window_class;
    std::string title;
    bool operator==(const WindowWanted&) const = default;
};

// Among `windows` (topmost first), the one a bound step plays into: the same program (letter case
// aside) and class; among several, the one with exactly the title, then the one whose title
// shares the most characters in order with it, then the topmost. Null when none matches.
const WindowInfo* choose_window(const std::vector<WindowInfo>& windows, const WindowWanted& wanted);

}  // namespace platform
