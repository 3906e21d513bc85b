// Global input on Windows: low-level hooks for listening, SendInput for injecting.

#include <windows.h>

#include <mutex>
#include <string>

#include "desktop_windows_win.h"
#include "hook_listener.h"
#include "injector.h"
#include "platform/autostart.h"
#include "platform/input.h"

namespace platform {

namespace {

// Without it Windows scales coordinates for DPI-unaware processes, and what the hooks report
// would not be where SetCursorPos puts the pointer on a scaled monitor.
void make_process_dpi_aware() {
    static std::once_flag once;
    // Concurrent callers wait here until the first one finishes; each return inside leaves only
    // the lambda, at the first method that settles the awareness.
    std::call_once(once, [] {
        using SetContext = BOOL(WINAPI*)(HANDLE);
        HMODULE user32 = GetModuleHandleW(L"user32.dll");
        // Looked up at run time because older Windows lacks this export, and a direct import would
        // keep the program from starting there.
        auto set_context = reinterpret_cast<SetContext>(
            reinterpret_cast<void*>(GetProcAddress(user32, "SetProcessDpiAwarenessContext")));
        if (set_context) {
            const auto kPerMonitorV2 = reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-4));
            const auto kPerMonitor = reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-3));
            // Access denied: the awareness is already set (Qt sets per-monitor itself).
            if (set_context(kPerMonitorV2) || set_context(kPerMonitor) ||
                GetLastError() == ERROR_ACCESS_DENIED)
                return;
        }
        using SetAwareness = HRESULT(WINAPI*)(int);
        // Reached when the newer call is absent or refused both contexts for a reason other than
        // access denied.
        if (HMODULE shcore = LoadLibraryW(L"shcore.dll")) {
            auto set_awareness = reinterpret_cast<SetAwareness>(
                reinterpret_cast<void*>(GetProcAddress(shcore, "SetProcessDpiAwareness")));
            constexpr int kProcessPerMonitorDpiAware = 2;
            if (set_awareness) {
                const HRESULT hr = set_awareness(kProcessPerMonitorDpiAware);
                if (SUCCEEDED(hr) || hr == E_ACCESSDENIED) return;
            }
        }
        // Last resort: system awareness has one scale for the whole desktop, so monitors with a
        // different scale can still get scaled coordinates.
        SetProcessDPIAware();
    });
}

// Holds no state of its own: each create call forwards to the platform function and passes
// ownership of the result to the caller.
class WinBackend : public InputBackend {
public:
    std::string unavailable_reason() const override { return {}; }

    std::unique_ptr<Listener> create_keyboard_listener(KeyboardCallbacks callbacks) override {
        return win::keyboard_listener(std::move(callbacks));
    }

    std::unique_ptr<Listener> create_mouse_listener(MouseCallbacks callbacks) override {
        return win::mouse_listener(std::move(callbacks));
    }

    std::unique_ptr<InputInjector> create_injector() override { return win::injector(); }

    std::unique_ptr<DesktopWindows> create_desktop_windows() override {
        return win::create_desktop_windows();
    }

    bool set_autostart(bool enable, const std::string& app_name, const std::string& exe_path,
                       std::string* error) override {
        // The qualifier is required: a plain set_autostart would find this member first and
        // recurse without end.
        return platform::set_autostart(enable, app_name, exe_path, error);
    }
};

}  // namespace

std::unique_ptr<InputBackend> create_input_backend() {
    // Runs before the backend exists, so listeners and injectors made through it start with the
    // awareness already chosen.
    make_process_dpi_aware();
    return std::make_unique<WinBackend>();
}

}  // namespace platform
