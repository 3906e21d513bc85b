#include "x_held.h"

#include <X11/Xlib.h>

std::vector<std::string> x_held() {
    std::vector<std::string> down;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return {"no display"};
    char keys[32];
    XQueryKeymap(display, keys);
    for (int code = 0; code < 256; ++code)
        if (keys[code / 8] & (1 << (code % 8))) down.push_back("key " + std::to_string(code));
    Window root = 0;
    Window child = 0;
    int x = 0;
    int y = 0;
    int wx = 0;
    int wy = 0;
    unsigned mask = 0;
    XQueryPointer(display, DefaultRootWindow(display), &root, &child, &x, &y, &wx, &wy, &mask);
    for (int button = 1; button <= 5; ++button)
        if (mask & (Button1Mask << (button - 1)))
            down.push_back("button " + std::to_string(button));
    XCloseDisplay(display);
    return down;
}
