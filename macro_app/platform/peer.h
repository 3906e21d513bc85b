#pragma once

#include <cstdint>
#include <string>

namespace platform {

// Local (Unix) sockets for commands between processes of one user.

// True when the process at the other end of the connected local socket runs as this process's
// user.
bool socket_peer_is_this_user(std::intptr_t descriptor);

// This process's user, as the system numbers users: a name for a folder of this user's alone.
unsigned long current_user_id();

// A folder of this user's alone: made (0700) when missing, made private when it is the user's
// but open to others. False when it is a symbolic link, not a folder, or another user's (no
// one else can then replace it in a folder such as /tmp, whose entries only their owner may
// remove).
bool make_private_folder(const std::string& path);

// A non-blocking socket listening at `path`, reachable by this user alone (0600), in place of
// whatever entry `path` names (a socket left by a process that ended); -1 when it cannot be made,
// with the system's reason in `error` (UTF-8).
int listen_local_socket(const std::string& path, std::string* error);
// Closes the listening socket and removes its entry at `path`.
void stop_local_socket(int listener, const std::string& path);

// The next waiting client of a listening socket, non-blocking.
struct Accepted {
    enum class Kind { client, none_waiting, no_descriptor };
    Kind kind = Kind::none_waiting;
    int descriptor = -1;  // client: the connection, non-blocking
};
// no_descriptor: none is left for the process (or no memory); the clients wait in the queue.
Accepted accept_local_client(int listener);
// Sends a short line on a fresh connection and ends its sending side; the connection stays open
// for reading, so that the client's request still finds it and the client reads the line rather
// than a broken connection.
void answer_and_hang_up(int descriptor, const std::string& line);
void close_local_socket(int descriptor);

}  // namespace platform
