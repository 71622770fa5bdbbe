// One side of a TCP connection of the companion service: whole reads and
// writes that give up when the peer goes or the service is told to stop.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kqsim {

class SocketLink {
public:
    // stopFd becomes readable when the service stops.
    SocketLink(int fd, int stopFd) : fd_(fd), stopFd_(stopFd) {}

    // Exactly n bytes; false when the peer closed, an error came, or the
    // service stops.
    bool ReadAll(void *data, size_t n);
    // The header, then n bytes of data (none when null), as one send where
    // the socket takes it.
    bool WriteAll(const void *head, size_t headLength, const void *data, size_t n);
    // Waits ms milliseconds; false when the service stops first.
    bool Pause(uint32_t ms);

    int fd() const { return fd_; }

private:
    // Waits until the socket is ready for events; false when it will not be.
    bool WaitFor(short events);

    int fd_;
    int stopFd_;
};

}  // namespace kqsim
