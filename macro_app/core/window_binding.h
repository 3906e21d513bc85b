#pragma once

// A step's window: recording notes it under the step's `window` parameter, playback finds the
// window again by it, the editor shows and edits it.
//
//   "window": {"program": "gedit", "class": "Gedit", "title": "Документ1", "x": 120, "y": 45,
//              "client_x": 300, "client_y": 200}
//
// x and y are the step's position in the window's client area and client_x, client_y where that
// area was on the desktop; key steps carry only the three names.

#include <QString>
#include <optional>

#include "model.h"
#include "platform/desktop_windows.h"

inline constexpr const char* kWindowParam = "window";

struct StepWindow {
    platform::WindowWanted wanted;
    // Pointer steps: the offset in the client area and where the area was when recorded.
    bool has_position = false;
    int x = 0;
    int y = 0;
    int client_x = 0;
    int client_y = 0;
};

// The `window` parameter of a step. Nothing when it is missing or not an object; names that are
// not texts read as empty and numbers that are not whole ones as absent.
std::optional<StepWindow> step_window(const Json& params);

// The parameter for a pointer step at (x, y) over `window`, and for a key step (no position).
Json pointer_window_param(const platform::WindowInfo& window, int x, int y);
Json key_window_param(const platform::WindowInfo& window);

// Moves the offset of a step's window by (dx, dy), as when the step's position was changed by
// hand. Does nothing when the step has no window with a position.
void shift_window_offset(Json& params, int dx, int dy);

// How the binding reads to the user: «Документ1 — Блокнот (notepad.exe)».
QString window_text(const StepWindow& window);

// What playback does about windows, from the settings.
struct WindowPlayback {
    bool bind = true;                  // find the windows of bound steps
    int wait_s = 10;                   // how long a step waits for its window to appear
    bool screen_when_missing = false;  // then play by screen position instead of stopping
};
WindowPlayback window_playback(const Json& settings);
