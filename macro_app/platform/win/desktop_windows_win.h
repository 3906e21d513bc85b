/*
 * Declares the factory that makes the Windows implementation of DesktopWindows.
 */
#pragma once

#include <memory>

#include "platform/desktop_windows.h"

namespace platform::win {

std::unique_ptr<DesktopWindows> create_desktop_windows();

}  // namespace platform::win
