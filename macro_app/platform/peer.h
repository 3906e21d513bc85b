#pragma once

#include <cstdint>
#include <string>

namespace platform {

// Local (Unix) sockets for commands between processes of one user.

// True when the process at the other end of the connected local socket runs as this process's
// user.
bool socket_peer_is_this_user(std::intptr_t descriptor);

// A folder of this user's alone: made (0700) when missing, made private when it is the user's
// but open to others. False when it is a symbolic link, not a folder, or another user's (no
// one else can then replace it in a folder such as /tmp, whose entries only their owner may
// remove).
bool make_private_folder(const std::string& path);

// A non-blocking socket listening at `path`, reachable by this user alone (0600); -1 with errno
// set when it cannot be made.
int listen_local_socket(const std::string& path);
// The next waiting client of a listening socket, non-blocking; -1 with errno set: EAGAIN when
// none waits, EMFILE or ENFILE when no descriptor is left.
int accept_local_client(int listener);

}  // namespace platform
