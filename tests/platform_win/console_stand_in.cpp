// Stands in for vadezaru.exe beside the console companion in the console test: a windowed
// program (no console of its own) that writes through the program's own text output.
//   --lines        the names of two macros, a line each
//   --check NAME   exit code 0 when NAME is one of them, 2 otherwise
//   --exit N       exit code N

#include <windows.h>

#include <cstdlib>
#include <cwchar>
#include <string>

#include "platform/files.h"

namespace {

const char* const kNames[] = {"Пример: клик + Enter", "Команда «тест»"};

std::string utf8(const wchar_t* text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(std::size_t(size > 0 ? size - 1 : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    return out;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    const int argc = __argc;
    wchar_t** argv = __wargv;
    if (argc >= 2 && std::wcscmp(argv[1], L"--lines") == 0) {
        for (const char* name : kNames) platform::write_text(stdout, std::string(name) + "\n");
        return 0;
    }
    if (argc >= 3 && std::wcscmp(argv[1], L"--check") == 0) {
        for (const char* name : kNames)
            if (utf8(argv[2]) == name) return 0;
        platform::write_text(stderr, "Нет сценария с именем «" + utf8(argv[2]) + "».\n");
        return 2;
    }
    if (argc >= 3 && std::wcscmp(argv[1], L"--exit") == 0) return std::wcstol(argv[2], nullptr, 10);
    return 1;
}
