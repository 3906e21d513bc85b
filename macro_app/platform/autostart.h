#pragma once

#include <string>

namespace platform {

// Writes (enable) or removes the entry that starts `exe_path` when the user logs in.
// Returns true when the entry now matches `enable`; on failure false with `error` set.
bool set_autostart(bool enable, const std::string& app_name, const std::string& exe_path,
                   std::string* error);

}  // namespace platform
