/*
 * Maps errno to the few faults a user can act on, and wraps the system calls that flush, replace
 * and print. last_file_error depends on errno being untouched since the failure.
 */
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/files.h"

namespace platform {

FileError last_file_error() {
    const int code = errno;
    switch (code) {
        case ENOSPC:
        // An exhausted quota counts as a full disk.
        case EDQUOT:
            return {FileFault::disk_full, {}};
        case EFBIG:
            return {FileFault::too_large, {}};
        case EACCES:
        case EPERM:
            return {FileFault::denied, {}};
        case EROFS:
            return {FileFault::read_only, {}};
        case ENOENT:
        case ENOTDIR:
            return {FileFault::missing, {}};
        default:
            return {FileFault::other, code ? std::strerror(code) : std::string()};
    }
}

bool sync_file(int fd) {
    return ::fsync(fd) == 0;
}

bool replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    // rename swaps the entry atomically: a reader finds either the old file or the new one.
    return ::rename(from.c_str(), to.c_str()) == 0;
}

void write_text(std::FILE* stream, const std::string& utf8) {
    std::fwrite(utf8.data(), 1, utf8.size(), stream);
    std::fflush(stream);
}

}  // namespace platform
