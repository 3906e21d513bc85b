/*
 * Adds or removes one value under the current user's Run key, whose commands Windows runs at
 * logon. The name and the path are converted and checked before the registry is opened, so bad
 * input changes nothing there. Each failure goes through fail(), which fills the optional error
 * text and gives the false to return.
 */
#include <windows.h>

#include "platform/autostart.h"
#include "win_text.h"

namespace platform {

namespace {

constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// A code left at ERROR_SUCCESS means that no system call failed, so the text then ends without a
// number.
bool fail(std::string* error, const std::string& text, LSTATUS code = ERROR_SUCCESS) {
    if (error)
        *error = code == ERROR_SUCCESS ? text + "."
                                       : text + " (код ошибки " + std::to_string(code) + ").";
    return false;
}

}  // namespace

bool set_autostart(bool enable, const std::string& app_name, const std::string& exe_path,
                   std::string* error) {
    const std::optional<std::wstring> name = win::to_utf16(app_name);
    // An empty name would address the key's default value.
    if (!name || name->empty()) return fail(error, "Недопустимое имя записи автозапуска");
    std::wstring data;
    if (enable) {
        const std::optional<std::wstring> path = win::to_utf16(exe_path);
        // A path cannot hold a double quotation mark, and one would break the quoting.
        if (!path || path->empty() || path->find(L'"') != std::wstring::npos)
            return fail(error, "Недопустимый путь к программе для автозапуска");
        // The value is a command line: without the quotes a path with spaces could be split at the
        // first of them.
        data = L"\"" + *path + L"\"";
    }

    HKEY key = nullptr;
    LSTATUS rc = RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_SET_VALUE, &key);
    if (rc != ERROR_SUCCESS)
        return fail(error, "Не удалось открыть раздел автозапуска в реестре", rc);
    if (enable) {
        // REG_SZ data is measured in bytes and includes the terminating null: 10 characters make
        // (10 + 1) * 2 = 22 bytes.
        const auto bytes = static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t));
        rc = RegSetValueExW(key, name->c_str(), 0, REG_SZ,
                            reinterpret_cast<const BYTE*>(data.c_str()), bytes);
    } else {
        rc = RegDeleteValueW(key, name->c_str());
        if (rc == ERROR_FILE_NOT_FOUND) rc = ERROR_SUCCESS;  // nothing to remove
    }
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS)
        return fail(error,
                    enable ? "Не удалось записать автозапуск в реестр"
                           : "Не удалось удалить автозапуск из реестра",
                    rc);
    return true;
}

}  // namespace platform
