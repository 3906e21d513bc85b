// What the X server of $DISPLAY holds down: "key N" for each keycode, "button N" for each pointer
// button. Apart from the tests' Qt code, which Xlib's macros would break.
#pragma once

#include <string>
#include <vector>

std::vector<std::string> x_held();
