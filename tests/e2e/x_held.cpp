/*
 * Reads the held keys and buttons over a connection opened for each call, listing keycodes in
 * ascending order before buttons.
 */
#include "x_held.h"

#include "platform/x11/connection.h"

std::vector<std::string> x_held() {
    std::vector<std::string> down;
    Display* display = XOpenDisplay(nullptr);
    // An unreachable server gives a non-empty list, so it can't pass for nothing being held.
    if (!display) return {"no display"};
    const std::bitset<256> keys = platform::x11::held_keycodes(display);
    for (int code = 0; code < 256; ++code)
        if (keys[code]) down.push_back("key " + std::to_string(code));
    const unsigned mask = platform::x11::query_pointer(display).buttons;
    for (int button = 1; button <= 5; ++button)
        if (mask & (Button1Mask << (button - 1)))
            down.push_back("button " + std::to_string(button));
    XCloseDisplay(display);
    return down;
}
