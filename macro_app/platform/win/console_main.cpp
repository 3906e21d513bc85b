// vadezaru.com, the program's face in a console. cmd and PowerShell take it before vadezaru.exe
// (PATHEXT lists .COM first), so a command typed as `vadezaru --list` runs here: vadezaru.exe,
// a windowed program that a console would not wait for, is started beside it with this
// console's input and output, and its exit code becomes this one's.

#include <windows.h>

#include <string>

#include "platform/files.h"

namespace {

// The command line after the program's own name, as it was typed.
const wchar_t* arguments_after_name(const wchar_t* line) {
    if (*line == L'"') {
        ++line;
        while (*line && *line != L'"') ++line;
        if (*line) ++line;
    } else {
        while (*line && *line != L' ' && *line != L'\t') ++line;
    }
    return line;
}

}  // namespace

int wmain() {
    std::wstring program(32768, L'\0');
    program.resize(GetModuleFileNameW(nullptr, program.data(), DWORD(program.size())));
    program.replace(program.size() - 4, 4, L".exe");
    std::wstring command = L'"' + program + L'"' + arguments_after_name(GetCommandLineW());

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    // Ctrl+C reaches the program in the same console, which stops its run; this one waits on.
    SetConsoleCtrlHandler(nullptr, TRUE);
    if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                        nullptr, &startup, &process)) {
        const DWORD error = GetLastError();
        platform::write_text(
            stderr, "Не удалось запустить vadezaru.exe (ошибка " + std::to_string(error) + ").\n");
        return 1;
    }
    CloseHandle(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    return int(code);
}
