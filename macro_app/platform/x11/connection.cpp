#include "connection.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/record.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "platform/input.h"

namespace platform::x11 {

namespace {

int ignore_error(Display*, XErrorEvent*) {
    return 0;
}

// A lost connection (the X server gone at logout) must not end the process from a listener's
// thread, as Xlib's own handlers do: several threads calling exit at once crash, and what was
// recorded would go unsaved. Our connections' calls fail from then on; the program ends from its
// GUI thread, which saves first.
int keep_running_on_io_error(Display*) {
    return 0;
}

std::mutex lost_mutex;
std::vector<Display*> lost_connections;

void keep_running_on_io_error_exit(Display* display, void*) {
    std::lock_guard lock(lost_mutex);
    lost_connections.push_back(display);
}

// Forgets `display` if its connection was lost; true if it was.
bool forget_lost(Display* display) {
    std::lock_guard lock(lost_mutex);
    const auto it = std::find(lost_connections.begin(), lost_connections.end(), display);
    if (it == lost_connections.end()) return false;
    lost_connections.erase(it);
    return true;
}

// A connection of ours, its I/O errors survived; null stays null.
Display* open_ours() {
    Display* display = XOpenDisplay(nullptr);
    if (display) XSetIOErrorExitHandler(display, keep_running_on_io_error_exit, nullptr);
    return display;
}

int64_t clock_us(clockid_t id) {
    timespec ts{};
    clock_gettime(id, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

std::string no_display_reason() {
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name)
        return "Глобальный ввод недоступен: не задан дисплей X11 (переменная DISPLAY пуста). "
               "Горячие клавиши, запись и воспроизведение не работают.";
    return std::string("Глобальный ввод недоступен: нет подключения к X-серверу «") + name +
           "». Горячие клавиши, запись и воспроизведение не работают.";
}

std::string missing_extension_reason(const char* extension, const char* purpose) {
    return std::string("Глобальный ввод недоступен: X-сервер не поддерживает расширение ") +
           extension + ", нужное для " + purpose + ".";
}

// Why `display` lacks what `needs` asks for, or the empty text.
std::string check_extensions(Display* display, unsigned needs) {
    int major = XkbMajorVersion;
    int minor = XkbMinorVersion;
    int opcode = 0;
    int event = 0;
    int error = 0;
    if (!XkbQueryExtension(display, &opcode, &event, &error, &major, &minor))
        return missing_extension_reason("XKEYBOARD", "чтения раскладки клавиатуры");
    if (needs & kNeedRecord) {
        int rmajor = 0;
        int rminor = 0;
        if (!XRecordQueryVersion(display, &rmajor, &rminor))
            return missing_extension_reason("RECORD", "записи и глобальных горячих клавиш");
    }
    if (needs & kNeedXTest) {
        if (!XTestQueryExtension(display, &event, &error, &major, &minor))
            return missing_extension_reason("XTEST", "воспроизведения");
    }
    return {};
}

}  // namespace

void init_xlib() {
    static std::once_flag once;
    std::call_once(once, [] {
        XInitThreads();
        XSetErrorHandler(ignore_error);
        XSetIOErrorHandler(keep_running_on_io_error);
    });
}

int64_t monotonic_us() {
    return clock_us(CLOCK_MONOTONIC);
}
int64_t wall_us() {
    return clock_us(CLOCK_REALTIME);
}

void DisplayCloser::operator()(Display* display) const {
    if (!display) return;
    // Xlib hangs closing a connection it has lost: only the socket goes.
    if (forget_lost(display)) {
        ::close(ConnectionNumber(display));
        return;
    }
    XCloseDisplay(display);
}

std::string check_display(unsigned needs) {
    init_xlib();
    DisplayPtr display(open_ours());
    if (!display) return no_display_reason();
    return check_extensions(display.get(), needs);
}

DisplayPtr open_display(unsigned needs) {
    init_xlib();
    DisplayPtr display(open_ours());
    if (!display) throw InputError(no_display_reason());
    const std::string problem = check_extensions(display.get(), needs);
    if (!problem.empty()) throw InputError(problem);
    return display;
}

PointerState query_pointer(Display* display) {
    Window root = 0;
    Window child = 0;
    PointerState state;
    int wx = 0;
    int wy = 0;
    XQueryPointer(display, DefaultRootWindow(display), &root, &child, &state.x, &state.y, &wx, &wy,
                  &state.buttons);
    return state;
}

std::bitset<256> held_keycodes(Display* display) {
    char keys[32] = {};
    XQueryKeymap(display, keys);
    std::bitset<256> held;
    for (unsigned code = 0; code < 256; ++code)
        held[code] = (keys[code / 8] & (1 << (code % 8))) != 0;
    return held;
}

}  // namespace platform::x11
