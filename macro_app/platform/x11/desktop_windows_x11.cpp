/*
 * Finds, describes and activates top-level windows on X11 through window properties and the window
 * tree. Where the tree has to be searched, the search ends at a window carrying WM_STATE, reached
 * downwards from a frame or upwards from a focused child, and _info then gathers its details in
 * separate requests. A window can vanish between two requests; the failed one then gives an empty
 * value, because open_display has installed handlers that let the process go on. Focus changes are
 * counted apart, by a thread that sleeps on a connection of its own.
 */
#include "desktop_windows_x11.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <thread>

#include "connection.h"

namespace platform::x11 {

namespace {

// A window manager answers an activation within a few of its event-loop turns.
constexpr int kActivateWaitMs = 500;
// Only the sleeps are counted: 500 / 5 allows 100 checks, and the time the requests take comes on
// top.
constexpr int kActivatePollMs = 5;

// Counts the changes of _NET_ACTIVE_WINDOW, which the server tells a connection of the watch's
// own; its thread reads them as they come.
class X11FocusWatch : public FocusWatch {
public:
    // Null where the window manager does not keep _NET_ACTIVE_WINDOW.
    static std::unique_ptr<FocusWatch> start() {
        // The constructor is private, so make_unique cannot reach it. An early return below
        // destroys a half-built watch, which the destructor copes with: the thread is not joinable
        // yet, and pipe ends still at -1 are skipped.
        auto watch = std::unique_ptr<X11FocusWatch>(new X11FocusWatch());
        if (!watch->_supported()) return nullptr;
        if (pipe2(watch->_wake.data(), O_CLOEXEC) != 0) return nullptr;
        // The connection is set up before the thread starts; from then on only the thread uses it,
        // until the destructor has joined it.
        Display* d = watch->_display.get();
        XSelectInput(d, DefaultRootWindow(d), PropertyChangeMask);
        XFlush(d);
        // Ownership goes to the caller, so the thread gets a bare pointer. The object stays where
        // it is on the heap when the unique_ptr moves.
        X11FocusWatch* self = watch.get();
        watch->_thread = std::thread([self] { self->_loop(); });
        return watch;
    }

    ~X11FocusWatch() override {
        if (_thread.joinable()) {
            const char quit = 0;
            // A signal can interrupt the write. Giving up then could leave the thread asleep in
            // poll and the join waiting forever.
            while (write(_wake[1], &quit, 1) < 0 && errno == EINTR) {
            }
            _thread.join();
        }
        for (const int fd : _wake)
            if (fd >= 0) close(fd);
    }

    // Read on the caller's thread while _loop adds to it, hence the atomic. Only the difference
    // between two readings tells anything, and writing the same window again counts too, since the
    // server reports each write of the property.
    uint64_t moves() override { return _moves.load(); }

private:
    // _display is declared before the atom and so is open when the atom is looked up. If it cannot
    // be opened, InputError leaves start() instead of a null result.
    X11FocusWatch()
        : _display(open_display(0)),
          _net_active_window(XInternAtom(_display.get(), "_NET_ACTIVE_WINDOW", False)) {}

    // Looks for the atom among the first 4096 entries of the root's _NET_SUPPORTED list; a missing
    // list counts as no support.
    bool _supported() {
        Display* d = _display.get();
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        bool found = false;
        if (XGetWindowProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_SUPPORTED", False), 0,
                               4096, False, XA_ATOM, &type, &format, &count, &after,
                               &data) == Success &&
            data && format == 32) {
            // Xlib hands out format 32 data as an array of longs, which are 8 bytes each on 64-bit
            // Linux; reading it as uint32_t would give wrong atoms.
            const auto* atoms = reinterpret_cast<const unsigned long*>(data);
            for (unsigned long i = 0; i < count && !found; ++i)
                found = atoms[i] == _net_active_window;
        }
        if (data) XFree(data);
        return found;
    }

    // Empties Xlib's queue before each sleep. XPending may already have moved events from the
    // socket into that queue, and poll sees only the socket, so an event left behind would wait
    // for the next traffic.
    void _loop() {
        Display* d = _display.get();
        std::array<pollfd, 2> fds{pollfd{ConnectionNumber(d), POLLIN, 0},
                                  pollfd{_wake[0], POLLIN, 0}};
        for (;;) {
            while (XPending(d) > 0) {
                XEvent e;
                XNextEvent(d, &e);
                if (e.type == PropertyNotify && e.xproperty.atom == _net_active_window) ++_moves;
            }
            if (poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) return;
            // Told to end, or the server gone (the lookups then find nothing either).
            if (fds[1].revents || (fds[0].revents & (POLLERR | POLLHUP))) return;
        }
    }

    DisplayPtr _display;
    Atom _net_active_window;
    std::array<int, 2> _wake{-1, -1};
    std::atomic<uint64_t> _moves{0};
    std::thread _thread;
};

// Answers all lookups over one connection, with the atoms fetched once because each fetch is a
// round trip. A handle is the window's X id and owns nothing, so the window behind it may be gone
// by the next call.
class X11Windows : public DesktopWindows {
public:
    X11Windows() : _display(open_display(0)) {
        Display* d = _display.get();
        _root = DefaultRootWindow(d);
        _wm_state = XInternAtom(d, "WM_STATE", False);
        _net_wm_name = XInternAtom(d, "_NET_WM_NAME", False);
        _net_wm_pid = XInternAtom(d, "_NET_WM_PID", False);
        _utf8_string = XInternAtom(d, "UTF8_STRING", False);
        _net_active_window = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
        _net_client_list_stacking = XInternAtom(d, "_NET_CLIENT_LIST_STACKING", False);
    }

    std::optional<WindowInfo> window_at(int x, int y) override {
        // The server finds the top-level window at the point in one request (input shapes
        // included, so a window that lets clicks through is not it).
        Window child = None;
        // From root to root the coordinates come back unchanged; the call is made for the child it
        // reports.
        int at_x = 0, at_y = 0;
        if (XTranslateCoordinates(_display.get(), _root, _root, x, y, &at_x, &at_y, &child) &&
            child)
            if (const Window client = _client_below(child, 0)) return _info(client);
        // Root's children come bottom first. Those with no client below them (menus, tooltips,
        // our overlay, the window manager's input-only windows) are looked through: a click on a
        // menu counts for the window beneath it. Frames may be override-redirect (icewm's are).
        const std::vector<Window> children = _children(_root);
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            XWindowAttributes a;
            if (!XGetWindowAttributes(_display.get(), *it, &a)) continue;
            if (a.map_state != IsViewable || a.c_class == InputOnly) continue;
            // The position is the outer corner, but the width leaves the border out, so it is
            // added twice: x 100, width 200 and border 2 cover 100 to 303.
            if (x < a.x || y < a.y || x >= a.x + a.width + 2 * a.border_width ||
                y >= a.y + a.height + 2 * a.border_width)
                continue;
            if (const Window client = _client_below(*it, 0)) return _info(client);
        }
        return std::nullopt;
    }

    std::optional<WindowInfo> focused_window() override {
        // The window manager's answer is preferred; the input focus is asked only when the
        // property is missing or zero.
        std::vector<Window> active = _window_property(_root, _net_active_window);
        Window w = active.empty() ? None : active.front();
        if (!w) {
            int revert = 0;
            XGetInputFocus(_display.get(), &w, &revert);
            // PointerRoot is no real window: the requests made on it in the climb fail, and w ends
            // up None.
            w = _client_above(w);
        }
        if (!w || w == PointerRoot) return std::nullopt;
        return _info(w);
    }

    std::unique_ptr<FocusWatch> watch_focus() override { return X11FocusWatch::start(); }

    std::vector<WindowInfo> windows() override {
        std::vector<Window> stacking = _window_property(_root, _net_client_list_stacking);
        if (stacking.empty()) {
            // No EWMH window manager: the clients among the root's children.
            for (Window child : _children(_root))
                if (Window client = _client_below(child, 0)) stacking.push_back(client);
        }
        std::vector<WindowInfo> out;
        // Both sources list the bottom window first, so reading backwards puts the topmost first
        // in the result.
        for (auto it = stacking.rbegin(); it != stacking.rend(); ++it) {
            XWindowAttributes a;
            if (!XGetWindowAttributes(_display.get(), *it, &a) || a.map_state != IsViewable)
                continue;
            if (std::optional<WindowInfo> info = _info(*it)) out.push_back(std::move(*info));
        }
        return out;
    }

    std::optional<WindowInfo> window(uint64_t handle) override {
        XWindowAttributes a;
        const auto w = static_cast<Window>(handle);
        // A zero handle, a destroyed window and an unmapped one all give the same empty result.
        if (!w || !XGetWindowAttributes(_display.get(), w, &a) || a.map_state != IsViewable)
            return std::nullopt;
        return _info(w);
    }

    // Asks for the focus and then waits for it to arrive. The result tells whether it did, not
    // whether the request was sent.
    bool activate(uint64_t handle) override {
        Display* d = _display.get();
        const auto w = static_cast<Window>(handle);
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = _net_active_window;
        e.xclient.format = 32;
        e.xclient.data.l[0] = 2;  // from a pager: window managers do not second-guess it
        e.xclient.data.l[1] = CurrentTime;
        // Sent to the root with these masks because that is where a window manager listens; the
        // event itself names the window meant.
        XSendEvent(d, _root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
        XRaiseWindow(d, w);
        XFlush(d);
        // Keys sent before the window manager has moved the focus would reach the old window.
        for (int waited = 0; waited < kActivateWaitMs; waited += kActivatePollMs) {
            if (_has_focus(w)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(kActivatePollMs));
        }
        // The loop ends on a sleep, so a focus that came during the last 5 ms is still noticed
        // here.
        return _has_focus(w);
    }

private:
    bool _has_focus(Window w) {
        Window focus = None;
        int revert = 0;
        XGetInputFocus(_display.get(), &focus, &revert);
        // The direct comparison covers a window without WM_STATE, which the climb would pass over.
        return focus != None && focus != PointerRoot && (_client_above(focus) == w || focus == w);
    }

    // Keeps the server's order, bottom window first, which window_at and windows rely on. A failed
    // query gives an empty list.
    std::vector<Window> _children(Window w) {
        Window root = None, parent = None;
        Window* list = nullptr;
        unsigned count = 0;
        std::vector<Window> out;
        if (XQueryTree(_display.get(), w, &root, &parent, &list, &count) && list)
            out.assign(list, list + count);
        if (list) XFree(list);
        return out;
    }

    // XQueryTree is the way to learn a parent, so the list of children comes along and is freed
    // unused. The root's parent is None.
    Window _parent(Window w) {
        Window root = None, parent = None;
        Window* list = nullptr;
        unsigned count = 0;
        if (!XQueryTree(_display.get(), w, &root, &parent, &list, &count)) parent = None;
        if (list) XFree(list);
        return parent;
    }

    // Asks for zero units of the value: the type comes back all the same, and it is None when the
    // property does not exist.
    bool _has_wm_state(Window w) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        const bool has =
            XGetWindowProperty(_display.get(), w, _wm_state, 0, 0, False, AnyPropertyType, &type,
                               &format, &count, &after, &data) == Success &&
            type != None;
        if (data) XFree(data);
        return has;
    }

    // The client window at or below a frame: the one that carries WM_STATE.
    Window _client_below(Window w, int depth) {
        if (_has_wm_state(w)) return w;
        // Tested after the window itself, so with a start at depth 0 the frame and four levels
        // below it are examined. The limit keeps a deep widget tree from costing a request for
        // each window.
        if (depth > 3) return None;
        for (Window child : _children(w))
            if (Window client = _client_below(child, depth + 1)) return client;
        return None;
    }

    // The client window at or above a window inside it (the focus is often a child).
    Window _client_above(Window w) {
        // Looks at the window and up to 15 ancestors, stopping short of the root, which is never
        // taken for a client.
        for (int depth = 0; w && w != _root && depth < 16; ++depth) {
            if (_has_wm_state(w)) return w;
            w = _parent(w);
        }
        return None;
    }

    std::vector<Window> _window_property(Window w, Atom property) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::vector<Window> out;
        // The type must be XA_WINDOW; a property of another type, or none, gives an empty list,
        // which callers treat as no answer.
        if (XGetWindowProperty(_display.get(), w, property, 0, 4096, False, XA_WINDOW, &type,
                               &format, &count, &after, &data) == Success &&
            data && format == 32) {
            const auto* ids = reinterpret_cast<const unsigned long*>(data);
            for (unsigned long i = 0; i < count; ++i) out.push_back(static_cast<Window>(ids[i]));
        }
        if (data) XFree(data);
        return out;
    }

    std::string _text_property(Window w, Atom property, Atom type_wanted) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::string out;
        // The length counts 32-bit units, so 1024 reads up to 4096 bytes and longer text is cut
        // there.
        if (XGetWindowProperty(_display.get(), w, property, 0, 1024, False, type_wanted, &type,
                               &format, &count, &after, &data) == Success &&
            data && format == 8)
            out.assign(reinterpret_cast<const char*>(data), count);
        if (data) XFree(data);
        return out;
    }

    std::string _title(Window w) {
        std::string title = _text_property(w, _net_wm_name, _utf8_string);
        if (!title.empty()) return title;
        // Plain Xlib clients set only WM_NAME, in the locale's encoding or Latin-1.
        XTextProperty prop{};
        if (!XGetWMName(_display.get(), w, &prop) || !prop.value) return {};
        char** list = nullptr;
        int count = 0;
        // A positive result is the number of characters that could not be converted, and the text
        // is still usable; only negative values are errors.
        if (Xutf8TextPropertyToTextList(_display.get(), &prop, &list, &count) >= Success && list &&
            count > 0)
            title = list[0];
        if (list) XFreeStringList(list);
        XFree(prop.value);
        return title;
    }

    std::string _program(Window w) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        long pid = 0;
        if (XGetWindowProperty(_display.get(), w, _net_wm_pid, 0, 1, False, XA_CARDINAL, &type,
                               &format, &count, &after, &data) == Success &&
            data && format == 32 && count == 1)
            pid = static_cast<long>(*reinterpret_cast<const unsigned long*>(data));
        if (data) XFree(data);
        if (pid <= 0) return {};
        // Another host's process, or one already gone, has no executable here.
        char path[PATH_MAX];
        const std::string link = "/proc/" + std::to_string(pid) + "/exe";
        const ssize_t length = readlink(link.c_str(), path, sizeof(path) - 1);
        if (length <= 0) return {};
        // readlink does not end the text with a null, so the length it returned sets the size.
        std::string exe(path, static_cast<size_t>(length));
        // A replaced executable reads "<path> (deleted)".
        const std::string deleted = " (deleted)";
        // Cut before the name is taken: "/opt/app/tool (deleted)" becomes "/opt/app/tool", then
        // "tool".
        if (exe.size() > deleted.size() && exe.ends_with(deleted))
            exe.resize(exe.size() - deleted.size());
        // Without a slash find_last_of gives npos, and adding 1 wraps to 0, so the whole text is
        // kept.
        return exe.substr(exe.find_last_of('/') + 1);
    }

    std::optional<WindowInfo> _info(Window w) {
        Window child = None;
        int x = 0, y = 0;
        // Translating the window's own 0,0 gives the corner of its client area on the root,
        // whatever frame surrounds it. This is the one request whose failure drops the window;
        // title, program and class may just stay empty.
        if (!XTranslateCoordinates(_display.get(), w, _root, 0, 0, &x, &y, &child))
            return std::nullopt;
        WindowInfo info;
        info.handle = w;
        info.client_x = x;
        info.client_y = y;
        info.title = _title(w);
        info.program = _program(w);
        XClassHint hint{};
        if (XGetClassHint(_display.get(), w, &hint)) {
            // Copied before the hint's strings are freed; Xlib allocated both and leaves them to
            // the caller.
            if (hint.res_class) info.window_class = hint.res_class;
            if (hint.res_name) XFree(hint.res_name);
            if (hint.res_class) XFree(hint.res_class);
        }
        return info;
    }

    DisplayPtr _display;
    Window _root = None;
    Atom _wm_state = None;
    Atom _net_wm_name = None;
    Atom _net_wm_pid = None;
    Atom _utf8_string = None;
    Atom _net_active_window = None;
    Atom _net_client_list_stacking = None;
};

}  // namespace

// Throws InputError when the X server cannot be reached or lacks XKB, since the constructor opens
// the connection.
std::unique_ptr<DesktopWindows> create_desktop_windows() {
    return std::make_unique<X11Windows>();
}

}  // namespace platform::x11
