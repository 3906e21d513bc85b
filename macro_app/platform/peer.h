#pragma once

#include <cstdint>

namespace platform {

// True when the process at the other end of the connected local socket runs as this process's
// user.
bool socket_peer_is_this_user(std::intptr_t descriptor);

}  // namespace platform
