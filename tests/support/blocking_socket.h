// Whole reads and writes on a blocking socket, for scripted peers in tests
// and benchmarks.
#pragma once

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>

inline bool ReadExactly(int fd, void *data, size_t n)
{
    auto *p = static_cast<uint8_t *>(data);
    while (n > 0) {
        ssize_t got = recv(fd, p, n, 0);
        if (got <= 0) return false;
        p += got;
        n -= static_cast<size_t>(got);
    }
    return true;
}

inline bool WriteExactly(int fd, const void *data, size_t n)
{
    auto *p = static_cast<const uint8_t *>(data);
    while (n > 0) {
        ssize_t sent = send(fd, p, n, MSG_NOSIGNAL);
        if (sent <= 0) return false;
        p += sent;
        n -= static_cast<size_t>(sent);
    }
    return true;
}
