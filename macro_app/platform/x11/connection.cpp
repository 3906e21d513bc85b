#include "connection.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/record.h>
#include <time.h>

#include <cstdlib>
#include <mutex>

#include "../input.h"

namespace platform::x11 {

namespace {

int ignore_error(Display*, XErrorEvent*) {
    return 0;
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
    });
}

int64_t monotonic_us() {
    return clock_us(CLOCK_MONOTONIC);
}
int64_t wall_us() {
    return clock_us(CLOCK_REALTIME);
}

void DisplayCloser::operator()(Display* display) const {
    if (display) XCloseDisplay(display);
}

std::string check_display(unsigned needs) {
    init_xlib();
    DisplayPtr display(XOpenDisplay(nullptr));
    if (!display) return no_display_reason();
    return check_extensions(display.get(), needs);
}

DisplayPtr open_display(unsigned needs) {
    init_xlib();
    DisplayPtr display(XOpenDisplay(nullptr));
    if (!display) throw InputError(no_display_reason());
    const std::string problem = check_extensions(display.get(), needs);
    if (!problem.empty()) throw InputError(problem);
    return display;
}

}  // namespace platform::x11
