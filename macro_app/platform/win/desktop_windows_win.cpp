// The desktop's top-level windows on Windows, in physical pixels (the process is per-monitor DPI
// aware). Nothing here keeps state: any thread may use it.

#include "desktop_windows_win.h"

#include <windows.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "win_text.h"

namespace platform::win {

namespace {

// With a poll every 5 ms this allows 500 / 5 = 100 looks before the last one.
constexpr int kActivateWaitMs = 500;
constexpr int kActivatePollMs = 5;

// The file name of the program that owns the window: C:\Apps\edit.exe gives edit.exe. Empty when
// the process has gone or cannot be opened; the limited access right is enough for the path and is
// granted for more processes than full query access.
std::string program_of(HWND hwnd) {
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (!pid) return {};
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process) return {};
    wchar_t path[MAX_PATH * 4];
    DWORD size = static_cast<DWORD>(std::size(path));
    std::wstring exe;
    if (QueryFullProcessImageNameW(process, 0, path, &size)) exe.assign(path, size);
    CloseHandle(process);
    const size_t slash = exe.find_last_of(L"\\/");
    return to_utf8(slash == std::wstring::npos ? exe : exe.substr(slash + 1));
}

// Gives no value only when the window is gone or its position cannot be read. A title, class or
// program that cannot be read leaves its field empty, and the rest is still returned.
std::optional<WindowInfo> info_of(HWND hwnd) {
    if (!hwnd || !IsWindow(hwnd)) return std::nullopt;
    POINT origin{0, 0};
    if (!ClientToScreen(hwnd, &origin)) return std::nullopt;
    WindowInfo info;
    info.handle = reinterpret_cast<uintptr_t>(hwnd);
    info.client_x = origin.x;
    info.client_y = origin.y;
    wchar_t buffer[512];
    const int class_length = GetClassNameW(hwnd, buffer, static_cast<int>(std::size(buffer)));
    if (class_length > 0) info.window_class = to_utf8(std::wstring_view(buffer, class_length));
    const int title_length = GetWindowTextLengthW(hwnd);
    if (title_length > 0) {
        std::wstring title(static_cast<size_t>(title_length) + 1, L'\0');
        const int got = GetWindowTextW(hwnd, title.data(), title_length + 1);
        // The title may change between the two calls, and the length asked for first can be larger
        // than the real one, so the count actually copied decides. The extra character above was
        // for the terminating null.
        title.resize(got > 0 ? static_cast<size_t>(got) : 0);
        info.title = to_utf8(title);
    }
    info.program = program_of(hwnd);
    return info;
}

// Only gathers handles, leaving the slower queries until the enumeration is over. `out` carries
// the address of the caller's vector; returning TRUE keeps the enumeration going.
BOOL CALLBACK collect(HWND hwnd, LPARAM out) {
    if (IsWindowVisible(hwnd) && !IsIconic(hwnd))
        reinterpret_cast<std::vector<HWND>*>(out)->push_back(hwnd);
    return TRUE;
}

// The foreground window is asked at each key press: a cheap call, and it needs no thread.
class WinFocusWatch : public FocusWatch {
public:
    // Compares the foreground window with the one seen at the last call. The exchange is atomic,
    // so when several threads notice the same change only one of them counts it. The stored value
    // starts at 0, so the first call counts a move if any window is in front.
    uint64_t moves() override {
        const auto now = reinterpret_cast<uintptr_t>(GetForegroundWindow());
        if (_foreground.exchange(now) != now) ++_moves;
        return _moves.load();
    }

private:
    std::atomic<uintptr_t> _foreground{0};
    std::atomic<uint64_t> _moves{0};
};

class WinWindows : public DesktopWindows {
public:
    std::optional<WindowInfo> window_at(int x, int y) override {
        HWND hwnd = WindowFromPoint(POINT{x, y});
        if (!hwnd) return std::nullopt;
        // The point may hit a child control; its top-level window is wanted. The desktop and the
        // shell's own window count as no window.
        HWND top = GetAncestor(hwnd, GA_ROOT);
        if (!top || top == GetDesktopWindow() || top == GetShellWindow()) return std::nullopt;
        return info_of(top);
    }

    std::optional<WindowInfo> focused_window() override { return info_of(GetForegroundWindow()); }

    std::unique_ptr<FocusWatch> watch_focus() override { return std::make_unique<WinFocusWatch>(); }

    std::vector<WindowInfo> windows() override {
        std::vector<HWND> handles;
        // Top of the z-order first.
        EnumWindows(collect, reinterpret_cast<LPARAM>(&handles));
        std::vector<WindowInfo> out;
        // A window may close after it was listed; it then has no info and is left out.
        for (HWND hwnd : handles)
            if (std::optional<WindowInfo> info = info_of(hwnd)) out.push_back(std::move(*info));
        return out;
    }

    // Applies the same conditions as the list does: a hidden or minimised window gives no value
    // even though its handle is still valid.
    std::optional<WindowInfo> window(uint64_t handle) override {
        HWND hwnd = reinterpret_cast<HWND>(static_cast<uintptr_t>(handle));
        if (!IsWindow(hwnd) || !IsWindowVisible(hwnd) || IsIconic(hwnd)) return std::nullopt;
        return info_of(hwnd);
    }

    bool activate(uint64_t handle) override {
        HWND hwnd = reinterpret_cast<HWND>(static_cast<uintptr_t>(handle));
        if (!IsWindow(hwnd)) return false;
        if (IsIconic(hwnd)) ShowWindow(hwnd, SW_RESTORE);
        // The foreground lock lets a process that has just sent input have its way.
        SetForegroundWindow(hwnd);
        BringWindowToTop(hwnd);
        // The switch can take effect after the calls return, and they may be refused, so success
        // is judged by which window is really in front.
        for (int waited = 0; waited < kActivateWaitMs; waited += kActivatePollMs) {
            if (GetForegroundWindow() == hwnd) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(kActivatePollMs));
        }
        return GetForegroundWindow() == hwnd;
    }
};

}  // namespace

std::unique_ptr<DesktopWindows> create_desktop_windows() {
    return std::make_unique<WinWindows>();
}

}  // namespace platform::win
