// The connection to the companion service over TCP: the greeting check and
// one transfer at a time as 52-byte headers, each followed or answered by
// the transfer's data.
#pragma once

#include <atomic>
#include <cstdint>

#include "driver/core/kqobj.h"
#include "driver/io/tcp/greeting.h"
#include "driver/io/tcp/usbip_header.h"

enum BXIOTYPE : int {
    BXIO_COMMAND = 0,  // a control transfer carrying the 12-byte command block
    BXIO_BULK_IN = 1,
    BXIO_BULK_OUT = 2,
    BXIO_INTERRUPT_IN = 3,
};

class CBXClient_DIRECTLINK : public KQObj {
public:
    // How long a receive or send waits for the socket, and how often.
    static constexpr int kWaitMs = 5000;
    static constexpr int kMaxWaits = 7;
    // How long the connect waits for the greeting.
    static constexpr int kGreetingWaitMs = 3000;
    // The pause after a disconnect, which the service counts on before the
    // next connection.
    static constexpr int kDisconnectPauseMs = 1000;

    CBXClient_DIRECTLINK();
    ~CBXClient_DIRECTLINK();
    CBXClient_DIRECTLINK(const CBXClient_DIRECTLINK &) = delete;
    CBXClient_DIRECTLINK &operator=(const CBXClient_DIRECTLINK &) = delete;

    // Connects and checks the greeting; false with the socket closed.
    bool Connect(const char *address, uint16_t port, uint16_t vid, uint16_t pid, const char *serial,
                 int receiveSeconds);
    void Disconnect();
    bool IsConnected() const { return iSocket >= 0; }
    // A transfer failed on this connection: the byte stream with the service
    // is out of step or gone, so the connection serves no further command.
    // The socket stays open until Disconnect, which the service sees.
    bool Lost() const { return blLost.load(std::memory_order_relaxed); }
    GreetingStatus LastGreetingStatus() const { return greetingStatus_; }

    void SetEndpointAddress(uint8_t in, uint8_t out, uint8_t interrupt);
    void SetBulkMaxTransfer(uint32_t bytes) { dwBulkMaxTransfer = bytes; }
    uint32_t SeqNum() const { return dwSeqNum; }

    // Fills a header in host order for one transfer and advances dwSeqNum.
    void packBXHeader(usbip_header *header, BXIOTYPE kind, uint32_t length);
    // Sends or receives exactly n bytes; n, or -1.
    long SyncWrite(const void *data, long n);
    long SyncRead(void *data, long n);
    // One transfer; a failed send or receive, or a reply that does not match
    // it, fails it.
    bool Io(BXIOTYPE kind, uint8_t *data, uint32_t length);
    // A standard descriptor read (device 1, configuration 2) of the given
    // length with the given sequence number into data.
    bool ReadDescriptor(uint32_t seqnum, uint8_t type, uint16_t length, uint8_t *data);

    int32_t iSocket = -1;
    uint8_t bBulkInEndpoint = 0;
    uint8_t bBulkOutEndpoint = 0;
    uint8_t bInterruptInEndpoint = 0;
    uint32_t dwSeqNum = 0;
    uint32_t dwBulkMaxTransfer = 0;  // 0: one transfer

private:
    bool SendHeader(usbip_header header);
    bool ReceiveReply(usbip_header *reply);
    bool WaitFor(short events);
    bool Transfer(BXIOTYPE kind, uint8_t *data, uint32_t length);

    GreetingStatus greetingStatus_ = GreetingStatus::kWrongDevice;
    std::atomic<bool> blLost{false};
};

// Reads the socket's pending error into errno when nonzero, and returns it.
int getSO_ERROR(int socket);
// Shuts a socket down both ways and closes it; nothing for a negative one.
void closeSocket(int socket);
