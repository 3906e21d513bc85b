#pragma once

// Synthesising input through SendInput.

#include <memory>

#include "platform/input.h"

namespace platform::win {

std::unique_ptr<InputInjector> injector();

}  // namespace platform::win
