// placeholder until the XDG autostart entry lands
#include "../autostart.h"

namespace platform {
bool set_autostart(bool, const std::string&, const std::string&, std::string* error) {
    if (error) *error = "not implemented";
    return false;
}
}  // namespace platform
