/*
 * Supplies the program's input backend for X11: create_input_backend returns an object whose
 * factory methods build the X11 keyboard and mouse listeners, the injector and the window access.
 * The display check runs once, in the constructor, and its text is what unavailable_reason returns
 * from then on. The factories do not consult that text, so looking at it before creating anything
 * is up to the caller.
 */
#include "connection.h"
#include "desktop_windows_x11.h"
#include "injector.h"
#include "platform/autostart.h"
#include "platform/input.h"
#include "record_listener.h"

namespace platform {

namespace {

class X11Backend : public InputBackend {
public:
    X11Backend() : _reason(x11::check_display(x11::kNeedRecord | x11::kNeedXTest)) {}

    std::string unavailable_reason() const override { return _reason; }

    std::unique_ptr<Listener> create_keyboard_listener(KeyboardCallbacks callbacks) override {
        return std::make_unique<x11::KeyboardListener>(std::move(callbacks));
    }

    std::unique_ptr<Listener> create_mouse_listener(MouseCallbacks callbacks) override {
        return std::make_unique<x11::MouseListener>(std::move(callbacks));
    }

    std::unique_ptr<InputInjector> create_injector() override {
        return std::make_unique<x11::Injector>();
    }

    std::unique_ptr<DesktopWindows> create_desktop_windows() override {
        return x11::create_desktop_windows();
    }

    bool set_autostart(bool enable, const std::string& app_name, const std::string& exe_path,
                       std::string* error) override {
        return platform::set_autostart(enable, app_name, exe_path, error);
    }

private:
    std::string _reason;
};

}  // namespace

std::unique_ptr<InputBackend> create_input_backend() {
    return std::make_unique<X11Backend>();
}

}  // namespace platform
