/*
 * Moves whole blocks over a socket while a second descriptor can end the wait. Both transfers try
 * the socket first and go to WaitFor when it has nothing to give or take, so a stop is noticed at
 * a wait, not between calls that make progress. A false result can leave a block half moved.
 */
#include "sim/companion/socket_link.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <cerrno>

namespace kqsim {

bool SocketLink::WaitFor(short events)
{
    for (;;) {
        struct pollfd fds[2] = {{fd_, events, 0}, {stopFd_, POLLIN, 0}};
        int ready = poll(fds, 2, -1);
        if (ready < 0 && errno == EINTR) continue;
        // The stop is looked at before the socket, so it wins when both are ready.
        if (ready < 0 || fds[1].revents != 0) return false;
        // Tested before the hang-up flags: bytes that a closing peer left are still read, and recv
        // reports the end afterwards.
        if (fds[0].revents & events) return true;
        if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) return false;
    }
}

bool SocketLink::ReadAll(void *data, size_t n)
{
    auto *p = static_cast<uint8_t *>(data);
    while (n > 0) {
        ssize_t got = recv(fd_, p, n, MSG_DONTWAIT);
        if (got > 0) {
            p += got;
            n -= static_cast<size_t>(got);
            continue;
        }
        if (got == 0) return false;
        if (errno == EINTR) continue;
        if ((errno != EAGAIN && errno != EWOULDBLOCK) || !WaitFor(POLLIN)) return false;
    }
    return true;
}

bool SocketLink::WriteAll(const void *head, size_t headLength, const void *data, size_t n)
{
    struct iovec parts[2] = {{const_cast<void *>(head), headLength}, {const_cast<void *>(data), data ? n : 0}};
    size_t first = 0;
    while (first < 2) {
        if (parts[first].iov_len == 0) {
            ++first;
            continue;
        }
        struct msghdr message {};
        message.msg_iov = parts + first;
        message.msg_iovlen = 2 - first;
        // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE.
        ssize_t sent = sendmsg(fd_, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0) {
            if (errno == EINTR) continue;
            if ((errno != EAGAIN && errno != EWOULDBLOCK) || !WaitFor(POLLOUT)) return false;
            continue;
        }
        auto left = static_cast<size_t>(sent);
        // A short send may end in either part. With 52 and 100 bytes and 60 sent, the head is
        // done, 8 is left over, and the data goes on 8 bytes further with 92 to go.
        while (first < 2 && left >= parts[first].iov_len) {
            left -= parts[first].iov_len;
            parts[first].iov_len = 0;
            ++first;
        }
        if (first < 2) {
            parts[first].iov_base = static_cast<uint8_t *>(parts[first].iov_base) + left;
            parts[first].iov_len -= left;
        }
    }
    return true;
}

bool SocketLink::Pause(uint32_t ms)
{
    struct pollfd stop = {stopFd_, POLLIN, 0};
    int ready;
    do {
        ready = poll(&stop, 1, static_cast<int>(ms));
    } while (ready < 0 && errno == EINTR);
    return ready == 0;
}

}  // namespace kqsim
