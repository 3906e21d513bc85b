/*
 * Runs the local command channel of one user: it prepares a private folder, listens in it, takes
 * clients one by one and identifies their user. The calls build on each other in that order, and
 * descriptors handed out here are the caller's to close. Inside, errno carries the reason from a
 * failing step to where it is reported.
 */
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/peer.h"

namespace platform {

bool socket_peer_is_this_user(std::intptr_t descriptor) {
#ifdef SO_PEERCRED
    ucred credentials{};
    socklen_t size = sizeof credentials;
    // The kernel supplies these credentials, so they do not depend on anything the client sends.
    if (getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return false;
    return credentials.uid == getuid();
#else
    uid_t uid = 0;
    gid_t gid = 0;
    return getpeereid(int(descriptor), &uid, &gid) == 0 && uid == getuid();
#endif
}

unsigned long current_user_id() {
    return getuid();
}

bool make_private_folder(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return false;
    // Since lstat describes the entry itself, a symbolic link is not a folder here, even if it
    // leads to one.
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
        errno = EACCES;
        return false;
    }
    // Mode 0755 & 077 gives 055, so such a folder is narrowed to 0700; 0700 gives 0 and is left
    // alone.
    return (st.st_mode & 077) == 0 || ::chmod(path.c_str(), 0700) == 0;
}

int listen_local_socket(const std::string& path, std::string* error) {
    // Only the lock's holder listens, so a socket left by an instance that crashed is stale.
    ::unlink(path.c_str());
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    int fd = -1;
    // The terminating zero must fit as well. Setting errno here lets the shared report below
    // explain this case too.
    if (path.size() >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
    } else {
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    }
    // The socket lies in a private folder: no one else reaches it between bind and chmod.
    if (fd >= 0 && (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
                    ::chmod(path.c_str(), 0600) != 0 || ::listen(fd, SOMAXCONN) != 0)) {
        // Kept across close, which may change errno before the text is made from it.
        const int code = errno;
        ::close(fd);
        errno = code;
        fd = -1;
    }
    if (fd < 0 && error) *error = std::strerror(errno);
    return fd;
}

void stop_local_socket(int listener, const std::string& path) {
    ::close(listener);
    ::unlink(path.c_str());
}

Accepted accept_local_client(int listener) {
    for (;;) {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) return {Accepted::Kind::client, fd};
        // An interrupted call or a client that gave up while queued says nothing about the next
        // client, so the loop tries again.
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return {Accepted::Kind::none_waiting, -1};
        return {Accepted::Kind::no_descriptor, -1};
    }
}

// MSG_NOSIGNAL keeps a client that has already left from ending this process with SIGPIPE. The
// descriptor still has to be closed by the caller.
void answer_and_hang_up(int descriptor, const std::string& line) {
    // A fresh socket's buffer takes a short line whole.
    [[maybe_unused]] const auto sent = ::send(descriptor, line.data(), line.size(), MSG_NOSIGNAL);
    ::shutdown(descriptor, SHUT_WR);
}

void close_local_socket(int descriptor) {
    ::close(descriptor);
}

}  // namespace platform
