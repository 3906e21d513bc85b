#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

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
QString data_dir();     // created on demand
QString exports_dir();  // created on demand

// Hotkey texts
QString normalize_hotkey(const QString& text);
QString display_hotkey(const QString& key_str);

// Autostart entry for the running executable, made by the backend (Windows registry; XDG
// autostart on Linux).
bool windows_set_autostart(platform::InputBackend& backend, bool enable, QString* error = nullptr);
