#pragma once

// Listening to global input through low-level hooks.

#include <memory>

#include "platform/input.h"

namespace platform::win {

std::unique_ptr<Listener> keyboard_listener(KeyboardCallbacks callbacks);
std::unique_ptr<Listener> mouse_listener(MouseCallbacks callbacks);

}  // namespace platform::win
