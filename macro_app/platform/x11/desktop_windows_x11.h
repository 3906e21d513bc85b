#pragma once

#include <memory>

#include "platform/desktop_windows.h"

namespace platform::x11 {

// The windows of the display, on a connection of its own (not the listeners' or the injector's).
std::unique_ptr<DesktopWindows> create_desktop_windows();

}  // namespace platform::x11
