// Autostart on Linux desktops: an entry in the user's XDG autostart folder.

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/autostart.h"

namespace platform {

namespace {

std::string with_errno(const std::string& text, const std::string& path, int code) {
    return text + " «" + path + "» (код ошибки " + std::to_string(code) + ").";
}

// $XDG_CONFIG_HOME/autostart, or ~/.config/autostart; a relative XDG_CONFIG_HOME is to be ignored.
std::string autostart_dir() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && config[0] == '/') return std::string(config) + "/autostart";
    std::string home;
    if (const char* env = std::getenv("HOME"); env && env[0])
        home = env;
    else if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir)
        home = pw->pw_dir;
    if (home.empty()) return {};
    return home + "/.config/autostart";
}

// Missing folders are made private to the user, as the XDG base directory rules ask.
bool make_dirs(const std::string& dir, int* code) {
    for (size_t pos = 1; pos <= dir.size(); ++pos) {
        if (pos < dir.size() && dir[pos] != '/') continue;
        const std::string part = dir.substr(0, pos);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            *code = errno;
            return false;
        }
    }
    struct stat st;
    if (stat(dir.c_str(), &st) != 0) {
        *code = errno;
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        *code = ENOTDIR;
        return false;
    }
    return true;
}

// The escapes of a string value in a desktop entry.
std::string escape_value(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += c;
        }
    }
    if (!out.empty() && out[0] == ' ') out.replace(0, 1, "\\s");
    return out;
}

// The program as one quoted argument of Exec: inside the quotes ", `, $ and \ take a backslash
// and % is doubled (it starts field codes); then the value escapes apply on top, which is why a
// backslash in the path ends up as four.
std::string exec_value(const std::string& path) {
    std::string quoted = "\"";
    for (char c : path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        if (c == '%') quoted += '%';
        quoted += c;
    }
    quoted += '"';
    return escape_value(quoted);
}

bool write_all(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Written beside the entry and renamed over it, so the entry is never seen half-written.
bool write_atomically(const std::string& path, const std::string& data, std::string* error) {
    std::string temp = path + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) {
        if (error) *error = with_errno("Не удалось создать файл автозапуска", path, errno);
        return false;
    }
    const bool ok = fchmod(fd, 0644) == 0 && write_all(fd, data) && fsync(fd) == 0;
    const int code = errno;
    if (close(fd) != 0 || !ok || rename(temp.c_str(), path.c_str()) != 0) {
        const int failure = ok ? errno : code;
        unlink(temp.c_str());
        if (error) *error = with_errno("Не удалось записать файл автозапуска", path, failure);
        return false;
    }
    return true;
}

}  // namespace

bool set_autostart(bool enable, const std::string& app_name, const std::string& exe_path,
                   std::string* error) {
    if (app_name.empty() || app_name == "." || app_name == ".." ||
        app_name.find('/') != std::string::npos) {
        if (error) *error = "Недопустимое имя записи автозапуска.";
        return false;
    }
    const std::string dir = autostart_dir();
    if (dir.empty()) {
        if (error) *error = "Не удалось определить папку автозапуска: не задана домашняя папка.";
        return false;
    }
    const std::string path = dir + "/" + app_name + ".desktop";

    if (!enable) {
        if (unlink(path.c_str()) == 0 || errno == ENOENT) return true;
        if (error) *error = with_errno("Не удалось удалить файл автозапуска", path, errno);
        return false;
    }
    if (exe_path.empty()) {
        if (error) *error = "Недопустимый путь к программе для автозапуска.";
        return false;
    }
    int code = 0;
    if (!make_dirs(dir, &code)) {
        if (error) *error = with_errno("Не удалось создать папку автозапуска", dir, code);
        return false;
    }
    const std::string entry = "[Desktop Entry]\nType=Application\nName=" + escape_value(app_name) +
                              "\nExec=" + exec_value(exe_path) + "\nTerminal=false\n";
    return write_atomically(path, entry, error);
}

}  // namespace platform
