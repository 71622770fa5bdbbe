/*
 * Wraps the POSIX calls that make folders, open files and write buffers, turning failures into -1
 * or false.
 */
#include "imagelib/base/KVLogFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

int KVOpenPrivateFile(const char *path, int flags, int tries)
{
    if (path == nullptr || path[0] == '\0') return -1;
    // The i == 0 test gives one attempt even when tries is zero or negative.
    for (int i = 0; i < tries || i == 0; ++i) {
        int fd = open(path, flags | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) return fd;
        if (errno != EINTR && errno != EMFILE && errno != ENFILE && errno != EAGAIN) break;
    }
    return -1;
}

bool KVWriteAll(int fd, const void *data, size_t length)
{
    const char *p = static_cast<const char *>(data);
    while (length > 0) {
        ssize_t n = write(fd, p, length);
        if (n < 0) {
            // A signal before any byte was written leaves p and length as they were, so the same
            // write is repeated.
            if (errno == EINTR) continue;
            return false;
        }
        // write may take fewer bytes than asked, so the loop goes on from the first unwritten one.
        p += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

bool KVMakeFolder(const char *path)
{
    if (path == nullptr || path[0] == '\0') return false;
    if (mkdir(path, 0700) == 0) return true;
    if (errno != EEXIST) return false;
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool KVJoinPath(const char *folder, const char *name, char *out, size_t outSize)
{
    if (name == nullptr || name[0] == '\0' || std::strchr(name, '/') != nullptr || outSize == 0) return false;
    const char *separator = (folder != nullptr && folder[0] != '\0') ? "/" : "";
    int n = std::snprintf(out, outSize, "%s%s%s", folder != nullptr ? folder : "", separator, name);
    // snprintf returns the length the full text needs without its terminator: "a" and "bc" make
    // "a/bc", n = 4, which fits an outSize of 5 but not 4.
    return n > 0 && static_cast<size_t>(n) < outSize;
}
