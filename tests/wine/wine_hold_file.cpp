// Keeps a file open as a virus scanner or a viewer does, letting others read it but neither write
// nor delete it, until it is ended. It creates READY once the file is held.
// Usage: wine_hold_file FILE READY

#include <windows.h>

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const HANDLE held =
        CreateFileA(argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (held == INVALID_HANDLE_VALUE) return 1;
    const HANDLE ready = CreateFileA(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (ready == INVALID_HANDLE_VALUE) return 1;
    CloseHandle(ready);
    Sleep(INFINITE);
}
