/*
 * Gives the program's file and text output helpers their Windows form: naming the last error,
 * flushing a descriptor to disk, replacing a file and writing UTF-8 text to a stream or console.
 * last_file_error() reads what the failed call left in the calling thread, so it must be called
 * straight after the failure, before another system call can overwrite it.
 */
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/files.h"

namespace platform {

FileError last_file_error() {
    const DWORD code = GetLastError();
    switch (code) {
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return {FileFault::disk_full, {}};
        case ERROR_FILE_TOO_LARGE:
            return {FileFault::too_large, {}};
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return {FileFault::denied, {}};
        case ERROR_WRITE_PROTECT:
            return {FileFault::read_only, {}};
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return {FileFault::missing, {}};
        default:
            break;
    }
    // errno covers the C runtime's own calls (the descriptor of sync_file).
    if (code == 0 && errno == ENOSPC) return {FileFault::disk_full, {}};
    std::string text;
    wchar_t* message = nullptr;
    // The system allocates the message and returns its length without the null. If there is no
    // text for the code, the result is FileFault::other with an empty text.
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
    if (n && message) {
        const int size =
            WideCharToMultiByte(CP_UTF8, 0, message, int(n), nullptr, 0, nullptr, nullptr);
        text.resize(size_t(size));
        WideCharToMultiByte(CP_UTF8, 0, message, int(n), text.data(), size, nullptr, nullptr);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
            text.pop_back();
    }
    // Also reached when no message was made; LocalFree accepts null.
    LocalFree(message);
    return {FileFault::other, text};
}

bool sync_file(int fd) {
    // The handle still belongs to the descriptor, so it is not closed here.
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    return handle != INVALID_HANDLE_VALUE && FlushFileBuffers(handle);
}

bool replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    // Without MOVEFILE_COPY_ALLOWED a move to another volume fails, so `from` should lie on the
    // same volume as `to`. Write-through makes the call return only once the move has reached the
    // disk.
    return MoveFileExW(from.c_str(), to.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

void write_text(std::FILE* stream, const std::string& utf8) {
    // WriteConsoleW below goes past the stream's buffer, so text already buffered must go out
    // first to keep its order.
    std::fflush(stream);
    // A windowed program started from a console (by vadezaru.com, or typed in cmd) writes to
    // that console.
    static const bool attached =
        GetConsoleWindow() != nullptr || AttachConsole(ATTACH_PARENT_PROCESS) != 0;
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    // The conversion reports 0 for empty text or on failure, which leaves an empty string here.
    std::wstring wide(std::size_t(std::max(size, 0)), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), wide.data(), size);
    DWORD mode = 0;
    // GetConsoleMode succeeds only for a console handle, which tells a console from a pipe or a
    // file. A console takes UTF-16 directly, whatever its code page.
    if (handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode)) {
        DWORD written = 0;
        WriteConsoleW(handle, wide.data(), DWORD(wide.size()), &written, nullptr);
        return;
    }
    // Into a pipe or a file: what the console's code page reads (cmd's `for /f`, `more` and
    // `type` decode with it), UTF-8 without a console.
    const UINT code_page = attached ? GetConsoleOutputCP() : 0;
    if (code_page == 0 || code_page == CP_UTF8) {
        std::fwrite(utf8.data(), 1, utf8.size(), stream);
    } else {
        // The first call measures, the second converts. In code page 866, for example, the letter
        // Ж becomes the single byte 0x86 instead of the two bytes of UTF-8; characters the page
        // lacks are replaced by a substitute.
        const int length = WideCharToMultiByte(code_page, 0, wide.data(), int(wide.size()), nullptr,
                                               0, nullptr, nullptr);
        std::string bytes(std::size_t(std::max(length, 0)), '\0');
        WideCharToMultiByte(code_page, 0, wide.data(), int(wide.size()), bytes.data(), length,
                            nullptr, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), stream);
    }
    std::fflush(stream);
}

}  // namespace platform
