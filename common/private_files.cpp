/*
 * Wraps POSIX calls for opening, writing and folder creation, and builds file names in buffers the
 * caller owns. Failures come back as -1 or false, and no state is kept between calls.
 * MakePrivateFolders creates the parents itself and leaves the last level to MakePrivateFolder,
 * which also checks that an existing path is a folder.
 */
#include "common/private_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kq::files {

int OpenPrivate(const char *path, int flags, int tries)
{
    if (path == nullptr || path[0] == '\0') return -1;
    // The i == 0 test grants one attempt even when tries is 0 or negative.
    for (int i = 0; i < tries || i == 0; ++i) {
        int fd = open(path, flags | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) return fd;
        if (errno != EINTR && errno != EMFILE && errno != ENFILE && errno != EAGAIN) break;
    }
    return -1;
}

bool WriteAll(int fd, const void *data, size_t length)
{
    const char *p = static_cast<const char *>(data);
    while (length > 0) {
        ssize_t n = write(fd, p, length);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // After a short write of 60 bytes out of 100, the loop goes on with the remaining 40.
        p += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

bool MakePrivateFolder(const char *path)
{
    if (path == nullptr || path[0] == '\0') return false;
    if (mkdir(path, 0700) == 0) return true;
    if (errno != EEXIST) return false;
    struct stat st;
    // EEXIST is also reported for a plain file, so the type decides.
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool MakePrivateFolders(const char *path)
{
    if (path == nullptr || path[0] == '\0') return false;
    char copy[256];
    size_t length = std::strlen(path);
    if (length >= sizeof copy) return false;
    std::memcpy(copy, path, length + 1);
    while (length > 1 && copy[length - 1] == '/') copy[--length] = '\0';
    // Starting at 1 keeps the root slash from being cut to an empty path. For "/tmp/a/b" the loop
    // makes "/tmp" and "/tmp/a".
    for (size_t i = 1; i < length; ++i) {
        if (copy[i] != '/') continue;
        copy[i] = '\0';
        if (mkdir(copy, 0700) != 0 && errno != EEXIST) return false;
        copy[i] = '/';
    }
    return MakePrivateFolder(copy);
}

bool IsTrustedFile(int fd)
{
    struct stat st;
    if (fstat(fd, &st) != 0) return false;
    return S_ISREG(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

void SafeNamePart(const char *text, char *out, size_t outSize)
{
    if (outSize == 0) return;
    size_t n = 0;
    // One byte stays reserved for the terminator; "AB 12/3" becomes "AB123".
    for (const char *p = text; p != nullptr && *p != '\0' && n + 1 < outSize; ++p) {
        char c = *p;
        bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (keep) out[n++] = c;
    }
    out[n] = '\0';
}

bool JoinPath(const char *folder, const char *name, char *out, size_t outSize)
{
    if (name == nullptr || name[0] == '\0' || std::strchr(name, '/') != nullptr || outSize == 0) return false;
    const char *separator = (folder != nullptr && folder[0] != '\0') ? "/" : "";
    int n = std::snprintf(out, outSize, "%s%s%s", folder != nullptr ? folder : "", separator, name);
    // snprintf returns the length it needed, so "/tmp/a.log" with 10 characters requires outSize
    // 11.
    return n > 0 && static_cast<size_t>(n) < outSize;
}

}  // namespace kq::files
