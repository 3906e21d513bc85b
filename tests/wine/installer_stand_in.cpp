// Stands in for vadezaru.exe in the installer test: without arguments it runs until it is asked
// to end, as the program in the notification area does; `--quit` asks the running one to end.

#include <windows.h>

#include <cwchar>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    if (__argc > 1 && std::wcscmp(__wargv[1], L"--quit") == 0) {
        HANDLE running = OpenEventW(EVENT_MODIFY_STATE, FALSE, L"Local\\vz-stand-in");
        if (running) SetEvent(running);
        return 0;
    }
    HANDLE asked = CreateEventW(nullptr, TRUE, FALSE, L"Local\\vz-stand-in");
    WaitForSingleObject(asked, 300000);
    // The program takes its time to save and end.
    Sleep(1500);
    return 0;
}
