// A small Windows program that stands for "another application" in the Wine tests and the
// playback benchmark: a window that logs what it receives, stamped with QueryPerformanceCounter
// in microseconds, one line each:
//   down <us> <virtual-key-hex>      up <us> <virtual-key-hex>
//   char <us> <utf8-text>            click <us> <screen-x> <screen-y> <client-x> <client-y>
// The first line, "ready <us>", comes once the window is on screen.
// Usage: wine_target LOGFILE [TITLE]

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

FILE* g_log = nullptr;
WCHAR g_high_surrogate = 0;

long long now_us() {
    static const long long frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f.QuadPart;
    }();
    LARGE_INTEGER c;
    QueryPerformanceCounter(&c);
    return c.QuadPart / frequency * 1000000 + c.QuadPart % frequency * 1000000 / frequency;
}

void log_char(long long at, const WCHAR* text, int length) {
    char utf8[16];
    const int n =
        WideCharToMultiByte(CP_UTF8, 0, text, length, utf8, sizeof utf8, nullptr, nullptr);
    std::fprintf(g_log, "char %lld %.*s\n", at, n, utf8);
}

LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    const long long at = now_us();
    switch (msg) {
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
            std::fprintf(g_log, "down %lld %02x\n", at, unsigned(wp));
            break;
        case WM_KEYUP:
        case WM_SYSKEYUP:
            std::fprintf(g_log, "up %lld %02x\n", at, unsigned(wp));
            break;
        case WM_CHAR: {
            const WCHAR c = WCHAR(wp);
            if (IS_HIGH_SURROGATE(c)) {
                g_high_surrogate = c;
                return 0;
            }
            if (IS_LOW_SURROGATE(c) && g_high_surrogate) {
                const WCHAR pair[2] = {g_high_surrogate, c};
                log_char(at, pair, 2);
            } else if (c >= 0x20) {
                log_char(at, &c, 1);
            }
            g_high_surrogate = 0;
            return 0;
        }
        case WM_LBUTTONDOWN: {
            const POINT in_client{short(LOWORD(lp)), short(HIWORD(lp))};
            POINT p = in_client;
            ClientToScreen(hwnd, &p);
            std::fprintf(g_log, "click %lld %ld %ld %ld %ld\n", at, p.x, p.y, in_client.x,
                         in_client.y);
            break;
        }
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(hwnd, msg, wp, lp);
    }
    std::fflush(g_log);
    return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: wine_target LOGFILE [TITLE]\n");
        return 2;
    }
    // Binary: lines end with \n alone, as the tests read them.
    g_log = std::fopen(argv[1], "wb");
    if (!g_log) return 1;
    const std::string title = argc > 2 ? argv[2] : "vz-wine-target";

    WNDCLASSW wc{};
    wc.lpfnWndProc = window_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
    wc.hbrBackground = HBRUSH(COLOR_WINDOW + 1);
    wc.lpszClassName = L"vz_wine_target";
    RegisterClassW(&wc);
    // Always on top in the bottom right corner, so that the user (the test) can click its title
    // bar whatever other window is open.
    const HWND hwnd =
        CreateWindowExA(WS_EX_TOPMOST, "vz_wine_target", title.c_str(), WS_OVERLAPPEDWINDOW, 890,
                        500, 380, 260, nullptr, nullptr, wc.hInstance, nullptr);
    ShowWindow(hwnd, SW_SHOW);
    UpdateWindow(hwnd);
    std::fprintf(g_log, "ready %lld\n", now_us());
    std::fflush(g_log);

    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    std::fclose(g_log);
    return 0;
}
