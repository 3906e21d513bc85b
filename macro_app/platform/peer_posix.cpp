#include <sys/socket.h>
#include <unistd.h>

#include "peer.h"

namespace platform {

bool socket_peer_is_this_user(std::intptr_t descriptor) {
#ifdef SO_PEERCRED
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return false;
    return credentials.uid == getuid();
#else
    uid_t uid = 0;
    gid_t gid = 0;
    return getpeereid(int(descriptor), &uid, &gid) == 0 && uid == getuid();
#endif
}

}  // namespace platform
