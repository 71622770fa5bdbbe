/*
 * Carries commands and data to the companion service over one TCP socket. Connect opens the
 * socket, makes it non-blocking and keeps it only when the service's greeting is accepted. Io then
 * runs each transfer as a header, any outgoing data, a reply header and any incoming data, while
 * SyncWrite and SyncRead turn partial or not-ready socket calls into whole blocks. The byte stream
 * has nothing to resynchronise on, so a failed transfer in Io sets blLost, which Connect does not
 * clear: further commands need a new client. Endpoints and the bulk limit must be set before Io.
 */
#include "driver/io/tcp/BXClient_DirectLink.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "driver/core/log/dbg.h"
#include "driver/core/test_seams.h"

int getSO_ERROR(int socket)
{
    int error = 0;
    socklen_t length = sizeof error;
    // Reading SO_ERROR clears it, so a second call does not report the same error again. When the
    // query itself fails, the errno of that failure is returned instead.
    if (getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
    if (error != 0) errno = error;
    return error;
}

void closeSocket(int socket)
{
    if (socket < 0) return;
    getSO_ERROR(socket);
    // ENOTCONN and EINVAL are normal when the peer is already gone or the connect never completed,
    // so they are not reported. close still has to follow, because shutdown does not release the
    // descriptor.
    if (shutdown(socket, SHUT_RDWR) != 0 && errno != ENOTCONN && errno != EINVAL) std::perror("shutdown");
    if (close(socket) != 0) std::perror("close");
}

CBXClient_DIRECTLINK::CBXClient_DIRECTLINK() { lReserved = 6; }

CBXClient_DIRECTLINK::~CBXClient_DIRECTLINK()
{
    closeSocket(iSocket);
    iSocket = -1;
}

void CBXClient_DIRECTLINK::SetEndpointAddress(uint8_t in, uint8_t out, uint8_t interrupt)
{
    bBulkInEndpoint = in;
    bBulkOutEndpoint = out;
    bInterruptInEndpoint = interrupt;
}

bool CBXClient_DIRECTLINK::Connect(const char *address, uint16_t port, uint16_t vid, uint16_t pid, const char *serial,
                                   int receiveSeconds)
{
    // The old socket goes first and the status is reset, so the early returns below leave iSocket
    // at -1 and kWrongDevice rather than an older result.
    closeSocket(iSocket);
    iSocket = -1;
    greetingStatus_ = GreetingStatus::kWrongDevice;

    struct sockaddr_in peer {};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    // inet_pton takes only a numeric dotted IPv4 address and looks up no names, so a host name
    // such as localhost ends here.
    if (address == nullptr || inet_pton(AF_INET, address, &peer.sin_addr) != 1) {
        DbgPrintf(1, "connect error: %s", "bad address");
        return false;
    }
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        DbgPrintf(1, "socket: %s", std::strerror(errno));
        return false;
    }
    const int on = 1;
    if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)
        DbgPrintf(1, "setsockopt: SO_REUSEADDR: %s", std::strerror(errno));
    // A transfer's header and its data are separate sends. Without TCP_NODELAY a small second one,
    // such as the 12-byte command block, could be held back until the header is acknowledged.
    if (setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0)
        DbgPrintf(1, "setsockopt: TCP_NODELAY: %s", std::strerror(errno));
    if (setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) != 0)
        DbgPrintf(1, "setsockopt: SO_KEEPALIVE: %s", std::strerror(errno));
    if (receiveSeconds != 0) {
        struct timeval timeout {};
        timeout.tv_sec = receiveSeconds;
        if (setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) != 0)
            DbgPrintf(1, "setsockopt: SO_RCVTIMEO: %s", std::strerror(errno));
    }
    // In non-blocking mode connect may return at once with EINPROGRESS, and send and recv report
    // EAGAIN instead of sleeping. The waiting is then done by poll, with its own time limits.
    int flags = fcntl(fd, F_GETFL, 0);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) std::perror("fcntl O_NONBLOCK on failed");

    // Every failure from here on closes the socket and logs its status.
    auto fail = [&](GreetingStatus status) {
        greetingStatus_ = status;
        DbgPrintf(1, "status = %d", static_cast<int>(status));
        closeSocket(fd);
        iSocket = -1;
        return false;
    };

    if (connect(fd, reinterpret_cast<sockaddr *>(&peer), sizeof peer) != 0 && errno != EINPROGRESS) {
        DbgPrintf(1, "connect error: %s", std::strerror(errno));
        return fail(GreetingStatus::kWrongDevice);
    }
    // The service speaks first.
    struct pollfd wait {
        fd, POLLIN, 0
    };
    int ready;
    do {
        // This one wait covers both the connect still in progress and the greeting after it. A
        // refused connection wakes poll too, and the recv below then fails.
        ready = poll(&wait, 1, kGreetingWaitMs);
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) {
        DbgPrintf(1, "timeout!!");
        return fail(GreetingStatus::kWrongDevice);
    }
    char greeting[kMaxGreetingBytes + 1];
    ssize_t n = recv(fd, greeting, kMaxGreetingBytes, 0);
    if (n <= 0) {
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) DbgPrintf(1, "timeout");
        return fail(GreetingStatus::kWrongDevice);
    }
    // The buffer is one byte larger than the most recv may store, so the terminator fits even when
    // n equals kMaxGreetingBytes.
    greeting[n] = '\0';
    GreetingStatus status = ParseGreeting(greeting, static_cast<size_t>(n), vid, pid, serial);
    if (status == GreetingStatus::kWrongDevice) DbgPrintf(1, " NetLink check fail!! = %s", greeting);
    if (status != GreetingStatus::kAccepted) return fail(status);
    DbgPrintf(1, " NetLink check pass!");
    greetingStatus_ = status;
    // The member is set only after the greeting is accepted, so IsConnected stays false during the
    // whole check.
    iSocket = fd;
    return true;
}

void CBXClient_DIRECTLINK::Disconnect()
{
    if (iSocket >= 0) closeSocket(iSocket);
    iSocket = -1;
    // The pause runs even when no socket was open, so a caller that wants no needless wait checks
    // IsConnected first.
    const int pauseMs = kq::seams::disconnectPauseMs.load();
    if (pauseMs > 0) usleep(static_cast<useconds_t>(pauseMs) * 1000);
}

void CBXClient_DIRECTLINK::packBXHeader(usbip_header *header, BXIOTYPE kind, uint32_t length)
{
    std::memset(header, 0, sizeof *header);
    header->command = kUsbipCommandSubmit;
    // The counter is raised before use: a fresh client's first transfer has number 1, and after
    // descriptor reads numbered 1 to 3 the next is 4. dwSeqNum then still holds the number the
    // reply is compared with.
    header->seqnum = ++dwSeqNum;
    header->devid = 1;
    header->flags = 2;
    header->transferLength = length;
    static const uint8_t kVendorSetup[8] = {0x40, 0x04, 0, 0, 0, 0, 0x0C, 0x00};
    // Bytes 6 and 7 of a USB setup packet are the data length, low byte first: 0x0C 0x00 is 12,
    // the size of the command block. Bulk headers carry the same eight bytes.
    std::memcpy(header->setup, kVendorSetup, sizeof kVendorSetup);
    switch (kind) {
    case BXIO_COMMAND:
        header->direction = 0;
        header->ep = 0;
        header->transferCode = kTransferCodeCommand;
        break;
    case BXIO_BULK_IN:
        header->direction = 1;
        header->ep = bBulkInEndpoint;
        header->transferCode = kTransferCodeBulk;
        break;
    case BXIO_BULK_OUT:
        header->direction = 0;
        header->ep = bBulkOutEndpoint;
        header->transferCode = kTransferCodeBulk;
        break;
    case BXIO_INTERRUPT_IN:
        header->direction = 1;
        header->ep = bInterruptInEndpoint;
        header->transferCode = kTransferCodeBulk;
        break;
    }
}

// Gives up after kMaxWaits rounds of kWaitMs, which is 7 x 5000 ms = 35 s. An interrupted poll
// uses up a round as well, so repeated signals cannot keep the loop going for ever.
bool CBXClient_DIRECTLINK::WaitFor(short events)
{
    for (int waits = 0; waits < kMaxWaits;) {
        struct pollfd wait {
            iSocket, events, 0
        };
        int ready = poll(&wait, 1, kWaitMs);
        if (ready < 0) {
            if (errno == EINTR) {
                ++waits;
                continue;
            }
            DbgPrintf(1, " select errno = %d , %s", errno, std::strerror(errno));
            return false;
        }
        if (ready == 0) {
            ++waits;
            DbgPrintf(1, " select timeout , try again.");
            DbgPrintf(1, " retryCount = %d", waits);
            continue;
        }
        // The wanted event is tested first, so data that arrives together with a hang-up is still
        // read. An error or hang-up alone ends the wait at once.
        if (wait.revents & events) return true;
        DbgPrintf(1, " select read not ready and errno = %d , %s", errno, std::strerror(errno));
        return false;
    }
    return false;
}

long CBXClient_DIRECTLINK::SyncWrite(const void *data, long n)
{
    const char *p = static_cast<const char *>(data);
    long sent = 0;
    while (sent < n) {
        // send may take only part of the block: if 20 of 52 bytes go out, the next round sends 32
        // from p + 20. MSG_NOSIGNAL makes a closed connection an EPIPE error instead of a SIGPIPE,
        // which by default would end the process.
        ssize_t r = send(iSocket, p + sent, static_cast<size_t>(n - sent), MSG_NOSIGNAL);
        if (r > 0) {
            sent += r;
            continue;
        }
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && WaitFor(POLLOUT)) continue;
        return -1;
    }
    return sent;
}

long CBXClient_DIRECTLINK::SyncRead(void *data, long n)
{
    char *p = static_cast<char *>(data);
    long got = 0;
    bool waited = false;  // the last receive came after a wait for the socket
    while (got < n) {
        ssize_t r = recv(iSocket, p + got, static_cast<size_t>(n - got), 0);
        if (r > 0) {
            got += r;
            waited = false;
            continue;
        }
        if (r == 0) {  // the service closed the connection
            DbgPrintf(1, " recv: connection closed by peer");
            return -1;
        }
        const int error = errno;
        if (error == EINTR) continue;
        if (error != EAGAIN && error != EWOULDBLOCK) {
            if (waited)
                DbgPrintf(1, " recv errno = %d , %s", error, std::strerror(error));
            else
                DbgPrintf(1, " errno = %d", error);
            return -1;
        }
        // The limit in WaitFor applies to one gap between bytes, not to the block as a whole, so a
        // long read that keeps moving is not cut off.
        if (!WaitFor(POLLIN)) return -1;
        waited = true;
    }
    return got;
}

// The header is passed by value: the swap to wire order changes only this copy, and the caller's
// stays in host order.
bool CBXClient_DIRECTLINK::SendHeader(usbip_header header)
{
    usbip_header_correct_endian(&header, true);
    return SyncWrite(&header, sizeof header) == static_cast<long>(sizeof header);
}

bool CBXClient_DIRECTLINK::ReceiveReply(usbip_header *reply)
{
    if (SyncRead(reply, sizeof *reply) != static_cast<long>(sizeof *reply)) return false;
    if (usbip_header_correct_endian(reply, false) != 0) return false;  // not a reply: the stream is lost
    if (reply->seqnum != dwSeqNum) DbgPrintf(1, "error receive wrong seqnum");
    return true;
}

bool CBXClient_DIRECTLINK::Transfer(BXIOTYPE kind, uint8_t *data, uint32_t length)
{
    usbip_header header;
    packBXHeader(&header, kind, length);
    if (!SendHeader(header)) return false;
    if (kind != BXIO_BULK_IN && length > 0 && SyncWrite(data, length) != static_cast<long>(length)) return false;
    usbip_header reply;
    // Writes are answered too. Their reply must be taken off the stream here, or the next transfer
    // would read it as its own.
    if (!ReceiveReply(&reply)) return false;
    if (kind != BXIO_BULK_IN) return true;
    // The service answers a read with exactly the bytes asked for; anything
    // else leaves the stream out of step, so the transfer fails at once
    // instead of waiting for bytes that will not come.
    if (reply.transferLength != length) {
        DbgPrintf(1, " bulk in reply length %u for %u requested", reply.transferLength, length);
        return false;
    }
    return length == 0 || SyncRead(data, length) == static_cast<long>(length);
}

bool CBXClient_DIRECTLINK::Io(BXIOTYPE kind, uint8_t *data, uint32_t length)
{
    // A lost connection may still deliver a late reply: nothing more is read
    // from it, so no command takes another's answer.
    if (iSocket < 0 || Lost()) return false;
    // The refusal comes before a byte is sent, so the stream is still in step and blLost stays
    // clear.
    if (kind == BXIO_INTERRUPT_IN) return false;  // buttons are read by bulk transfer
    if (kind != BXIO_BULK_IN || dwBulkMaxTransfer == 0) {
        if (Transfer(kind, data, length)) return true;
        blLost.store(true, std::memory_order_relaxed);
        return false;
    }
    // Splits a bulk read into separate transfers of at most dwBulkMaxTransfer bytes. With a limit
    // of 131072, a read of 300000 goes as 131072, 131072 and 37856. A length of 0 sends nothing
    // and succeeds. When a later piece fails, the earlier ones are already in data although the
    // result is false.
    for (uint32_t done = 0; done < length;) {
        uint32_t piece = length - done < dwBulkMaxTransfer ? length - done : dwBulkMaxTransfer;
        DbgPrintf(1, " change transfer to = %d", static_cast<int>(piece));
        if (!Transfer(BXIO_BULK_IN, data + done, piece)) {
            blLost.store(true, std::memory_order_relaxed);
            return false;
        }
        done += piece;
    }
    return true;
}

// A failure here does not set blLost, unlike one in Io, so the caller must stop using the
// connection itself, as ListRemoteDevice does by disconnecting.
bool CBXClient_DIRECTLINK::ReadDescriptor(uint32_t seqnum, uint8_t type, uint16_t length, uint8_t *data)
{
    if (iSocket < 0) return false;
    usbip_header header{};
    header.command = kUsbipCommandSubmit;
    header.seqnum = seqnum;
    header.devid = 1;
    header.direction = 1;
    header.ep = 0;
    header.transferCode = kTransferCodeDescriptor;
    header.flags = 2;
    header.transferLength = length;
    // The setup packet carries the whole 16-bit length, low byte first.
    const uint8_t setup[8] = {
        0x80, 0x06, 0, type, 0, 0, static_cast<uint8_t>(length & 0xFF), static_cast<uint8_t>(length >> 8)};
    // 0x80, 0x06 is the standard USB request to read a descriptor, with the type in the high byte
    // of the value field and index 0. A length of 300 ends the packet with 0x2C, 0x01.
    std::memcpy(header.setup, setup, sizeof setup);
    // Takes over the caller's number, so that ReceiveReply compares the reply with it and
    // packBXHeader counts on from it.
    dwSeqNum = seqnum;
    if (!SendHeader(header)) return false;
    usbip_header reply;
    if (!ReceiveReply(&reply) || reply.transferLength != length) return false;
    return SyncRead(data, length) == static_cast<long>(length);
}
