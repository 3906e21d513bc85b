#pragma once

#include <string>

namespace platform {

// The real backends' InputBackend::set_autostart (the registry's Run key on Windows, the XDG
// autostart folder elsewhere); the platform tests drive it directly.
bool set_autostart(bool enable, const std::string& app_name, const std::string& exe_path,
                   std::string* error);

}  // namespace platform
