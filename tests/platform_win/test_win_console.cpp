// The console companion and the program's text output as a console user meets them: cmd in a
// console of its own runs `vadezaru` by name from the PATH (vadezaru.com, then the windowed
// program beside it, a stand-in here), sees its exit code in %ERRORLEVEL%, and finds its output
// and errors redirected to files in the console's code page; without a console the output is
// UTF-8.

#include <windows.h>

#include <fstream>
#include <iterator>
#include <string>

#include "check.h"

namespace {

const wchar_t kFirst[] = L"Пример: клик + Enter";
const wchar_t kSecond[] = L"Команда «тест»";

std::wstring folder_of_this_program() {
    std::wstring path(32768, L'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), DWORD(path.size())));
    return path.substr(0, path.find_last_of(L'\\'));
}

std::string bytes_in(UINT code_page, const std::wstring& text) {
    const int n = WideCharToMultiByte(code_page, 0, text.data(), int(text.size()), nullptr, 0,
                                      nullptr, nullptr);
    std::string out(std::size_t(n), '\0');
    WideCharToMultiByte(code_page, 0, text.data(), int(text.size()), out.data(), n, nullptr,
                        nullptr);
    return out;
}

std::string read_file(const std::wstring& path) {
    std::ifstream in(path.c_str(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs a command line and waits for it; its exit code. Its output goes to `out` when given.
DWORD run(std::wstring command, const std::wstring& out = {}) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    HANDLE file = INVALID_HANDLE_VALUE;
    DWORD flags = 0;
    if (!out.empty()) {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        file = CreateFileW(out.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0,
                           nullptr);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = file;
        startup.hStdError = file;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        // No console at all: as a service or a scheduled task starts it.
        flags = DETACHED_PROCESS;
    }
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr,
                        &startup, &process))
        return DWORD(-1);
    WaitForSingleObject(process.hProcess, 60000);
    DWORD code = DWORD(-1);
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    return code;
}

std::wstring fresh_folder(const wchar_t* name) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring dir = std::wstring(temp) + name;
    CreateDirectoryW(dir.c_str(), nullptr);
    for (const wchar_t* file : {L"list.txt", L"err.txt", L"code.txt", L"test.bat"})
        DeleteFileW((dir + L"\\" + file).c_str());
    return dir;
}

}  // namespace

TEST_CASE(cmd_in_a_console_reads_the_output_in_its_code_page) {
    const std::wstring dir = fresh_folder(L"vz-console");
    // Only ASCII in the batch file: cmd reads it in the console's code page.
    std::ofstream bat((dir + L"\\test.bat").c_str(), std::ios::binary);
    bat << "@echo off\r\n"
           "chcp 866 >nul\r\n"
           "set PATH="
        << bytes_in(CP_ACP, folder_of_this_program())
        << ";%PATH%\r\n"
           "cd /d \""
        << bytes_in(CP_ACP, dir)
        << "\"\r\n"
           "vadezaru --lines > list.txt\r\n"
           "vadezaru --exit 3\r\n"
           ">code.txt echo %ERRORLEVEL%\r\n"
           "vadezaru --check nothing 2> err.txt\r\n"
           ">>code.txt echo %ERRORLEVEL%\r\n";
    bat.close();
    // `start` gives cmd a console of its own, as a user's window has.
    run(L"cmd /c start /wait cmd /c \"" + dir + L"\\test.bat\"");
    CHECK_EQ(read_file(dir + L"\\list.txt"),
             bytes_in(866, std::wstring(kFirst) + L"\r\n" + kSecond + L"\r\n"));
    CHECK_EQ(read_file(dir + L"\\code.txt"), std::string("3\r\n2\r\n"));
    CHECK_EQ(read_file(dir + L"\\err.txt"), bytes_in(866, L"Нет сценария с именем «nothing».\r\n"));
}

TEST_CASE(without_a_console_the_output_is_utf8) {
    const std::wstring dir = fresh_folder(L"vz-console-none");
    const std::wstring companion = L'"' + folder_of_this_program() + L"\\vadezaru.com\"";
    CHECK_EQ(run(companion + L" --lines", dir + L"\\list.txt"), DWORD(0));
    CHECK_EQ(read_file(dir + L"\\list.txt"),
             bytes_in(CP_UTF8, std::wstring(kFirst) + L"\r\n" + kSecond + L"\r\n"));
    CHECK_EQ(run(companion + L" --check nothing", dir + L"\\code.txt"), DWORD(2));
    CHECK_EQ(run(companion + L" --exit 7", dir + L"\\code.txt"), DWORD(7));
}

CHECK_MAIN("test_win_console")
