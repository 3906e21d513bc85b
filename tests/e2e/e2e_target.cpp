// A small X client that stands for "another application" in the end-to-end tests: a window that
// logs every key it receives (with the text it produces) and every click, one line each:
//   key <server-ms> <utf8-text-or-"-"> <keysym-hex>
//   button <server-ms> <button> <root-x> <root-y>
// Usage: e2e_target LOGFILE [TITLE [CLASS]]

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstring>

#include "key_text.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: e2e_target LOGFILE [TITLE [CLASS]]\n");
        return 2;
    }
    std::setlocale(LC_ALL, "C.UTF-8");
    XSetLocaleModifiers("");
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "e2e_target: no display\n");
        return 1;
    }
    FILE* log = std::fopen(argv[1], "w");
    if (!log) return 1;
    const char* title = argc > 2 ? argv[2] : "vz-e2e-target";
    const char* window_class = argc > 3 ? argv[3] : "VzE2eTarget";

    const int screen = DefaultScreen(dpy);
    Window win = XCreateSimpleWindow(dpy, RootWindow(dpy, screen), 40, 120, 500, 400, 1,
                                     BlackPixel(dpy, screen), WhitePixel(dpy, screen));
    XStoreName(dpy, win, title);
    // What toolkits set, so that the program can tell which program the window belongs to.
    XClassHint hint{const_cast<char*>("e2e_target"), const_cast<char*>(window_class)};
    XSetClassHint(dpy, win, &hint);
    const unsigned long pid = static_cast<unsigned long>(getpid());
    XChangeProperty(dpy, win, XInternAtom(dpy, "_NET_WM_PID", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
    XSelectInput(dpy, win, KeyPressMask | ButtonPressMask | StructureNotifyMask | FocusChangeMask);
    KeyText input;
    input.open(dpy, win);
    XMapWindow(dpy, win);
    XFlush(dpy);
    std::fprintf(log, "ready\n");
    std::fflush(log);

    for (;;) {
        XEvent ev;
        XNextEvent(dpy, &ev);
        if (XFilterEvent(&ev, None)) continue;
        if (ev.type == KeyPress) {
            char buf[64];
            KeySym sym = NoSymbol;
            input.read(&ev.xkey, buf, &sym);
            // Control characters and the blank would break the line format.
            const unsigned char first = static_cast<unsigned char>(buf[0]);
            const char* text = first == ' ' ? "space" : (first > 0x20 && first != 0x7f ? buf : "-");
            std::fprintf(log, "key %lu %s %lx\n", ev.xkey.time, text, sym);
        } else if (ev.type == ButtonPress) {
            std::fprintf(log, "button %lu %u %d %d\n", ev.xbutton.time, ev.xbutton.button,
                         ev.xbutton.x_root, ev.xbutton.y_root);
        } else if (ev.type == DestroyNotify) {
            break;
        }
        std::fflush(log);
    }
    std::fclose(log);
    XCloseDisplay(dpy);
    return 0;
}
