/*
 * Checks platform::set_autostart against the current user's real Run key. The cases call it, then
 * read the registry back with read_value instead of relying on its return value alone. They share
 * that key and the value name "Vadezaru", so a case that switches autostart on must also switch it
 * off, or the later checks that the value is absent fail. The last case deletes the whole key and
 * recreates it on leaving.
 */
#include <windows.h>

#include <optional>
#include <string>

#include "check.h"
#include "platform/autostart.h"

namespace {

const wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

struct Value {
    DWORD type = 0;
    std::wstring data;
    // The type counts too: the same text stored as anything but REG_SZ is a mismatch.
    bool operator==(const Value&) const = default;
};

// What the registry holds under the Run key for `name`; empty when there is no such value.
std::optional<Value> read_value(const wchar_t* name) {
    HKEY key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return std::nullopt;
    Value value;
    DWORD bytes = 0;
    // With no data buffer this call only reports the size, in bytes including any stored
    // terminator.
    LSTATUS rc = RegQueryValueExW(key, name, nullptr, &value.type, nullptr, &bytes);
    if (rc == ERROR_SUCCESS) {
        // For L"other.exe" stored with its terminator, bytes is 20: the buffer gets 11 characters,
        // is cut to 10 after the read, and loses the terminator to leave 9.
        std::wstring buf(bytes / sizeof(wchar_t) + 1, L'\0');
        rc = RegQueryValueExW(key, name, nullptr, &value.type, reinterpret_cast<BYTE*>(buf.data()),
                              &bytes);
        buf.resize(bytes / sizeof(wchar_t));
        if (!buf.empty() && buf.back() == L'\0') buf.pop_back();
        value.data = buf;
    }
    // Closed before rc is tested, so the failure path releases the key as well.
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS) return std::nullopt;
    return value;
}

std::string narrow(const std::wstring& w) {
    std::string out;
    // For display only: differing non-ASCII texts can print alike, while comparison uses the full
    // UTF-16 data.
    for (wchar_t c : w) out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

std::ostream& operator<<(std::ostream& out, const Value& v) {
    return out << "type " << v.type << " \"" << narrow(v.data) << "\"";
}

}  // namespace

TEST_CASE(on_writes_the_quoted_path_and_off_removes_it) {
    std::string error;
    // UTF-8 in, UTF-16 in the registry.
    const std::string path = "C:\\Users\\Пользователь\\Программы\\Vadezaru\\vadezaru.exe";
    // The quotes belong to the expected data, and the escapes keep this text independent of the
    // source encoding.
    const std::wstring wide =
        L"\"C:\\Users\\\u041f\u043e\u043b\u044c\u0437\u043e\u0432\u0430"
        L"\u0442\u0435\u043b\u044c\\\u041f\u0440\u043e\u0433\u0440\u0430"
        L"\u043c\u043c\u044b\\Vadezaru\\vadezaru.exe\"";
    CHECK(platform::set_autostart(true, "Vadezaru", path, &error));
    CHECK_EQ(read_value(L"Vadezaru"), std::optional<Value>(Value{REG_SZ, wide}));

    // On again replaces the data.
    CHECK(platform::set_autostart(true, "Vadezaru", "D:\\Vadezaru\\vadezaru.exe", &error));
    CHECK_EQ(read_value(L"Vadezaru"),
             std::optional<Value>(Value{REG_SZ, L"\"D:\\Vadezaru\\vadezaru.exe\""}));

    CHECK(platform::set_autostart(false, "Vadezaru", path, &error));
    CHECK(!read_value(L"Vadezaru"));
    CHECK_EQ(error, "");
}

TEST_CASE(off_when_the_value_is_missing_succeeds) {
    std::string error;
    CHECK(!read_value(L"Vadezaru"));
    CHECK(platform::set_autostart(false, "Vadezaru", "", &error));
    CHECK_EQ(error, "");
    CHECK(!read_value(L"Vadezaru"));
}

TEST_CASE(other_values_are_left_alone) {
    HKEY key;
    CHECK(RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS);
    const wchar_t other[] = L"other.exe";
    // The size is in bytes and includes the terminator.
    RegSetValueExW(key, L"Other", 0, REG_SZ, reinterpret_cast<const BYTE*>(other), sizeof other);
    std::string error;
    CHECK(platform::set_autostart(true, "Vadezaru", "C:\\v.exe", &error));
    CHECK(platform::set_autostart(false, "Vadezaru", "C:\\v.exe", &error));
    CHECK_EQ(read_value(L"Other"), std::optional<Value>(Value{REG_SZ, L"other.exe"}));
    RegDeleteValueW(key, L"Other");
    RegCloseKey(key);
}

TEST_CASE(bad_names_and_paths_are_refused) {
    std::string error;
    CHECK(!platform::set_autostart(true, "", "C:\\v.exe", &error));
    CHECK(!error.empty());
    // Cleared so that the next check proves the next call set its own message.
    error.clear();
    CHECK(!platform::set_autostart(true, "Vadezaru", "C:\\a\"b.exe", &error));
    CHECK(!error.empty());
    error.clear();
    // The bytes FF and FE never occur in valid UTF-8, so this path has no UTF-16 form.
    CHECK(!platform::set_autostart(true, "Vadezaru", "C:\\\xff\xfe.exe", &error));
    CHECK(!error.empty());
    CHECK(!read_value(L"Vadezaru"));
    // An empty name would address the key's default value.
    CHECK(!read_value(L""));
}

// The key is opened, never created: without it both directions fail and say why.
TEST_CASE(a_missing_run_key_is_a_failure) {
    HKEY parent;
    CHECK(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion", 0,
                        KEY_ALL_ACCESS, &parent) == ERROR_SUCCESS);
    // The key comes back whatever happens here: later runs share this Wine prefix.
    struct Restore {
        HKEY parent;
        ~Restore() {
            HKEY run;
            // Opens the key if it still exists, so this also works when the deletion failed.
            if (RegCreateKeyExW(parent, L"Run", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &run,
                                nullptr) == ERROR_SUCCESS)
                RegCloseKey(run);
            RegCloseKey(parent);
        }
    } restore{parent};
    CHECK(RegDeleteTreeW(parent, L"Run") == ERROR_SUCCESS);

    std::string error;
    CHECK(!platform::set_autostart(true, "Vadezaru", "C:\\v.exe", &error));
    CHECK(error.find("реестр") != std::string::npos);
    error.clear();
    // Unlike a missing value, a missing key makes switching off fail.
    CHECK(!platform::set_autostart(false, "Vadezaru", "C:\\v.exe", &error));
    CHECK(!error.empty());
    HKEY probe;
    // Must run while restore is alive, since its destructor brings the key back.
    CHECK(RegOpenKeyExW(parent, L"Run", 0, KEY_READ, &probe) == ERROR_FILE_NOT_FOUND);
}

CHECK_MAIN("test_win_autostart")
