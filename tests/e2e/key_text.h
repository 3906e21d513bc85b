// Keys read as text by a plain X client, as an application reads them: through an input context
// where the display has an input method, so that the layout's levels give their characters.
// Shared by the end-to-end target window and the typing benchmark's reader.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

struct KeyText {
    XIM im = nullptr;
    XIC ic = nullptr;

    void open(Display* display, Window window) {
        im = XOpenIM(display, nullptr, nullptr, nullptr);
        ic = im ? XCreateIC(im, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow,
                            window, XNFocusWindow, window, nullptr)
                : nullptr;
    }
    void close() {
        if (ic) XDestroyIC(ic);
        if (im) XCloseIM(im);
        ic = nullptr;
        im = nullptr;
    }

    // The UTF-8 text of a key press into `buf`, ended by a zero, and its keysym; the text's
    // length.
    template <int N>
    int read(XKeyEvent* key, char (&buf)[N], KeySym* sym) const {
        int n = 0;
        if (ic) {
            Status status;
            n = Xutf8LookupString(ic, key, buf, N - 1, sym, &status);
        } else {
            n = XLookupString(key, buf, N - 1, sym, nullptr);
        }
        if (n < 0) n = 0;
        buf[n] = 0;
        return n;
    }
};
