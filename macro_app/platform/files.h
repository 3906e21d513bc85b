#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

namespace platform {

// Why a file operation failed, in the terms a user can act on.
enum class FileFault { disk_full, too_large, denied, read_only, missing, other };

struct FileError {
    FileFault fault = FileFault::other;
    std::string system_text;  // the system's own description (UTF-8), for `other`
};

// The error the last failed file call of this thread reported (errno, or GetLastError on
// Windows). Read it right after the call that failed.
FileError last_file_error();

// Writes the data of an open file (a C runtime descriptor) through to the disk.
bool sync_file(int fd);

// Puts `from` in the place of `to` in one step: whatever entry `to` names, a symbolic link
// included, is replaced and never followed. Both lie in the same folder.
bool replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Writes UTF-8 text to standard output or standard error and flushes it. A Windows console gets
// it as Unicode, since its code page may lack the letters; a pipe or file of a program in a
// console gets it in the console's output code page, which the console's tools read; anything
// else the UTF-8 bytes.
void write_text(std::FILE* stream, const std::string& utf8);

}  // namespace platform
