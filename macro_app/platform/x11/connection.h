#pragma once

// Connections to the X server and what every part of the backend shares.

#include <X11/Xlib.h>

#include <bitset>
#include <cstdint>
#include <memory>
#include <string>

namespace platform::x11 {

// Once per process, before any other Xlib call: thread support, and error handlers that let a
// failed request fail alone and a lost connection end no thread (Xlib's default ones end the
// process).
void init_xlib();

int64_t monotonic_us();
int64_t wall_us();

struct DisplayCloser {
    void operator()(Display* display) const;
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// What a connection needs, as a bit set.
inline constexpr unsigned kNeedRecord = 1;
inline constexpr unsigned kNeedXTest = 2;

// Why global input cannot work with `needs` on the current display (user-facing, Russian), or
// the empty text.
std::string check_display(unsigned needs);

// A new connection that has the extensions in `needs` and XKB; throws InputError saying why not.
DisplayPtr open_display(unsigned needs);

// Where the pointer is on the root window, and the buttons held there (Button1Mask and up).
struct PointerState {
    int x = 0;
    int y = 0;
    unsigned buttons = 0;
};
PointerState query_pointer(Display* display);
// The keys held down now, by keycode.
std::bitset<256> held_keycodes(Display* display);

}  // namespace platform::x11
