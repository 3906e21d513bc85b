#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>

#include "model.h"

namespace platform {
class InputBackend;
}

inline const QString APP_NAME = QStringLiteral("Vadezaru");

// Folders
// The running executable, symbolic links resolved.
QString app_executable_path();
QString app_base_dir();
// Tests point the base folder at a folder of their own; an empty text restores the real one.
void override_app_base_dir(const QString& dir);
bool portable_mode();
QString user_data_root();
// Created on demand; on Linux private to the user (0700).
QString data_dir();
QString exports_dir();
// A file name every platform accepts, made from a macro's name: the characters Windows refuses
// become "_" (so the name can never leave the folder it is proposed in), device names get a "_",
// direction controls that would disguise the name are dropped, and an overlong name is cut so
// that the file system takes it.
QString export_file_name(const QString& macro_name);

class QLockFile;
// The single-instance lock: a lock file in the data folder, held while the returned object lives,
// so that one instance runs per data folder and no other user can reach the lock. A lock left by
// a process that has gone is taken over. Null when it is not held: `error` then says why the lock
// file could not be made (a full disk, an unusable data folder; for the user, the folder named),
// and is empty when another instance holds it.
std::unique_ptr<QLockFile> acquire_single_instance_lock(QString* error);

// A Wayland desktop session (XDG_SESSION_TYPE is wayland, or WAYLAND_DISPLAY is set): the X11
// backend sees and drives only the programs that run through X11 there.
bool wayland_session();

// Hotkey texts
QString normalize_hotkey(const QString& text);
QString display_hotkey(const QString& key_str);

// A name (of a macro or a job) as lists, the overlay, titles and messages show it: whole up to
// kShownNameLength characters, beyond that cut and ended with «…». The name itself keeps every
// character; only what is drawn is cut, so that no text to lay out measures megabytes.
inline constexpr qsizetype kShownNameLength = 120;
QString shown_name(const QString& name);

// Autostart entry for the running executable, made by the backend (Windows registry; XDG
// autostart on Linux).
bool windows_set_autostart(platform::InputBackend& backend, bool enable, QString* error = nullptr);
